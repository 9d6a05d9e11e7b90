#include "services/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace harrow {

namespace {

constexpr char kSeparator = '/';
constexpr char kDosSeparator = '\\';

char LowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerLetter(x) == LowerLetter(y);
         });
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// The entry of directory that matches component ignoring ASCII case; the
// first in byte order when several do, so the choice does not depend on the
// order the file system lists them in. Empty when none matches.
std::string EntryIgnoringCase(const std::string& directory, std::string_view component) {
  DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
  if (stream == nullptr) return {};
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(stream)) {
    if (SameIgnoringCase(entry->d_name, component)) matches.emplace_back(entry->d_name);
  }
  closedir(stream);
  if (matches.empty()) return {};
  return *std::min_element(matches.begin(), matches.end());
}

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find(kSeparator, start);
    components.push_back(
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return components;
}

bool IsSpecialComponent(const std::string& component) {
  return component.empty() || component == "." || component == "..";
}

}  // namespace

// A drive prefix such as "C:" has no meaning on Linux and is kept as written,
// so "C:\BBS\X.TXT" names the relative directory "C:". Boards on Linux give
// Linux paths; guessing a mount point for a drive letter would open the
// wrong file more often than the right one.
std::string ResolvePath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), kDosSeparator, kSeparator);

  std::string resolved;
  bool parentExists = true;  // once a component is missing, the rest are kept as written
  bool first = true;
  for (const std::string& component : SplitComponents(path)) {
    if (!first) resolved += kSeparator;
    first = false;
    const std::string directory = resolved;
    std::string chosen = component;
    if (!IsSpecialComponent(component) && parentExists) {
      if (!Exists(directory + component)) {
        const std::string match = EntryIgnoringCase(directory, component);
        if (match.empty()) {
          parentExists = false;
        } else {
          chosen = match;
        }
      }
    }
    resolved += chosen;
  }
  return resolved;
}

}  // namespace harrow
