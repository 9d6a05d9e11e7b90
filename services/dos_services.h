// Machine services as the door kit asks for them: file sharing and its
// locks, directory search, the weekday and byte-wise text operations.
#pragma once

#include <fcntl.h>

#include <chrono>
#include <string>
#include <string_view>

#include "services/clock.h"

namespace harrow {

// File sharing is always available: -1.
int ShareLoaded();

// Takes an open-file-description lock (F_OFD_SETLK), waiting while another
// open holds a conflicting one, for at most limit in all. Between tries the
// wait sleeps a random spread, so that the nodes one holder kept waiting do
// not all try again at the same instant and collide once more; it wakes for
// a hang-up or termination signal. Returns 0 when the lock is held, EAGAIN
// when the conflict outlasted the limit, EINTR when the call is to end
// first, or the errno of a failure. A limit of zero tries once.
int TakeLockWithin(int descriptor, const struct flock& lock, std::chrono::milliseconds limit);
// The limit for a wait that lasts as long as another open holds the lock.
inline constexpr std::chrono::milliseconds kWhileHeld = std::chrono::milliseconds::max();
// An exclusive lock, as TakeLockWithin takes it, over the file's first
// length bytes, and its release.
int LockFromStartWithin(int descriptor, off_t length, std::chrono::milliseconds limit);
void UnlockFromStart(int descriptor, off_t length);

// FindFirst's answers, the DOS codes.
inline constexpr int kFindFound = 0;
inline constexpr int kFindFileNotFound = 2;
inline constexpr int kFindPathNotFound = 3;
inline constexpr int kFindNoMoreFiles = 18;
// Attributes that let FindFirst find every entry: files, read-only, hidden,
// system, volume labels and directories.
inline constexpr int kFindAnyEntry = 63;

// 0 found, 2 file not found, 3 path not found, 18 no more files (wildcard).
// The name is resolved ignoring case; "*" and "?" in its last component match
// ignoring case ("NAME.*" also matches a name without an extension). A
// directory is found only when the attributes include 16; a terminating
// code 0 ends the name.
int FindFirst(std::string_view name, int attributes);
int DesqviewVersion();
int DesqviewBuffer();
// 1 Sunday to 7 Saturday.
int DayOfWeek(const Clock& clock);

void XorWithByte(std::string& text, unsigned char byte);
void CodeWithKey(std::string& text, std::string_view key);
void ReverseText(std::string& text);

}  // namespace harrow
