/* A caller reading a node's list on its own: reads standard input (the
 * caller's end of the node's line) in large blocks until the text named on
 * its command line has arrived, then ends: 0 when it arrived, 1 when the
 * line closed first. One runs per node, so that many nodes listing
 * at once are each read as fast as their own caller would read them, not
 * in turn by one reader that cannot keep up with them all. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kBlockSize = 256 * 1024 };

int main(int argc, char **argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    fprintf(stderr, "usage: %s end-text\n", argv[0]);
    return 2;
  }
  const char *marker = argv[1];
  const size_t marker_length = strlen(marker);
  static char block[kBlockSize];
  /* The end of the previous block stays in front of the next one, so that
   * a marker cut between two reads is still found. */
  size_t kept = 0;
  for (;;) {
    ssize_t got = read(STDIN_FILENO, block + kept, sizeof block - kept);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 1;
    size_t end = kept + (size_t)got;
    if (memmem(block, end, marker, marker_length) != NULL) break;
    kept = marker_length - 1 < end ? marker_length - 1 : end;
    memmove(block, block + end - kept, kept);
  }
  return 0;
}
