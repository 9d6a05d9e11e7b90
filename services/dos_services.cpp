/*
 * Answers DOS-style service calls on top of POSIX directory and stat calls, and codes text in
 * place. A search turns the name into a Linux path, splits it at the last slash, resolves and
 * checks the directory part, then either scans that directory for a wildcard or looks up one name.
 * Both routes apply the same attribute test. No search state is kept between calls, so a wildcard
 * search reports that a match exists but not which entry it was.
 */
#include "services/dos_services.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "services/file_names.h"

namespace harrow {

namespace {

constexpr int kShareAvailable = -1;
constexpr int kDirectoryAttribute = 0x10;
constexpr unsigned char kCodeBit = 0x80;

char LowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// '*' matches any run of characters, '?' any one, letters ignoring case.
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  // Greedy match that remembers just the latest star. With "*AB" and "aab", the star first takes
  // nothing, "A" matches "a", then "B" fails on the second "a"; the star grows to one character
  // and "ab" matches the rest.
  std::size_t p = 0, n = 0;
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerLetter(pattern[p]) == LowerLetter(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// DOS names always have an extension part, so "NAME.*" and "*.*" also
// match a Linux name without a dot.
bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (MatchesWildcard(pattern, name)) return true;
  // For "README.*" and "README" the last two characters are cut off and "README" is compared;
  // "*.*" becomes "*".
  const bool anyExtension = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
  return anyExtension && name.find('.') == std::string_view::npos &&
         MatchesWildcard(pattern.substr(0, pattern.size() - 2), name);
}

// Directories are found only when the attribute mask asks for them.
bool AttributesAllow(const std::string& path, int attributes) {
  struct stat status {};
  // stat follows symbolic links, so a link to a directory counts as a directory and a dangling
  // link is not found.
  if (stat(path.c_str(), &status) != 0) return false;
  return !S_ISDIR(status.st_mode) || (attributes & kDirectoryAttribute) != 0;
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.empty() ? "." : path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int FindWildcard(const std::string& directory, std::string_view pattern, int attributes) {
  DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
  if (stream == nullptr) return kFindPathNotFound;
  int result = kFindNoMoreFiles;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The directory is either empty or ends in a slash, so the name can be appended directly.
    if (MatchesDosPattern(pattern, name) &&
        AttributesAllow(directory + std::string(name), attributes)) {
      result = kFindFound;
      break;
    }
  }
  closedir(stream);
  return result;
}

}  // namespace

int ShareLoaded() { return kShareAvailable; }

int FindFirst(std::string_view name, int attributes) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  // Callers may pass the name with a terminating code 0.
  if (const auto nul = path.find('\0'); nul != std::string::npos) path.erase(nul);
  if (path.empty()) return kFindFileNotFound;
  const auto slash = path.find_last_of('/');
  // The slash stays with the directory part: "A\B.TXT" gives "A/" and "B.TXT", and "/X" keeps its
  // root.
  const std::string directoryPart =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string lastComponent = slash == std::string::npos ? path : path.substr(slash + 1);

  const std::string directory = directoryPart.empty() ? std::string() : ResolvePath(directoryPart);
  // Tested before the last component, so a missing directory gives 3 rather than 2 or 18.
  if (!IsDirectory(directory)) return kFindPathNotFound;
  if (HasWildcard(lastComponent)) return FindWildcard(directory, lastComponent, attributes);
  if (lastComponent.empty()) return kFindFileNotFound;
  return AttributesAllow(ResolvePath(directoryPart + lastComponent), attributes)
             ? kFindFound
             : kFindFileNotFound;
}

int DesqviewVersion() { return 0; }
int DesqviewBuffer() { return 0; }

int DayOfWeek(const Clock& clock) { return clock.Now().weekday + 1; }

void XorWithByte(std::string& text, unsigned char byte) {
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ byte);
}

// Coding twice with the same key gives the text back.
void CodeWithKey(std::string& text, std::string_view key) {
  // An empty key leaves the text unchanged; without this the key index and the remainder by its
  // size would be undefined.
  if (key.empty()) return;
  std::size_t keyPosition = 0;
  for (char& c : text) {
    // "A" (0x41) with key byte "K" (0x4B) gives 0x0A, then 0x8A with the code bit; a second pass
    // returns 0x41.
    c = static_cast<char>(static_cast<unsigned char>(c) ^
                          static_cast<unsigned char>(key[keyPosition]) ^ kCodeBit);
    keyPosition = (keyPosition + 1) % key.size();
  }
}

void ReverseText(std::string& text) { std::reverse(text.begin(), text.end()); }

}  // namespace harrow
