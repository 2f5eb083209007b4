// The terminal: the PC screen and keyboard on a terminal that terminfo
// describes.
//
// The renderer turns each present() into the bytes for what changed, sent in
// one write; input is read from standard input directly and decoded by
// decode_key, so that the key wait can sleep in poll() on the terminal and a
// self-pipe that the signal handlers write to. Signal handlers only set flags
// and write that pipe, except the crash handler, which restores the terminal
// with async-signal-safe calls before the default action ends the program.
// A signal that asks the program to end is acted on at the next key wait.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <string>

#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/render.h"

// After the program's own headers: terminfo's capability macros (lines,
// columns, ...) must not reach them.
#include <term.h>

namespace quen {

volatile int plat_hangup = 0;

namespace {

// How long a lone Esc waits for the rest of a sequence before it is a key.
constexpr int ESC_DELAY_MS = 50;

// The line and column counters of the status row (its columns 0 to 22)
// change with nearly every key, far from where the key's own change is;
// while more keys are already waiting to be read they are left for the
// frame after those keys, never held for a time: a user holding a key sees
// them move.
constexpr int COUNTERS_END = 23;

// --- what the signal handlers may touch ---
volatile sig_atomic_t term_active = 0;  // the terminal is in program mode
volatile sig_atomic_t winch_flag = 0;
volatile sig_atomic_t stop_flag = 0;  // a SIGTSTP to act on at the key wait
int wake_pipe[2] = {-1, -1};
struct termios shell_tio;  // the terminal as the shell had it
char restore_seq[256];     // the terminfo strings that undo ours
size_t restore_len = 0;

void wake() {
  if (wake_pipe[1] >= 0) {
    char b = 0;
    (void)!write(wake_pipe[1], &b, 1);
  }
}

void on_hangup(int) {
  plat_hangup = 1;
  wake();
}

void on_winch(int) {
  winch_flag = 1;
  wake();
}

void on_stop(int) {
  stop_flag = 1;
  wake();
}

void on_crash(int sig) {
  if (term_active) {
    (void)!write(STDOUT_FILENO, restore_seq, restore_len);
    tcsetattr(STDIN_FILENO, TCSANOW, &shell_tio);
    term_active = 0;
  }
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once the handler returns
}

// Every signal whose default would end the program, sorted by what it means
// here. A fault the program made itself (or a request for a core dump) leaves
// as it came, after the terminal is restored. A full file size limit must fail
// the write, which then reports a full disk, instead of ending the program;
// a broken pipe can only come from a save into a named pipe (the terminal is
// none), and its failed write reports itself. Every other one, the real-time signals included, is a
// request to end: the text is kept as on a hang-up.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int IGNORED_SIGNALS[] = {SIGXFSZ, SIGPIPE};
constexpr int HANGUP_SIGNALS[] = {
    SIGHUP,    SIGTERM,   SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

void install_signals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_hangup;
  for (int sig : HANGUP_SIGNALS) sigaction(sig, &sa, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigaction(sig, &sa, nullptr);
  sa.sa_handler = on_winch;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = on_crash;
  sa.sa_flags = 0;
  for (int sig : CRASH_SIGNALS) sigaction(sig, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  for (int sig : IGNORED_SIGNALS) sigaction(sig, &sa, nullptr);
}

// A string capability, or null when the terminal has none.
const char* cap_str(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

// tputs writes through a function of one character: into this string.
std::string* tputs_into = nullptr;
int tputs_char(int c) {
  tputs_into->push_back(static_cast<char>(c));
  return c;
}

// A capability's bytes as the terminal must get them (padding included).
std::string expand(const char* s) {
  std::string out;
  if (s == nullptr) return out;
  tputs_into = &out;
  tputs(s, 1, tputs_char);
  tputs_into = nullptr;
  return out;
}

std::string cap_bytes(const char* name) { return expand(cap_str(name)); }

// A string with parameters of literal bytes, %i, %p1 to %p9, %d and %% alone
// (an ANSI terminal's cursor moves), formatted here: terminfo's interpreter
// and tputs cost some thousand instructions a string, and the renderer asks
// for a new place's string while a key is answered. False for any other
// string, which goes through them.
bool plain_params(const char* s) {
  for (const char* p = s; *p; p++) {
    if (*p == '$' && p[1] == '<') return false;  // padding
    if (*p != '%') continue;
    p++;
    if (*p == 'p' && p[1] >= '1' && p[1] <= '9') {
      p++;
    } else if (*p != 'i' && *p != 'd' && *p != '%') {
      return false;
    }
  }
  return true;
}

std::string format_params(const char* s, int a, int b) {
  int param[9] = {a, b};
  int stack[16], depth = 0;
  std::string out;
  for (const char* p = s; *p; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    switch (*++p) {
      case 'i':
        param[0]++;
        param[1]++;
        break;
      case 'p':
        p++;
        if (depth < 16) stack[depth++] = param[*p - '1'];
        break;
      case 'd': {
        const int v = depth > 0 ? stack[--depth] : 0;
        char digits[12];
        int n = 0;
        unsigned u = v < 0 ? 0U - static_cast<unsigned>(v) : static_cast<unsigned>(v);
        do digits[n++] = static_cast<char>('0' + u % 10);
        while ((u /= 10) != 0);
        if (v < 0) out += '-';
        while (n > 0) out += digits[--n];
        break;
      }
      default:
        out += '%';
    }
  }
  return out;
}

// Everything out, or as much as a terminal that has gone will take.
void write_out(const std::string& b) {
  size_t done = 0;
  while (done < b.size()) {
    ssize_t n = write(STDOUT_FILENO, b.data() + done, b.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void add_restore(const char* s) {
  if (s == nullptr) return;
  size_t n = std::strlen(s);
  if (restore_len + n > sizeof restore_seq) return;
  for (size_t i = 0; i < n; i++)
    restore_seq[restore_len++] = s[i];  // no terminator: written by length
}

// What the crash handler sends: the whole screen as the scrolling region
// (the renderer keeps a band set between frames), then the undoing of enter().
void set_restore(int rows) {
  restore_len = 0;
  if (const char* csr = cap_str("csr")) add_restore(tiparm(csr, 0, rows - 1));
  for (const char* cap : {"sgr0", "cnorm", "rmcup"}) add_restore(cap_str(cap));
}

long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The clock of key_peek's looks: the coarse one, read without the cost of
// the precise one (a long operation asks after every line); it moves in
// steps of the kernel's tick, a few milliseconds at most.
long peek_clock_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// How often key_peek looks at the terminal while nothing is waiting.
constexpr long PEEK_EVERY_US = 1000;

// Where a key's terminfo string is, and the key it is.
struct TermKey {
  const char* cap;
  int key;
};
constexpr TermKey TERM_KEYS[] = {
    {"kcuu1", PCK_UP},   {"kcud1", PCK_DOWN}, {"kcub1", PCK_LEFT},   {"kcuf1", PCK_RIGHT},
    {"khome", PCK_HOME}, {"kend", PCK_END},   {"kpp", PCK_PGUP},     {"knp", PCK_PGDN},
    {"kich1", PCK_INS},  {"kdch1", PCK_DEL},  {"kcbt", PCK_BACKTAB}, {"kb2", PCK_CENTER},
    {"kent", PCK_ENTER}, {"kf1", 0x3B00},     {"kf2", 0x3C00},       {"kf3", 0x3D00},
    {"kf4", 0x3E00},     {"kf5", 0x3F00},     {"kf6", 0x4000},       {"kf7", 0x4100},
    {"kf8", 0x4200},     {"kf9", 0x4300},     {"kf10", 0x4400},      {"kf11", PCK_F11},
    {"kf12", PCK_F12},
};
constexpr int NTERM_KEYS = sizeof TERM_KEYS / sizeof TERM_KEYS[0];

class Terminal : public Platform {
 public:
  bool open();

  void set_cursor(int col, int row) override {
    leave_shell_view();
    grid_.set_cursor(col, row);
  }
  void put_char(int c) override {
    leave_shell_view();
    grid_.put_char(c);
  }
  void put_cell(int cp, int width) override {
    leave_shell_view();
    grid_.put_cell(cp, width);
  }
  void blank(int col, int row, int n) override {
    leave_shell_view();
    grid_.blank(col, row, n);
  }
  void scroll_up(int top) override {
    leave_shell_view();
    grid_.scroll_up(top);
    mirror_scroll(top, 1);
  }
  void scroll_down(int top) override {
    leave_shell_view();
    grid_.scroll_down(top);
    mirror_scroll(top, -1);
  }
  void clear() override {
    leave_shell_view();
    grid_.clear();
  }
  void present() override { show(false); }
  void ring_bell() override {
    if (term_active && !suspended_ && !shell_view_) write_out("\a");
  }
  int rows() const override { return grid_.rows(); }
  int cols() const override { return grid_.cols(); }
  bool take_resize() override {
    const bool r = resized_;
    resized_ = false;
    return r;
  }
  int key_peek() override;
  void key_remove() override;
  int key_wait() override;
  int key_wait_for(int ms) override;
  void console_write(const char* s, size_t n) override;
  void suspend() override;
  void resume() override;
  void console_clear() override;
  void shutdown() override;
  [[noreturn]] void exit_program(int status) override;

 private:
  // present(); with hold, the status row's counters may lag behind.
  void show(bool hold);
  void pump(bool ready = false);
  void read_input(bool ready);
  void decode_input();
  bool esc_waiting() const;
  void handle_resize();
  // Input already read that is not yet a key (the rest of a sequence on its
  // way). Keys typed ahead are read in one go and acted on before any frame,
  // so no look at the terminal is needed for them.
  bool typed_ahead() const { return in_n_ > 0; }
  void stop_here();
  // The key wait; idle_ms >= 0 gives up after that long with 1.
  int wait_keys(int idle_ms);
  void leave_shell_view();
  bool too_small() const { return rows_ < MIN_ROWS || cols_ < MIN_COLS; }
  // The grid takes the terminal's size (while it is large enough); a change
  // is reported once by take_resize.
  void fit_grid() {
    if (too_small() || (grid_.rows() == rows_ && grid_.cols() == cols_)) return;
    const int r = grid_.rows(), c = grid_.cols();
    grid_.set_size(rows_, cols_);
    if (grid_.rows() != r || grid_.cols() != c) resized_ = true;
  }
  // While the too-small notice stands instead of the program's screen, no
  // key may act unseen: keys are dropped (the notice says so).
  void drop_unseen() {
    if (too_small() || hidden_) key_head_ = key_count_ = 0;
  }
  void show_notice();
  // Scrolls the terminal's rows as the grid was scrolled, so that the next
  // present() sends one scroll and the new row, not every row of the band.
  void mirror_scroll(int top, int n) {
    if (!term_active || suspended_ || shell_view_ || !entered_ || notice_ || repaint_ ||
        too_small())
      return;
    renderer_.scroll(top, n);
  }
  void read_size();
  void enter();
  void hand_back();

  Grid grid_;
  bool resized_ = false;  // the grid's size changed since take_resize
  TermCaps caps_;         // the terminal's strings, the renderer's and ours
  Renderer renderer_{TermCaps{}};
  int rows_ = SCREEN_ROWS, cols_ = SCREEN_COLS;  // the terminal's size
  struct termios prog_tio_;                      // the program's raw settings
  bool entered_ = false;     // the program's screen is up (enter sent, leave not)
  bool repaint_ = true;      // the terminal must be drawn whole
  bool notice_ = false;      // the too-small notice is showing
  bool hidden_ = false;      // the notice stands until a frame replaces it
  bool suspended_ = false;   // a child has the terminal
  bool shell_view_ = false;  // back from a child, its output still showing
  bool ended_ = false;       // standard input is at its end

  unsigned char in_[256];  // bytes read, not yet decoded
  int in_n_ = 0;
  long in_time_ = 0;                 // when the last byte arrived
  long peek_time_ = -PEEK_EVERY_US;  // when key_peek last looked

  int keys_[64];  // decoded keys, a ring
  int key_head_ = 0, key_count_ = 0;

  KeySeq term_keys_[NTERM_KEYS];
  int nterm_keys_ = 0;
};

Terminal the_terminal;

void restore_at_exit() { the_terminal.shutdown(); }

// The terminal type, or null after saying on stderr why the program cannot
// run here. Leaves the shell's settings in shell_tio.
const char* check_terminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("quen: standard input and output must be a terminal\n", stderr);
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0) {
    std::fputs("quen: TERM is not set, so the terminal type is unknown\n", stderr);
    return nullptr;
  }
  if (std::strcmp(term, "dumb") == 0) {
    std::fputs("quen: the terminal type \"dumb\" cannot show a full screen\n", stderr);
    return nullptr;
  }
  if (tcgetattr(STDIN_FILENO, &shell_tio) != 0) {
    std::fputs("quen: cannot read the terminal's settings\n", stderr);
    return nullptr;
  }
  return term;
}

// A stop request (kill -TSTP; Ctrl-Z is a key in raw mode) is acted on at
// the key wait: the terminal is handed back, then the program stops.
void catch_stop() {
  struct sigaction st;
  std::memset(&st, 0, sizeof st);
  sigemptyset(&st.sa_mask);
  st.sa_handler = on_stop;
  st.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &st, nullptr);
}

// terminfo's description of the type, which must be able to place the cursor.
bool read_terminfo(const char* term) {
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != 0) {
    std::fprintf(stderr, "quen: unknown terminal type \"%s\"\n", term);
    return false;
  }
  if (cap_str("cup") == nullptr) {
    std::fprintf(stderr, "quen: the terminal type \"%s\" cannot place the cursor\n", term);
    return false;
  }
  return true;
}

// Raw input as the PC keyboard gives it: Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-Z,
// Ctrl-V, Ctrl-O are keys, Enter is 13, and all eight bits arrive. Output
// keeps its processing but a line feed stays a line feed.
struct termios raw_settings(struct termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                      INPCK | PARMRK);
  t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
  t.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONLRET);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// The keys' strings in terminfo that begin with Esc and fit; how many.
int read_key_strings(KeySeq* out) {
  int n = 0;
  for (const TermKey& k : TERM_KEYS) {
    const char* s = cap_str(k.cap);
    if (s == nullptr || s[0] != 27) continue;
    size_t len = std::strlen(s);
    if (len < 2 || len > sizeof out[0].seq) continue;
    KeySeq& e = out[n++];
    std::memcpy(e.seq, s, len);
    e.len = static_cast<int>(len);
    e.key = k.key;
  }
  return n;
}

// The pipe the signal handlers write to, so that the key wait wakes.
void open_wake_pipe() {
  if (wake_pipe[0] < 0 && pipe(wake_pipe) == 0) {
    for (int fd : wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
}

// An exit() from anywhere restores the terminal too.
void restore_on_exit() {
  static bool registered = false;
  if (!registered) {
    std::atexit(restore_at_exit);
    registered = true;
  }
}

// Refusals first, while the terminal is still as the shell had it; then raw
// mode, terminfo's strings, the signals, and the program's screen.
bool Terminal::open() {
  const char* term = check_terminal();
  if (term == nullptr) return false;
  catch_stop();
  if (!read_terminfo(term)) return false;
  read_size();
  // Too small from the start: nothing has been edited yet, so say so and end
  // rather than wait. Shrinking later only shows a notice until it grows back.
  if (too_small()) {
    std::fprintf(stderr,
                 "quen: the terminal is %dx%d; quen needs at least %d columns and %d rows\n", cols_,
                 rows_, MIN_COLS, MIN_ROWS);
    return false;
  }

  prog_tio_ = raw_settings(shell_tio);
  tcsetattr(STDIN_FILENO, TCSANOW, &prog_tio_);
  caps_ = terminfo_caps();
  renderer_ = Renderer(caps_);
  renderer_.set_size(rows_, cols_);
  set_restore(rows_);
  nterm_keys_ = read_key_strings(term_keys_);

  open_wake_pipe();
  install_signals();
  restore_on_exit();
  term_active = 1;
  grid_.set_size(rows_, cols_);
  grid_.clear();
  repaint_ = true;
  enter();
  present();
  return true;
}

void Terminal::read_size() {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
    return;
  }
  const int r = tigetnum("lines"), c = tigetnum("cols");
  rows_ = r > 0 ? r : SCREEN_ROWS;
  cols_ = c > 0 ? c : SCREEN_COLS;
}

// The program's screen: the alternate screen where there is one, plain
// text, the whole screen scrollable. The keypad is left in the mode it is
// in: decode_key reads the cursor and keypad keys in both their forms, so
// switching it (and back at the end) would only cost bytes.
void Terminal::enter() {
  std::string out = cap_bytes("smcup") + cap_bytes("sgr0");
  // Whatever region an earlier program left: the renderer's first frame
  // sets the whole screen where it scrolls with a region, this where not.
  const char* csr = cap_str("csr");
  if (csr != nullptr && !caps_.set_region) out += expand(tiparm(csr, 0, rows_ - 1));
  write_out(out);
  entered_ = true;
  renderer_.invalidate();
}

// The terminal back as the shell had it: the whole screen as the scrolling
// region, the cursor to the last row on a terminal without an alternate
// screen (so that what follows goes below the text), then the undoing of
// enter(), then the shell's settings. The program never changes the
// attributes or the cursor's look, so they need no undoing.
void Terminal::hand_back() {
  std::fflush(stdout);
  if (entered_) {
    const std::string leave = cap_bytes("rmcup");
    write_out(renderer_.release() + (leave.empty() ? caps_.cursor_to(rows_ - 1, 0) : "") + leave);
    entered_ = false;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &shell_tio);
}

void Terminal::show(bool hold) {
  if (!term_active || suspended_) return;
  if (winch_flag) handle_resize();
  std::fflush(stdout);  // the shell view's text goes first
  if (shell_view_) return;
  if (!entered_) enter();
  if (too_small()) {
    if (!notice_) show_notice();
    return;
  }
  // What was typed while the notice stood is dropped before the screen
  // takes its place.
  if (hidden_) pump();
  if (notice_ || repaint_) {
    renderer_.invalidate();
    notice_ = repaint_ = false;
  }
  const std::string out = renderer_.frame(grid_, hold ? COUNTERS_END : 0);
  if (!out.empty()) write_out(out);
  hidden_ = false;
}

// The notice, its words wrapped to the terminal's width, as many rows as fit.
void Terminal::show_notice() {
  static const char text[] =
      "The terminal is too small: quen needs at least 80 columns and 10 rows. "
      "Keys typed while this shows are ignored.";
  std::string out = caps_.screen_clear.empty() ? caps_.cursor_to(0, 0) : caps_.screen_clear;
  const size_t width = cols_ > 0 ? static_cast<size_t>(cols_) : 0;
  const std::string all = text;
  size_t pos = 0;
  for (int row = 0; row < rows_ && pos < all.size() && width > 0; row++) {
    size_t end = pos + width;
    if (end >= all.size()) {
      end = all.size();
    } else {
      const size_t blank = all.rfind(' ', end);
      if (blank != std::string::npos && blank > pos) end = blank;
    }
    out += caps_.cursor_to(row, 0) + all.substr(pos, end - pos);
    pos = end;
    while (pos < all.size() && all[pos] == ' ') pos++;
  }
  write_out(out);
  notice_ = hidden_ = true;
}

void Terminal::handle_resize() {
  if (suspended_) return;  // looked at again once the terminal is back
  winch_flag = 0;
  read_size();
  renderer_.set_size(rows_, cols_);
  set_restore(rows_);
  fit_grid();
  repaint_ = true;
  notice_ = false;
}

// Reads what standard input has without waiting. With ready, poll has just
// said that there is input, so the first look is left out; a read that does
// not fill the room has taken all there was, so none follows it.
void Terminal::read_input(bool ready) {
  while (!ended_ && in_n_ < static_cast<int>(sizeof in_)) {
    if (!ready) {
      struct pollfd p = {STDIN_FILENO, POLLIN, 0};
      int r = poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;
      if (p.revents & POLLNVAL) {
        ended_ = true;
        return;
      }
    }
    ready = false;
    const size_t room = sizeof in_ - static_cast<size_t>(in_n_);
    ssize_t got = read(STDIN_FILENO, in_ + in_n_, room);
    if (got > 0) {
      in_n_ += static_cast<int>(got);
      in_time_ = now_ms();
      if (static_cast<size_t>(got) < room) return;
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    ended_ = true;  // end of file, or the terminal has gone (EIO)
  }
}

bool Terminal::esc_waiting() const {
  return in_n_ > 0 && !ended_ && now_ms() - in_time_ < ESC_DELAY_MS;
}

void Terminal::decode_input() {
  int pos = 0;
  while (pos < in_n_ && key_count_ < static_cast<int>(sizeof keys_ / sizeof keys_[0])) {
    int key = -1;
    int used = decode_key(in_ + pos, in_n_ - pos, false, &key, term_keys_, nterm_keys_);
    if (used == 0) {
      if (esc_waiting()) break;
      used = decode_key(in_ + pos, in_n_ - pos, true, &key, term_keys_, nterm_keys_);
    }
    pos += used;
    if (key >= 0) {
      keys_[(key_head_ + key_count_) % 64] = key;
      key_count_++;
    }
  }
  if (pos > 0) {
    std::memmove(in_, in_ + pos, static_cast<size_t>(in_n_ - pos));
    in_n_ -= pos;
  }
}

void Terminal::pump(bool ready) {
  if (winch_flag) handle_resize();
  if (suspended_) return;
  read_input(ready);
  decode_input();
  drop_unseen();
}

int Terminal::key_peek() {
  if (!term_active) return -1;
  if (winch_flag) handle_resize();
  drop_unseen();
  if (key_count_ > 0) return keys_[key_head_];  // newer input waits behind it
  // Long operations ask after every line whether a key stops them; a look
  // at the terminal costs a system call, and once a tick of the clock is as
  // soon as anybody can tell. A key that comes meanwhile wakes the key wait.
  if (in_n_ == 0 && !winch_flag) {
    const long now = peek_clock_us();
    if (now - peek_time_ < PEEK_EVERY_US && now >= peek_time_) return -1;
    peek_time_ = now;
  }
  pump();
  return key_count_ > 0 ? keys_[key_head_] : -1;
}

void Terminal::key_remove() {
  if (key_count_ == 0) return;
  key_head_ = (key_head_ + 1) % 64;
  key_count_--;
}

int Terminal::key_wait() { return wait_keys(-1); }

// A sequence that has begun to arrive is a key on its way: waited for even
// past the limit.
int Terminal::key_wait_for(int ms) { return wait_keys(ms < 0 ? 0 : ms); }

int Terminal::wait_keys(int idle_ms) {
  if (!term_active) return -1;
  const long until = idle_ms < 0 ? -1 : now_ms() + idle_ms;
  bool ready = false;  // poll has just said there is input
  for (;;) {
    if (plat_hangup) return -1;
    if (stop_flag) stop_here();
    // The caller has just looked (or has looked within PEEK_EVERY_US), so
    // only input that poll announced, or an unfinished sequence, is read
    // before the screen goes out; a key that came meanwhile wakes the poll.
    if (ready || in_n_ > 0) {
      pump(ready);
      if (ready) peek_time_ = peek_clock_us();  // as good as a look by key_peek
    } else if (winch_flag) {
      handle_resize();
    }
    ready = false;
    drop_unseen();
    if (key_count_ > 0) return 0;
    if (ended_) return -1;
    // A new size is laid out by the program at once, not at the next key.
    if (resized_) return 0;
    // Keys typed ahead: the counters may wait for the frame after them.
    show(typed_ahead());
    int timeout = -1;
    if (until >= 0) {
      const long left = until - now_ms();
      if (left <= 0 && in_n_ == 0) return 1;
      timeout = left < 1 ? 1 : static_cast<int>(left);
    }
    if (in_n_ > 0) {
      long left = ESC_DELAY_MS - (now_ms() - in_time_);
      if (left < 1) left = 1;
      if (timeout < 0 || left > timeout) timeout = static_cast<int>(left);
    }
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int r = poll(p, wake_pipe[0] >= 0 ? 2 : 1, timeout);
    if (r < 0 && errno != EINTR) return -1;
    if (r > 0 && (p[1].revents & POLLIN)) {
      char drain[64];
      while (read(wake_pipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (r > 0 && (p[0].revents & POLLIN)) ready = true;
    // A hang-up with nothing left to read: read_input sees the end.
    if (r > 0 && (p[0].revents & (POLLHUP | POLLERR)) && !(p[0].revents & POLLIN)) ended_ = true;
  }
}

// Stops the program with the shell's terminal settings in place, as the
// shell's job control expects; once continued, the screen is drawn again.
void Terminal::stop_here() {
  stop_flag = 0;
  if (suspended_) return;  // a child has the terminal and gets the stop itself
  suspend();
  kill(getpid(), SIGSTOP);
  resume();
  leave_shell_view();
}

void Terminal::console_write(const char* s, size_t n) {
  grid_.console_write(s, n);
  if (!shell_view_ || suspended_) return;
  // Back from a child: its output is on the terminal, and what the program
  // writes now goes below it, as on the PC's one screen.
  for (size_t i = 0; i < n; i++) {
    if (s[i] == '\n') std::fputc('\r', stdout);
    std::fputc(s[i], stdout);
  }
}

void Terminal::suspend() {
  if (!term_active || suspended_) return;
  present();
  hand_back();
  suspended_ = true;
}

void Terminal::resume() {
  if (!term_active || !suspended_) return;
  suspended_ = false;
  // Raw input again, but the child's output stays in view until the program
  // draws its own screen (leave_shell_view). What was typed meanwhile was
  // typed to another program, and the normal mode has changed it (an Enter
  // is a line feed there): none of it is a key of the editor.
  tcsetattr(STDIN_FILENO, TCSANOW, &prog_tio_);
  tcflush(STDIN_FILENO, TCIFLUSH);
  shell_view_ = true;
  repaint_ = true;
  winch_flag = 1;  // the child may have seen the terminal resized
}

void Terminal::console_clear() {
  if (!term_active || !suspended_) {
    clear();
    return;
  }
  grid_.clear();
  write_out(caps_.screen_clear.empty() ? caps_.cursor_to(0, 0) : caps_.screen_clear);
}

void Terminal::leave_shell_view() {
  if (!shell_view_) return;
  shell_view_ = false;
  repaint_ = true;
}

void Terminal::shutdown() {
  if (!term_active) return;
  term_active = 0;
  hand_back();
}

void Terminal::exit_program(int status) {
  shutdown();
  std::exit(status);
}

}  // namespace

TermCaps terminfo_caps() {
  TermCaps c;
  const char* cup = cap_str("cup");
  if (cup != nullptr && plain_params(cup)) {
    c.cursor_to = [cup](int row, int col) { return format_params(cup, row, col); };
  } else if (cup != nullptr) {
    c.cursor_to = [cup](int row, int col) { return expand(tiparm(cup, row, col)); };
  }
  const char* csr = cap_str("csr");
  const char* ind = cap_str("ind");
  const char* ri = cap_str("ri");
  if (csr != nullptr && ind != nullptr && ri != nullptr) {
    c.set_region = [csr](int top, int bottom) { return expand(tiparm(csr, top, bottom)); };
    c.scroll_fwd = expand(ind);
    c.scroll_rev = expand(ri);
  }
  c.eol_clear = cap_bytes("el");
  c.screen_clear = cap_bytes("clear");
  c.to_home = cap_bytes("home");
  c.to_col0 = cap_bytes("cr");
  c.up1 = cap_bytes("cuu1");
  c.down1 = cap_bytes("cud1");
  c.left1 = cap_bytes("cub1");
  c.right1 = cap_bytes("cuf1");
  // Tabs only where the terminal starts with a stop every 8 columns.
  if (tigetnum("it") == 8) c.to_tab = cap_bytes("ht");
  c.save_pos = cap_bytes("sc");
  c.restore_pos = cap_bytes("rc");
  auto counted = [](const char* name) -> std::function<std::string(int)> {
    const char* s = cap_str(name);
    if (s == nullptr) return nullptr;
    if (plain_params(s)) return [s](int n) { return format_params(s, n, 0); };
    return [s](int n) { return expand(tiparm(s, n)); };
  };
  c.up_n = counted("cuu");
  c.down_n = counted("cud");
  c.left_n = counted("cub");
  c.right_n = counted("cuf");
  c.row_to = counted("vpa");
  c.col_to = counted("hpa");
  c.wraps_at_once = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  return c;
}

Platform* open_terminal() {
  if (term_active) return &the_terminal;
  return the_terminal.open() ? &the_terminal : nullptr;
}

}  // namespace quen
