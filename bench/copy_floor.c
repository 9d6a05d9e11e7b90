/* The floor for a list sent to the caller: the same bytes pushed over the
 * same kind of line by a process that is already running, so that its
 * start-up stays outside the clock. It reads the file named on its command
 * line into memory, puts its standard output in raw mode when that is a
 * terminal, says it is ready by writing one byte to standard error, and then
 * writes the whole file to standard output, in writes as large as the line
 * takes, each time a byte arrives on standard input. It ends when standard
 * input closes. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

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

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s file\n", argv[0]);
    return 2;
  }
  FILE *source = fopen(argv[1], "rb");
  if (source == NULL) {
    perror(argv[1]);
    return 1;
  }
  fseek(source, 0, SEEK_END);
  long size = ftell(source);
  fseek(source, 0, SEEK_SET);
  char *bytes = malloc(size > 0 ? (size_t)size : 1);
  if (bytes == NULL || fread(bytes, 1, (size_t)size, source) != (size_t)size) return 1;
  fclose(source);
  struct termios settings;
  if (tcgetattr(STDOUT_FILENO, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(STDOUT_FILENO, TCSANOW, &settings);
  }
  if (write_all(STDERR_FILENO, "r", 1) != 0) return 1;
  char go;
  while (read(STDIN_FILENO, &go, 1) == 1) {
    if (write_all(STDOUT_FILENO, bytes, (size_t)size) != 0) return 1;
  }
  return 0;
}
