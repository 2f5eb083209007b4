// ptyfloor: the least a full-screen program can do for a key in a
// pseudo-terminal: sleep in poll() until input comes, read it, write one
// 78-byte answer (a line feed and a row, as a line down at the window's foot
// costs). An Enter ends it. Run by run.sh beside the editors on `down`, its
// CPU time is the floor that the system calls of a key cost on this machine.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

int main() {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  static const char start[] = "00001 the quick\r\n";
  if (write(STDOUT_FILENO, start, sizeof start - 1) < 0) return 1;
  char row[78];
  std::memset(row, 'x', sizeof row);
  row[0] = '\n';
  for (;;) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) continue;
    char in[64];
    const ssize_t n = read(STDIN_FILENO, in, sizeof in);
    if (n <= 0) return 0;
    if (std::memchr(in, '\r', static_cast<size_t>(n)) != nullptr) return 0;
    if (write(STDOUT_FILENO, row, sizeof row) < 0) return 1;
  }
}
