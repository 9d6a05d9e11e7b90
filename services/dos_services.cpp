/*
 * Answers file searches, record locking, day-of-week and simple text coding with POSIX calls. A
 * search splits its name at the last slash, resolves the directory part, then either scans that
 * directory for a wildcard match or tests one path. A lock is tried without blocking and, while
 * another holder conflicts, tried again after short random pauses until a deadline or an end
 * request. The coding functions change their text in place.
 */
#include "services/dos_services.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "services/file_names.h"
#include "services/signals.h"

namespace harrow {

namespace {

constexpr int kShareAvailable = -1;
constexpr int kDirectoryAttribute = 0x10;
// Flipped in every byte coded with a key: ASCII text under an ASCII key thus lands at 128 or
// above, never on a control code.
constexpr unsigned char kCodeBit = 0x80;
// A record lock is held for the few microseconds an append takes, so a try
// again after a fraction of a millisecond to a few milliseconds usually
// finds it free; the spread keeps the waiting nodes apart.
constexpr std::chrono::microseconds kShortestLockPause{200};
constexpr std::chrono::microseconds kLongestLockPause{4000};

char LowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// '*' matches any run of characters, '?' any one, letters ignoring case.
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  // Only the latest star is remembered. On a mismatch it swallows one more character and matching
  // resumes behind it: "*AB" against "AAB" fails at the second A, lets the star take the first
  // one, then matches.
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, since a Linux name may itself contain a star.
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
  // "README.*" against "README" is tried again as "README", and "*.*" as "*".
  const bool anyExtension = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
  return anyExtension && name.find('.') == std::string_view::npos &&
         MatchesWildcard(pattern.substr(0, pattern.size() - 2), name);
}

// Directories are found only when the attribute mask asks for them.
bool AttributesAllow(const std::string& path, int attributes) {
  // stat follows symbolic links, so a link to a directory counts as one and a dangling link is not
  // found. Other attribute bits are ignored.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  return !S_ISDIR(status.st_mode) || (attributes & kDirectoryAttribute) != 0;
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.empty() ? "." : path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Tells only whether some entry matches, not which. The directory must be empty, for the current
// one, or end in a slash, because names are appended to it directly.
int FindWildcard(const std::string& directory, std::string_view pattern, int attributes) {
  DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
  if (stream == nullptr) return kFindPathNotFound;
  int result = kFindNoMoreFiles;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (MatchesDosPattern(pattern, name) &&
        AttributesAllow(directory + std::string(name), attributes)) {
      result = kFindFound;
      break;
    }
  }
  closedir(stream);
  return result;
}

// POSIX lets a lock held elsewhere be reported as either error; any other error ends the wait at
// once.
bool LockConflict(int error) { return error == EAGAIN || error == EACCES; }

std::chrono::microseconds RandomLockPause() {
  // Seeded per thread, so that waiters that start together do not retry in step.
  static thread_local std::minstd_rand spread{std::random_device{}()};
  std::uniform_int_distribution<std::int64_t> pick(kShortestLockPause.count(),
                                                   kLongestLockPause.count());
  return std::chrono::microseconds(pick(spread));
}

// Sleeps off the processor for the pause; a hang-up or termination signal
// wakes it early.
void PauseForLock(std::chrono::microseconds pause) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
  // 2500 microseconds become 0 s and 2500000 ns.
  const timespec length{static_cast<time_t>(seconds.count()),
                        static_cast<long>((pause - seconds).count() * 1000)};
  pollfd wake{SignalDescriptor(), POLLIN, 0};
  // Without a signal descriptor no descriptor is polled and this is a plain sleep.
  ppoll(&wake, wake.fd >= 0 ? 1 : 0, &length, nullptr);
}

}  // namespace

int ShareLoaded() { return kShareAvailable; }

// Returns 0 once locked, EAGAIN when the limit runs out, EINTR on an end request, or the error of
// a failed call. The first try comes before any check, so a zero limit still takes a free lock.
int TakeLockWithin(int descriptor, const struct flock& lock, std::chrono::milliseconds limit) {
  // The farthest time point leaves time over at every check, so kWhileHeld never times out.
  const auto deadline = limit == kWhileHeld ? std::chrono::steady_clock::time_point::max()
                                            : std::chrono::steady_clock::now() + limit;
  for (;;) {
    struct flock request = lock;
    if (fcntl(descriptor, F_OFD_SETLK, &request) == 0) return 0;
    if (errno == EINTR) continue;
    if (!LockConflict(errno)) return errno;
    if (EndRequested()) return EINTR;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) return EAGAIN;
    // Cut to the time left, so that the last try falls about at the deadline.
    PauseForLock(
        std::min(RandomLockPause(), std::chrono::duration_cast<std::chrono::microseconds>(left)));
  }
}

namespace {

struct flock FromStart(short type, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // A length of 0 reaches to the end of the file, however far it grows.
  lock.l_len = length;
  return lock;
}

}  // namespace

int LockFromStartWithin(int descriptor, off_t length, std::chrono::milliseconds limit) {
  return TakeLockWithin(descriptor, FromStart(F_WRLCK, length), limit);
}

// Give the length that was locked: a shorter one leaves the rest held.
void UnlockFromStart(int descriptor, off_t length) {
  struct flock unlock = FromStart(F_UNLCK, length);
  while (fcntl(descriptor, F_OFD_SETLK, &unlock) != 0 && errno == EINTR) {
  }
}

int FindFirst(std::string_view name, int attributes) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  // Callers may pass the name with a terminating code 0.
  if (const auto nul = path.find('\0'); nul != std::string::npos) path.erase(nul);
  if (path.empty()) return kFindFileNotFound;
  const auto slash = path.find_last_of('/');
  // "GAMES\*.TXT" gives "GAMES/" and "*.TXT"; the slash stays with the directory.
  const std::string directoryPart =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string lastComponent = slash == std::string::npos ? path : path.substr(slash + 1);

  const std::string directory = directoryPart.empty() ? std::string() : ResolvePath(directoryPart);
  // Checked first, so a missing directory is told apart from a missing file.
  if (!IsDirectory(directory)) return kFindPathNotFound;
  if (HasWildcard(lastComponent)) return FindWildcard(directory, lastComponent, attributes);
  if (lastComponent.empty()) return kFindFileNotFound;
  return AttributesAllow(ResolvePath(directoryPart + lastComponent), attributes)
             ? kFindFound
             : kFindFileNotFound;
}

int DesqviewVersion() { return 0; }
int DesqviewBuffer() { return 0; }

// Shifts 0 to 6 into 1 for Sunday to 7 for Saturday.
int DayOfWeek(const Clock& clock) { return clock.Now().weekday + 1; }

void XorWithByte(std::string& text, unsigned char byte) {
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ byte);
}

// Coding twice with the same key gives the text back.
void CodeWithKey(std::string& text, std::string_view key) {
  // An empty key leaves the text as it is; the position below would otherwise be taken modulo 0.
  if (key.empty()) return;
  std::size_t keyPosition = 0;
  for (char& c : text) {
    // "A" (0x41) under "K" (0x4B) becomes 0x8A, and 0x8A under "K" becomes 0x41 again.
    c = static_cast<char>(static_cast<unsigned char>(c) ^
                          static_cast<unsigned char>(key[keyPosition]) ^ kCodeBit);
    keyPosition = (keyPosition + 1) % key.size();
  }
}

void ReverseText(std::string& text) { std::reverse(text.begin(), text.end()); }

}  // namespace harrow
