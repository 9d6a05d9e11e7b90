/* The floor for the door's echo: the least a program can do to echo a key
 * on a pseudo-terminal. It opens the terminal named on its command line in
 * raw mode and answers each byte as the door's menu prompt does: a
 * backspace as backspace, blank, backspace, any other byte as itself. It
 * ends when the other side hangs up. */
#include <fcntl.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

static const char kBackspace = '\b';
static const char kErase[] = "\b \b";

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s terminal\n", argv[0]);
    return 2;
  }
  int line = open(argv[1], O_RDWR | O_NOCTTY);
  if (line < 0) {
    perror(argv[1]);
    return 1;
  }
  struct termios settings;
  tcgetattr(line, &settings);
  cfmakeraw(&settings);
  tcsetattr(line, TCSANOW, &settings);
  char key;
  while (read(line, &key, 1) == 1) {
    if (key == kBackspace) {
      if (write(line, kErase, sizeof kErase - 1) < 0) return 1;
    } else if (write(line, &key, 1) < 0) {
      return 1;
    }
  }
  return 0;
}
