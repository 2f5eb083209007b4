// The terminal half on a pseudo-terminal: refusals, raw keys, the Esc delay,
// the end of input, hang-up and the restored settings. Each case runs in a
// child process, since the terminal and ncurses are process-wide.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/keys.h"
#include "platform/platform.h"
#include "tests/support/support.h"

namespace quen {
namespace {

#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                       \
    }                                                                 \
  } while (0)

struct Pty {
  int master = -1, slave = -1;
};

// What the terminal side has written so far (without waiting).
std::string drain(int master) {
  std::string out;
  char buf[4096];
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Runs body in a child whose standard input and output are an 80x25
// pseudo-terminal (or, with no_tty, /dev/null), with TERM as given (null:
// unset) and standard error into *err. Returns the child's exit status.
int in_child(const char* term, bool no_tty, const std::function<int(Pty&)>& body,
             std::string* err = nullptr) {
  int errpipe[2];
  if (pipe(errpipe) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(errpipe[0]);
    Pty pty;
    if (no_tty) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
    } else {
      pty.master = posix_openpt(O_RDWR | O_NOCTTY);
      if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) _exit(90);
      pty.slave = open(ptsname(pty.master), O_RDWR | O_NOCTTY);
      if (pty.slave < 0) _exit(91);
      struct winsize ws = {25, 80, 0, 0};
      ioctl(pty.master, TIOCSWINSZ, &ws);
      dup2(pty.slave, 0);
      dup2(pty.slave, 1);
    }
    if (err) dup2(errpipe[1], 2);
    close(errpipe[1]);
    if (term)
      setenv("TERM", term, 1);
    else
      unsetenv("TERM");
    int rc = body(pty);
    std::fflush(nullptr);
    _exit(rc);
  }
  close(errpipe[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(errpipe[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(errpipe[0]);
  if (err) *err = text;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The next key, waiting for it.
int next_key(Platform& p) {
  if (p.key_peek() < 0 && p.key_wait() < 0) return -1;
  int k = p.key_peek();
  p.key_remove();
  return k;
}

void type(const Pty& pty, const std::string& bytes) {
  (void)!write(pty.master, bytes.data(), bytes.size());
}

TEST(Terminal, RefusesWhatCannotBeAFullScreenWithOneLine) {
  const struct {
    const char* term;
    bool no_tty;
    const char* says;
  } cases[] = {
      {"xterm", true, "must be a terminal"},
      {nullptr, false, "TERM is not set"},
      {"", false, "TERM is not set"},
      {"dumb", false, "\"dumb\""},
      {"no-such-terminal-quen", false, "unknown terminal type \"no-such-terminal-quen\""},
  };
  for (const auto& c : cases) {
    std::string err;
    int rc = in_child(
        c.term, c.no_tty, [](Pty&) { return open_terminal() == nullptr ? 0 : 1; }, &err);
    EXPECT_EQ(rc, 0) << (c.term ? c.term : "(unset)");
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
  }
}

TEST(Terminal, RawKeysAndRestoredSettings) {
  int rc = in_child("xterm", false, [](Pty& pty) {
    struct termios before, during, after;
    CHECK(tcgetattr(pty.slave, &before) == 0);
    Platform* p = open_terminal();
    CHECK(p != nullptr);
    CHECK(tcgetattr(pty.slave, &during) == 0);
    CHECK(!(during.c_lflag & (ISIG | ICANON | ECHO)));
    CHECK(!(during.c_iflag & (IXON | ICRNL)));

    // Keys the line discipline would have eaten, and a sequence split over two writes.
    type(pty, "\x03\x13\x11\x1a\x16\x0f\r\n\x7f\x1b[");
    const int wants[] = {3, 0x13, 0x11, 0x1A, 0x16, 0x0F, PCK_ENTER, PCK_CTRL_J, PCK_BACKSPACE};
    for (int want : wants) CHECK(next_key(*p) == want);
    type(pty, "1;5D");
    CHECK(next_key(*p) == 0x7300);
    // A lone Esc becomes a key once the delay has passed, with nothing else typed.
    type(pty, "\x1b");
    CHECK(next_key(*p) == PCK_ESC);
    CHECK(p->key_peek() == -1);

    // Drawing reaches the terminal.
    p->set_cursor(5, 3);
    for (char c : std::string("hello")) p->put_char(c);
    p->present();
    CHECK(drain(pty.master).find("hello") != std::string::npos);

    p->shutdown();
    p->shutdown();  // idempotent
    CHECK(tcgetattr(pty.slave, &after) == 0);
    CHECK(before.c_iflag == after.c_iflag && before.c_lflag == after.c_lflag &&
          before.c_oflag == after.c_oflag && before.c_cflag == after.c_cflag);
    CHECK(std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0);
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST(Terminal, KeyWaitEndsOnHangUpAndOnEndOfInput) {
  EXPECT_EQ(in_child("xterm", false,
                     [](Pty&) {
                       Platform* p = open_terminal();
                       CHECK(p != nullptr);
                       raise(SIGTERM);  // only sets the flag
                       CHECK(plat_hangup == 1);
                       CHECK(p->key_wait() == -1);
                       p->shutdown();
                       return 0;
                     }),
            0);
  EXPECT_EQ(in_child("xterm", false,
                     [](Pty& pty) {
                       Platform* p = open_terminal();
                       CHECK(p != nullptr);
                       type(pty, "z");
                       CHECK(next_key(*p) == 'z');
                       drain(pty.master);
                       close(pty.master);  // the terminal goes away
                       CHECK(p->key_wait() == -1);
                       CHECK(p->key_wait() == -1);
                       p->shutdown();
                       return 0;
                     }),
            0);
}

TEST(Terminal, ExitAndCrashRestoreTheSettings) {
  // exit_program and a crash signal both leave the terminal as they found it;
  // the pseudo-terminal outlives the child, in the grandchild's parent.
  for (int how : {0, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
    int rc = in_child("xterm", false, [how](Pty& pty) {
      struct termios before, after;
      CHECK(tcgetattr(pty.slave, &before) == 0);
      pid_t pid = fork();
      if (pid == 0) {
        Platform* p = open_terminal();
        if (p == nullptr) _exit(50);
        if (how == 0) p->exit_program(7);
        raise(how);
        _exit(51);
      }
      int status = 0;
      while (waitpid(pid, &status, WNOHANG) == 0) {
        drain(pty.master);
        usleep(1000);
      }
      if (how == 0)
        CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 7);
      else
        CHECK(WIFSIGNALED(status) && WTERMSIG(status) == how);
      CHECK(tcgetattr(pty.slave, &after) == 0);
      CHECK(before.c_iflag == after.c_iflag && before.c_lflag == after.c_lflag);
      return 0;
    });
    EXPECT_EQ(rc, 0) << "signal " << how;
  }
}

// Every signal whose default would end the program, by what it means here:
// the crashes above leave by their own signal; a full file size limit and a
// broken pipe are ignored, so that the write fails and reports itself; every
// other one is a request to end, acted on at the key wait. The signals are
// counted through, so that a forgotten one fails.
TEST(Terminal, EverySignalThatWouldEndTheProgramIsHandled) {
  const std::set<int> not_ending = {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU,
                                    SIGCHLD, SIGCONT, SIGURG,  SIGWINCH};
  const std::set<int> crashes = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
  const std::set<int> ignored = {SIGPIPE, SIGXFSZ};
  int requests = 0;
  for (int sig = 1; sig <= SIGRTMAX; sig++) {
    if (sig > SIGSYS && sig < SIGRTMIN) continue;  // the C library's own
    if (not_ending.count(sig) != 0 || crashes.count(sig) != 0) continue;
    const bool ignore = ignored.count(sig) != 0;
    if (!ignore) requests++;
    int rc = in_child("xterm", false, [sig, ignore](Pty&) {
      Platform* p = open_terminal();
      CHECK(p != nullptr);
      raise(sig);
      if (ignore) {
        CHECK(plat_hangup == 0);
      } else {
        CHECK(plat_hangup == 1);
        CHECK(p->key_wait() == -1);
      }
      p->shutdown();
      return 0;
    });
    EXPECT_EQ(rc, 0) << "signal " << sig << " (" << strsignal(sig) << ")";
  }
  EXPECT_GE(requests, 13 + 31);  // the classic ones and the real-time signals
}

TEST(Terminal, AfterAChildItsOutputStaysUntilTheProgramDraws) {
  int rc = in_child("xterm", false, [](Pty& pty) {
    Platform* p = open_terminal();
    CHECK(p != nullptr);
    p->present();
    drain(pty.master);
    p->suspend();
    struct termios t;
    CHECK(tcgetattr(pty.slave, &t) == 0);
    CHECK(t.c_lflag & ICANON);  // the child gets the normal mode
    // An Enter typed to the child and left unread, a line feed in the normal
    // mode, is not a key once the program has the terminal again.
    type(pty, "\r");
    struct pollfd line = {pty.slave, POLLIN, 0};
    CHECK(poll(&line, 1, 5000) == 1);
    p->resume();
    CHECK(tcgetattr(pty.slave, &t) == 0);
    CHECK(!(t.c_lflag & ICANON));
    const char msg[] = "\nPress any key to resume editing: \n";
    p->console_write(msg, sizeof msg - 1);
    p->present();
    std::string out = drain(pty.master);
    // Written straight below the child's output, nothing cleared first.
    CHECK(out.find("Press any key to resume editing: \r\n") != std::string::npos);
    CHECK(out.find("\x1b[2J") == std::string::npos &&
          out.find("\x1b[H\x1b[2J") == std::string::npos);
    type(pty, "k");
    CHECK(next_key(*p) == 'k');
    p->clear();  // the program draws its screen again: back to the full screen
    p->set_cursor(0, 0);
    p->put_char('Q');
    p->present();
    out = drain(pty.master);
    CHECK(out.find('Q') != std::string::npos);
    p->shutdown();
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

long ms_now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The wait with a limit: what was drawn goes out first, the time running out
// ends it with 1, a key with 0 (a key typed while it sleeps wakes it: it
// does not sleep its time out), and a sequence begun is waited for.
TEST(Terminal, KeyWaitForEndsOnItsTimeOrOnAKey) {
  int rc = in_child("xterm", false, [](Pty& pty) {
    Platform* p = open_terminal();
    CHECK(p != nullptr);
    drain(pty.master);
    p->set_cursor(2, 2);
    for (char c : std::string("step")) p->put_char(c);
    CHECK(p->key_wait_for(5) == 1);
    CHECK(drain(pty.master).find("step") != std::string::npos);
    CHECK(p->key_peek() == -1);

    type(pty, "a");
    CHECK(p->key_wait_for(5) == 0);
    CHECK(next_key(*p) == 'a');

    type(pty, "\x1b");  // a lone Esc: known only after the Esc delay
    CHECK(p->key_wait_for(1) == 0);
    CHECK(next_key(*p) == PCK_ESC);

    std::fflush(nullptr);
    pid_t typist = fork();
    if (typist == 0) {
      usleep(100 * 1000);
      type(pty, "b");
      _exit(0);
    }
    const long t0 = ms_now();
    const int r = p->key_wait_for(60 * 1000);
    const long waited = ms_now() - t0;
    waitpid(typist, nullptr, 0);
    CHECK(r == 0);
    CHECK(waited < 30 * 1000);
    CHECK(next_key(*p) == 'b');
    raise(SIGTERM);
    CHECK(p->key_wait_for(1000) == -1);
    p->shutdown();
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

void resize(const Pty& pty, unsigned short rows, unsigned short cols) {
  struct winsize ws = {rows, cols, 0, 0};
  ioctl(pty.master, TIOCSWINSZ, &ws);
  raise(SIGWINCH);  // the pseudo-terminal is not the child's controlling one
}

// While the terminal is too small no key acts unseen: keys typed while the
// notice shows are dropped, also once the terminal is large again until the
// screen has replaced the notice; the notice says so.
TEST(Terminal, KeysTypedWhileTheNoticeShowsAreDropped) {
  int rc = in_child("xterm", false, [](Pty& pty) {
    Platform* p = open_terminal();
    CHECK(p != nullptr);
    drain(pty.master);
    type(pty, "k");  // typed before the terminal shrank: acted on
    CHECK(next_key(*p) == 'k');
    type(pty, "q");  // waiting when the terminal shrinks: never seen acted on
    resize(pty, 20, 60);
    type(pty, "abc\x1b[A");
    CHECK(p->key_wait_for(5) == 1);
    CHECK(p->key_peek() == -1);
    const std::string notice = drain(pty.master);
    CHECK(notice.find("too small") != std::string::npos);
    CHECK(notice.find("Keys typed while this shows are ignored.") != std::string::npos);
    // Long enough to wrap at 60 columns: every line within the width.
    CHECK(notice.find("columns and") == std::string::npos);

    resize(pty, 25, 80);
    type(pty, "d");  // the notice is still up
    CHECK(p->key_peek() == -1);
    p->set_cursor(0, 0);
    p->put_char('S');
    CHECK(p->key_wait_for(5) == 1);  // the screen is shown again
    CHECK(drain(pty.master).find('S') != std::string::npos);
    type(pty, "z");
    CHECK(next_key(*p) == 'z');
    p->shutdown();
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// The counters of the status row follow every key: a frame drawn right after
// a key, with no more input waiting, sends them, however fast keys come.
TEST(Terminal, CountersGoOutWithTheKeysFrame) {
  int rc = in_child("xterm", false, [](Pty& pty) {
    Platform* p = open_terminal();
    CHECK(p != nullptr);
    drain(pty.master);
    for (int i = 0; i < 5; i++) {
      type(pty, "j");
      CHECK(next_key(*p) == 'j');
      p->set_cursor(6, 0);  // the line counter's cell
      p->put_char('1' + i);
      p->set_cursor(0, 3 + i);  // the key's own change, a text row
      p->put_char('x');
      CHECK(p->key_wait_for(1) == 1);
      const std::string sent = drain(pty.master);
      CHECK(sent.find(static_cast<char>('1' + i)) != std::string::npos);
    }
    p->shutdown();
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// A resize ends the key wait at once, without a key, with the screen at the
// terminal's new size and what still fits of it kept; one too small leaves
// the screen as it was.
TEST(Terminal, AResizeEndsTheKeyWaitWithTheNewSize) {
  int rc = in_child("xterm", false, [](Pty& pty) {
    Platform* p = open_terminal();
    CHECK(p != nullptr);
    CHECK(p->rows() == 25 && p->cols() == 80);
    p->set_cursor(0, 3);
    p->put_char('A');
    CHECK(p->key_wait_for(5) == 1);
    const struct {
      unsigned short rows, cols;
      bool laid_out;
    } sizes[] = {{24, 80, true}, {40, 120, true}, {9, 80, false}, {60, 200, true}, {10, 80, true}};
    for (const auto& z : sizes) {
      const int rows = p->rows(), cols = p->cols();
      resize(pty, z.rows, z.cols);
      const long t0 = ms_now();
      const int r = p->key_wait_for(3000);
      CHECK(r == (z.laid_out ? 0 : 1));
      CHECK(!z.laid_out || ms_now() - t0 < 1000);
      CHECK(p->take_resize() == z.laid_out);
      CHECK(p->rows() == (z.laid_out ? z.rows : rows));
      CHECK(p->cols() == (z.laid_out ? z.cols : cols));
      CHECK(p->key_peek() == -1);
    }
    drain(pty.master);
    p->shutdown();
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// The shell escape's clear reaches the terminal a child is handed.
TEST(Terminal, ConsoleClearWhileAChildHasTheTerminal) {
  int rc = in_child("xterm", false, [](Pty& pty) {
    Platform* p = open_terminal();
    CHECK(p != nullptr);
    p->present();
    p->suspend();
    drain(pty.master);
    p->console_clear();
    CHECK(drain(pty.master).find("\x1b[2J") != std::string::npos);
    p->resume();
    p->shutdown();
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// The refusals that need terminfo read first: no cursor addressing, or a
// terminal too small from the start. Each leaves the terminal's settings as
// the shell had them.
class TerminalRefusal : public test::TempDirTest {};

TEST_F(TerminalRefusal, NoCursorAddressingOrTooSmall) {
  // A terminal type of this test's own, with everything but cursor addressing.
  test::write_file_bytes("nocup.src",
                         "quen-nocup|a terminal that cannot place the cursor,\n"
                         "\tcols#80, lines#25, clear=\\E[H\\E[2J, cnorm=\\E[?25h,\n");
  ASSERT_EQ(std::system("tic -o terminfo nocup.src 2>/dev/null"), 0);
  const std::string terminfo = (std::filesystem::current_path() / "terminfo").string();
  const struct {
    const char* term;
    unsigned short rows, cols;
    const char* says;
  } cases[] = {
      {"quen-nocup", 25, 80, "the terminal type \"quen-nocup\" cannot place the cursor"},
      {"xterm", 25, 79, "the terminal is 79x25; quen needs at least 80 columns and 10 rows"},
      {"xterm", 9, 80, "the terminal is 80x9; quen needs at least 80 columns and 10 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::string err;
    int rc = in_child(
        c.term, false,
        [&](Pty& pty) {
          setenv("TERMINFO", terminfo.c_str(), 1);
          struct winsize ws = {c.rows, c.cols, 0, 0};
          ioctl(pty.master, TIOCSWINSZ, &ws);
          struct termios before, after;
          CHECK(tcgetattr(pty.slave, &before) == 0);
          CHECK(open_terminal() == nullptr);
          CHECK(tcgetattr(pty.slave, &after) == 0);
          CHECK(before.c_iflag == after.c_iflag && before.c_lflag == after.c_lflag &&
                before.c_oflag == after.c_oflag);
          CHECK(drain(pty.master).empty());  // nothing was drawn
          return 0;
        },
        &err);
    EXPECT_EQ(rc, 0) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
  }
}

}  // namespace
}  // namespace quen
