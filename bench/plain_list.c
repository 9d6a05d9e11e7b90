/* The machine's own share in the many-nodes figure: a plain program doing a
 * node's list, so that many copies of it at once show what the machine
 * charges any program for sharing it, with no door around it. It reads the
 * catalog named on its command line into memory, says it is ready by
 * writing one byte to standard error, and each time a byte arrives on
 * standard input makes the short list of every entry in use (a colour code,
 * the fields the door's list shows, a line end) into a buffer, writing it
 * to standard output each time the buffer is full, then the list's closing
 * prompt. It ends when standard input closes. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "floor_program.h"

enum { kRecordSize = 198, kBufferSize = 64 * 1024, kLineSize = 128 };

/* Where a field of a catalog record starts and how wide it is. */
struct Field {
  int offset;
  int width;
};

static const struct Field kName = {0, 25};
static const struct Field kPhone = {25, 15};
static const struct Field kSysop = {40, 15};
static const struct Field kInUse = {75, 2};
static const struct Field kHours = {77, 10};
static const struct Field kType = {93, 5};
static const char kColour[] = "\33[1;36;40m";
static const char kEnd[] = "\r\nPress ANY KEY ";

static char buffer[kBufferSize];
static size_t buffered;

static int add(const char *bytes, size_t size) {
  if (buffered + size > sizeof buffer) {
    if (write_all(STDOUT_FILENO, buffer, buffered) != 0) return -1;
    buffered = 0;
  }
  memcpy(buffer + buffered, bytes, size);
  buffered += size;
  return 0;
}

static char *put(char *at, const char *record, struct Field field, const char *after) {
  memcpy(at, record + field.offset, (size_t)field.width);
  at += field.width;
  size_t length = strlen(after);
  memcpy(at, after, length);
  return at + length;
}

static int list(const char *catalog, size_t records) {
  char line[kLineSize];
  for (size_t number = 0; number < records; ++number) {
    const char *record = catalog + number * kRecordSize;
    if (record[kInUse.offset] == 0 && record[kInUse.offset + 1] == 0) continue;
    char *at = line;
    memcpy(at, kColour, sizeof kColour - 1);
    at += sizeof kColour - 1;
    at = put(at, record, kName, " ");
    at = put(at, record, kSysop, "  ");
    at = put(at, record, kHours, "   ");
    at = put(at, record, kType, "   ");
    at = put(at, record, kPhone, "\r\n");
    if (add(line, (size_t)(at - line)) != 0) return -1;
  }
  if (add(kEnd, sizeof kEnd - 1) != 0 || write_all(STDOUT_FILENO, buffer, buffered) != 0) return -1;
  buffered = 0;
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s catalog\n", argv[0]);
    return 2;
  }
  size_t size = 0;
  char *catalog = read_whole_file(argv[1], &size);
  if (catalog == NULL) return 1;
  if (write(STDERR_FILENO, "r", 1) != 1) return 1;
  char go;
  while (read(STDIN_FILENO, &go, 1) == 1) {
    if (list(catalog, size / kRecordSize) != 0) return 1;
  }
  return 0;
}
