/* The floor for a list sent to the caller: the same bytes pushed over the
 * same kind of line by a process that is already running, so that its
 * start-up stays outside the clock. It reads the file named on its command
 * line into memory, puts its standard output in raw mode when that is a
 * terminal, says it is ready by writing one byte to standard error, and then
 * writes the whole file to standard output, in writes as large as the line
 * takes, each time a byte arrives on standard input. It ends when standard
 * input closes. */
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include "floor_program.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s file\n", argv[0]);
    return 2;
  }
  size_t size = 0;
  char *bytes = read_whole_file(argv[1], &size);
  if (bytes == NULL) return 1;
  struct termios settings;
  if (tcgetattr(STDOUT_FILENO, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(STDOUT_FILENO, TCSANOW, &settings);
  }
  if (write_all(STDERR_FILENO, "r", 1) != 0) return 1;
  char go;
  while (read(STDIN_FILENO, &go, 1) == 1) {
    if (write_all(STDOUT_FILENO, bytes, size) != 0) return 1;
  }
  return 0;
}
