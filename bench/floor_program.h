/* What the small C floor programs share: writing a block whole and reading
 * a file whole into memory before any clock runs. Each program is built on
 * its own with cc, so these are static functions in a header. */
#ifndef HARROW_BENCH_FLOOR_PROGRAM_H
#define HARROW_BENCH_FLOOR_PROGRAM_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Writes all of bytes, however many writes the descriptor needs; -1 when a
 * write fails. */
static int write_all(int descriptor, const char *bytes, size_t size) {
  while (size > 0) {
    ssize_t written = write(descriptor, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    bytes += written;
    size -= (size_t)written;
  }
  return 0;
}

/* The whole file in memory, its length in *size; NULL (the reason printed)
 * when it cannot be read. */
static char *read_whole_file(const char *path, size_t *size) {
  FILE *source = fopen(path, "rb");
  if (source == NULL) {
    perror(path);
    return NULL;
  }
  fseek(source, 0, SEEK_END);
  long length = ftell(source);
  fseek(source, 0, SEEK_SET);
  char *bytes = malloc(length > 0 ? (size_t)length : 1);
  if (bytes == NULL || length < 0 || fread(bytes, 1, (size_t)length, source) != (size_t)length) {
    fprintf(stderr, "%s: cannot read\n", path);
    free(bytes);
    fclose(source);
    return NULL;
  }
  fclose(source);
  *size = (size_t)length;
  return bytes;
}

#endif
