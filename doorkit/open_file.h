// Files the application opens by mode letter under a file number: the
// catalog's data file and its text lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace harrow {

struct Door;

// Sets how often and how long (delay counts of 55 ms) the door's own
// locking retries a conflict: together, how long a conflict may last.
void SetShareRetry(Door& door, int retries, int delay);

// Opens name by mode letter and returns its file number; -1 (with the
// not-found message) when an 'I' file does not exist. Other open failures
// throw RuntimeFault. The name is resolved ignoring case; a record length
// below 1 for "R" gives 128-byte records. A link another user planted is
// neither followed nor written through (see file_trust.h): such a file
// fails as one the door may not open (70), and the system log says why.
int OpenFile(Door& door, std::string_view name, std::string_view mode, float share,
             float recordLength);
void CloseFile(Door& door, int number);
void CloseAllFiles(Door& door);

// Random-access records ("R" files; others throw RuntimeFault 54). Record
// numbers are rounded half to even; a number below 1 throws RuntimeFault 63.
// Reading past the end gives blanks; a record written is padded with blanks
// or cut to the record length.
double FileLength(Door& door, int number);
std::string ReadRecord(Door& door, int number, double recordNumber);
// The same without a copy: the bytes the file holds of the record, fewer or
// none at its end (to be read as blanks), valid until the file is read,
// written or closed again.
std::string_view ReadRecordBytes(Door& door, int number, double recordNumber);
// The same for a whole record number, which needs no rounding.
std::string_view ReadRecordBytes(Door& door, int number, int32_t recordNumber);
// The records from firstRecord on, count of them one after another in
// bytes, fewer at the end of the file: one pass over a whole file in large
// reads, straight from the disk, with no read-ahead and no clock.
void ReadRecords(Door& door, int number, double firstRecord, int count, std::string& bytes);
void WriteRecord(Door& door, int number, double recordNumber, std::string_view bytes);
// Appends under an exclusive lock on the bytes records can take up (from 0
// to kRecordLockSpan): the record number is taken from the file's length
// while the lock is held, so two nodes appending at once get two records. A
// conflict is waited out for as long as SetShareRetry allows (retries times
// the delay); one that lasts longer throws RuntimeFault 70. A hang-up or
// termination request during the wait ends the call through the door's
// hooks. An append that fails leaves the file as long as it was. Returns the
// record number written.
int32_t AppendRecord(Door& door, int number, std::string_view bytes);
// Far beyond any file's records: the bytes from here on are left to locks
// of the application's own, which then never hold up an append.
constexpr int64_t kRecordLockSpan = int64_t{1} << 62;

// Sequential output ('O', 'A'): writes the text as it stands.
void WriteText(Door& door, int number, std::string_view text);
// Sequential input ('I'): the next line without its line end; false at the end.
bool ReadTextLine(Door& door, int number, std::string& line);

}  // namespace harrow
