// ptydrive: runs an editor in an 80x25 pseudo-terminal (or COLSxROWS with
// -s), feeds it a key script at a typist's pace and measures it.
//
//   ptydrive [-t TOTAL_MS] [-T TERM] [-s COLSxROWS] [-d DUMPFILE] [-v] SCRIPT -- PROGRAM [ARGS...]
//
// Pacing: every key (or group of keys) is written only once the editor has
// drawn its answer to the one before, that is when its output has gone quiet
// for the `quiet` window, and, where the script names a text, once that text
// has appeared in what the editor wrote since the key. So an editor that
// draws lazily while it waits for keys is measured as a user would see it.
//
// Script, one step a line ('#' starts a comment line):
//   wait [until "TEXT"]          wait for the editor to draw, writing nothing
//   send "KEYS" [until "TEXT"]   write KEYS at once, then wait
//   type "KEYS"                  each byte of KEYS is a key of its own
//   repeat N "KEYS"              write KEYS N times, waiting after each
//   repeat N type "KEYS"         type KEYS N times
//   quiet MS                     the silence that means "drawn" (default 20)
//   timeout MS                   the bound on each wait (default 10000)
//   silence MS                   how long a key may go unanswered before it
//                                counts as one that draws nothing (default 1000)
//   measure                      the next key step is the operation measured:
//                                its response time and the editor's CPU time
//                                meanwhile are reported as op_ms and op_cpu_ms
//   exit                         wait for the editor to end; must come last
// Strings take \r \n \t \e \\ \" \xHH and \^X (the control key X, \^? is 127).
//
// Result, one line on standard output:
//   status=ok|timeout|early-exit|exit-status time_ms cpu_ms elapsed_ms rss_kb hwm_kb
//   bytes keys silent answers floor_kb [op_ms op_cpu_ms] [step=LINE]
// time_ms is the editor's share: for every wait, from the write to its last
// byte of output (or to its end, for exit); the quiet windows are left out.
// cpu_ms is the editor's user and system time, which a busy machine
// disturbs less. elapsed_ms is the whole run, windows included. rss_kb is ru_maxrss from
// wait4; because Linux carries the forked driver's resident size across exec,
// floor_kb (the driver's size at the fork) is a lower bound under it, and
// hwm_kb (the editor's VmHWM, sampled after each wait) is given beside it.
// The exit status is 0 only when the run was measured to its end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quen {
namespace {

// --- the script ---

enum StepKind {
  S_WAIT,
  S_SEND,
  S_TYPE,
  S_REPEAT,
  S_QUIET,
  S_TIMEOUT,
  S_SILENCE,
  S_MEASURE,
  S_EXIT
};

constexpr int MAX_STEPS = 512;
constexpr int MAX_TEXT = 8192;  // keys or expected text of one step

struct Step {
  StepKind kind;
  int line;   // in the script, for reports
  long num;   // repeat count, or the milliseconds of quiet and timeout
  bool each;  // repeat: every byte is a key of its own
  int nkeys;  // keys may hold NUL, so they carry their length
  char keys[MAX_TEXT];
  char until[MAX_TEXT];  // empty: no text is awaited
};

Step steps[MAX_STEPS];
int nsteps = 0;

// Reads a quoted string at *p into out; returns its length or -1.
int parse_string(const char*& p, char* out) {
  while (*p == ' ' || *p == '\t') p++;
  if (*p != '"') return -1;
  p++;
  int n = 0;
  while (*p != '"') {
    if (*p == '\0' || *p == '\n' || n >= MAX_TEXT - 1) return -1;
    int c = static_cast<unsigned char>(*p++);
    if (c == '\\') {
      c = static_cast<unsigned char>(*p++);
      switch (c) {
        case 'r':
          c = '\r';
          break;
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        case 'e':
          c = 27;
          break;
        case '\\':
        case '"':
          break;
        case '^':
          if (*p == '\0' || *p == '\n') return -1;
          c = (*p == '?') ? 127 : (static_cast<unsigned char>(*p) & 0x1f);
          p++;
          break;
        case 'x': {
          int v = 0, digits = 0;
          while (digits < 2) {
            char h = *p;
            int d = (h >= '0' && h <= '9')   ? h - '0'
                    : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                             : -1;
            if (d < 0) break;
            v = v * 16 + d;
            p++;
            digits++;
          }
          if (digits == 0) return -1;
          c = v;
          break;
        }
        default:
          return -1;
      }
    }
    out[n++] = static_cast<char>(c);
  }
  p++;
  out[n] = '\0';
  return n;
}

bool word_at(const char*& p, const char* w) {
  while (*p == ' ' || *p == '\t') p++;
  size_t n = std::strlen(w);
  if (std::strncmp(p, w, n) != 0) return false;
  char after = p[n];
  if (after != '\0' && after != ' ' && after != '\t' && after != '\n' && after != '\r')
    return false;
  p += n;
  return true;
}

bool rest_is_empty(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  return *p == '\0';
}

bool parse_number(const char*& p, long& v) {
  while (*p == ' ' || *p == '\t') p++;
  char* end;
  errno = 0;
  v = std::strtol(p, &end, 10);
  if (end == p || errno != 0 || v < 0) return false;
  p = end;
  return true;
}

// Optional `until "TEXT"` after a step's keys.
bool parse_until(const char*& p, Step& s) {
  s.until[0] = '\0';
  if (rest_is_empty(p)) return true;
  if (!word_at(p, "until")) return false;
  int n = parse_string(p, s.until);
  return n > 0 && rest_is_empty(p);
}

// Returns 0, or -1 after a message naming the bad line.
int load_script(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::fprintf(stderr, "ptydrive: cannot open %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  static char linebuf[2 * MAX_TEXT + 64];
  int lineno = 0;
  int rc = 0;
  while (std::fgets(linebuf, sizeof linebuf, f) != nullptr) {
    lineno++;
    const char* p = linebuf;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '#' || rest_is_empty(p)) continue;
    if (nsteps == MAX_STEPS) {
      std::fprintf(stderr, "ptydrive: %s:%d: more than %d steps\n", path, lineno, MAX_STEPS);
      rc = -1;
      break;
    }
    Step& s = steps[nsteps];
    s.line = lineno;
    s.num = 0;
    s.each = false;
    s.nkeys = 0;
    s.keys[0] = s.until[0] = '\0';
    bool ok = false;
    if (word_at(p, "wait")) {
      s.kind = S_WAIT;
      ok = parse_until(p, s);
    } else if (word_at(p, "send")) {
      s.kind = S_SEND;
      s.nkeys = parse_string(p, s.keys);
      ok = s.nkeys > 0 && parse_until(p, s);
    } else if (word_at(p, "type")) {
      s.kind = S_TYPE;
      s.nkeys = parse_string(p, s.keys);
      ok = s.nkeys > 0 && rest_is_empty(p);
    } else if (word_at(p, "repeat")) {
      s.kind = S_REPEAT;
      ok = parse_number(p, s.num) && s.num > 0;
      s.each = ok && word_at(p, "type");
      if (ok) s.nkeys = parse_string(p, s.keys);
      ok = ok && s.nkeys > 0 && rest_is_empty(p);
    } else if (word_at(p, "quiet")) {
      s.kind = S_QUIET;
      ok = parse_number(p, s.num) && s.num > 0 && rest_is_empty(p);
    } else if (word_at(p, "timeout")) {
      s.kind = S_TIMEOUT;
      ok = parse_number(p, s.num) && s.num > 0 && rest_is_empty(p);
    } else if (word_at(p, "silence")) {
      s.kind = S_SILENCE;
      ok = parse_number(p, s.num) && s.num > 0 && rest_is_empty(p);
    } else if (word_at(p, "measure")) {
      s.kind = S_MEASURE;
      ok = rest_is_empty(p);
    } else if (word_at(p, "exit")) {
      s.kind = S_EXIT;
      ok = rest_is_empty(p);
    }
    if (!ok) {
      std::fprintf(stderr, "ptydrive: %s:%d: cannot read this step\n", path, lineno);
      rc = -1;
      break;
    }
    nsteps++;
  }
  std::fclose(f);
  if (rc == 0 && (nsteps == 0 || steps[nsteps - 1].kind != S_EXIT)) {
    std::fprintf(stderr, "ptydrive: %s: the script must end with exit\n", path);
    rc = -1;
  }
  for (int i = 0; rc == 0 && i < nsteps - 1; i++)
    if (steps[i].kind == S_EXIT) {
      std::fprintf(stderr, "ptydrive: %s:%d: exit must be the last step\n", path, steps[i].line);
      rc = -1;
    }
  return rc;
}

// --- the run ---

int master_fd = -1;
pid_t child = -1;
bool child_gone = false;  // the terminal reported the end of the editor's side
bool verbose = false;
bool verbose_reads = false;  // -vv: every read of the editor's output
FILE* dump_file = nullptr;

long quiet_ms = 20;
long timeout_ms = 10000;
long silence_ms = 1000;
long deadline = 0;  // the whole run's bound, on the monotonic clock

// Counters of the result line.
long bytes_out = 0;
long keys_sent = 0;
long silent_waits = 0;
long busy_us = 0;
// The measured step: armed by measure, taken by the next key step.
bool measure_next = false;
bool measured = false;
long op_us = 0;
long op_cpu_ns = 0;
long hwm_kb = 0;

// What the editor wrote since the last key: the newest bytes, enough for any
// awaited text; tail_new is where the bytes of the latest read begin.
char tail[2 * MAX_TEXT];
int tail_len = 0;
int tail_new = 0;

// The write that the editor's end answered, when its side closed in a wait.
long gone_sent_us = -1;

long now_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

long kb_field(const char* path, const char* field) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char line[256];
  long v = 0;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, n) == 0) {
      v = std::strtol(line + n, nullptr, 10);
      break;
    }
  std::fclose(f);
  return v;
}

// The editor's time on a CPU so far, in nanoseconds (the scheduler's own
// count, finer than the clock ticks of rusage); -1 when unknown.
long cpu_ns() {
  if (child <= 0 || child_gone) return -1;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(child));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return -1;
  long v = -1;
  if (std::fscanf(f, "%ld", &v) != 1) v = -1;
  std::fclose(f);
  return v;
}

void sample_hwm() {
  if (child <= 0 || child_gone) return;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(child));
  long v = kb_field(path, "VmHWM:");
  if (v > hwm_kb) hwm_kb = v;
}

bool contains(const char* hay, int hay_len, const char* needle, int needle_len) {
  if (needle_len == 0) return true;
  for (int i = 0; i + needle_len <= hay_len; i++)
    if (hay[i] == needle[0] && std::memcmp(hay + i, needle, needle_len) == 0) return true;
  return false;
}

// --- the terminal's answers ---
// A real terminal answers the queries an editor writes (where is the cursor,
// which terminal are you, which colours); an editor that gets no answer may
// wait for one, at exit for instance. These are answered here, with the
// cursor followed well enough for the position reports.

enum VtState { VT_GROUND, VT_ESC, VT_CHARSET, VT_CSI, VT_STR, VT_STR_ESC };

VtState vt_state = VT_GROUND;
int vt_row = 1, vt_col = 1;
char vt_seq[256];  // the parameters of a CSI, or the text of an OSC or DCS
int vt_len = 0;
bool vt_osc = false;  // the string is an OSC (else a DCS or another string)
long answers = 0;

void answer(const char* s) {
  size_t n = std::strlen(s);
  (void)!write(master_fd, s, n);
  answers++;
}

int vt_param(int index, int dflt) {
  int k = 0, v = -1;
  for (int i = 0; i < vt_len; i++) {
    char c = vt_seq[i];
    if (c == ';') {
      if (k == index) break;
      k++;
      v = -1;
    } else if (c >= '0' && c <= '9' && k == index) {
      v = (v < 0 ? 0 : v * 10) + (c - '0');
    }
  }
  return (k < index || v <= 0) ? dflt : v;
}

int pty_rows = 25, pty_cols = 80;

void vt_clamp() {
  if (vt_row < 1) vt_row = 1;
  if (vt_row > pty_rows) vt_row = pty_rows;
  if (vt_col < 1) vt_col = 1;
  if (vt_col > pty_cols) vt_col = pty_cols;
}

void vt_csi(char final) {
  bool private_ = vt_len > 0 && (vt_seq[0] == '?' || vt_seq[0] == '>' || vt_seq[0] == '=');
  switch (final) {
    case 'H':
    case 'f':
      vt_row = vt_param(0, 1);
      vt_col = vt_param(1, 1);
      break;
    case 'A':
      vt_row -= vt_param(0, 1);
      break;
    case 'B':
      vt_row += vt_param(0, 1);
      break;
    case 'C':
      vt_col += vt_param(0, 1);
      break;
    case 'D':
      vt_col -= vt_param(0, 1);
      break;
    case 'G':
      vt_col = vt_param(0, 1);
      break;
    case 'd':
      vt_row = vt_param(0, 1);
      break;
    case 'n':
      if (!private_ && vt_param(0, 0) == 6) {
        char r[32];
        std::snprintf(r, sizeof r, "\033[%d;%dR", vt_row, vt_col);
        answer(r);
      }
      break;
    case 'p':
      // DECRQM, a mode's state: "reset" for each.
      if (vt_len > 1 && vt_seq[vt_len - 1] == '$') {
        char r[32];
        std::snprintf(r, sizeof r, "\033[%s%d;2$y", vt_seq[0] == '?' ? "?" : "", vt_param(0, 0));
        answer(r);
      }
      break;
    case 'c':
      if (vt_len > 0 && vt_seq[0] == '>')
        answer("\033[>0;10;1c");  // a plain VT100-like terminal
      else if (!private_)
        answer("\033[?1;2c");
      break;
    default:
      break;
  }
  vt_clamp();
}

void vt_string_end(const char* terminator) {
  vt_seq[vt_len] = '\0';
  if (!vt_osc) {
    // DECRQSS and XTGETTCAP: "not known", so the editor stops waiting.
    if (vt_len >= 2 && (vt_seq[0] == '$' || vt_seq[0] == '+') && vt_seq[1] == 'q') {
      char r[16];
      std::snprintf(r, sizeof r, "\033P0%cr\033\\", vt_seq[0]);
      answer(r);
    }
    return;
  }
  if (std::strcmp(vt_seq, "10;?") == 0) {
    char r[64];
    std::snprintf(r, sizeof r, "\033]10;rgb:ffff/ffff/ffff%s", terminator);
    answer(r);
  } else if (std::strcmp(vt_seq, "11;?") == 0) {
    char r[64];
    std::snprintf(r, sizeof r, "\033]11;rgb:0000/0000/0000%s", terminator);
    answer(r);
  }
}

void vt_track(const char* buf, int n) {
  for (int i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(buf[i]);
    switch (vt_state) {
      case VT_GROUND:
        if (c == 27)
          vt_state = VT_ESC;
        else if (c == '\r')
          vt_col = 1;
        else if (c == '\n')
          vt_row = vt_row < pty_rows ? vt_row + 1 : pty_rows;
        else if (c == '\b')
          vt_col = vt_col > 1 ? vt_col - 1 : 1;
        else if (c == '\t')
          vt_col = ((vt_col - 1) / 8 + 1) * 8 + 1;
        else if ((c >= 32 && c < 127) || c >= 0xc0)
          vt_col++;  // a character, counted by its first byte
        vt_clamp();
        break;
      case VT_ESC:
        vt_len = 0;
        if (c == '[') {
          vt_state = VT_CSI;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
          vt_osc = c == ']';
          vt_state = VT_STR;
        } else if (c == '(' || c == ')' || c == '*' || c == '+' || c == '#') {
          vt_state = VT_CHARSET;
        } else {
          if (c == 'E') vt_col = 1;
          if (c == 'E' || c == 'D') vt_row++;
          if (c == 'M') vt_row--;
          vt_clamp();
          vt_state = VT_GROUND;
        }
        break;
      case VT_CHARSET:
        vt_state = VT_GROUND;
        break;
      case VT_CSI:
        if (c >= 0x40 && c <= 0x7e) {
          vt_csi(static_cast<char>(c));
          vt_state = VT_GROUND;
        } else if (vt_len < static_cast<int>(sizeof vt_seq) - 1) {
          vt_seq[vt_len++] = static_cast<char>(c);
        }
        break;
      case VT_STR:
        if (c == 7) {
          vt_string_end("\a");
          vt_state = VT_GROUND;
        } else if (c == 27) {
          vt_state = VT_STR_ESC;
        } else if (vt_len < static_cast<int>(sizeof vt_seq) - 1) {
          vt_seq[vt_len++] = static_cast<char>(c);
        }
        break;
      case VT_STR_ESC:
        vt_string_end("\033\\");
        vt_state = c == 27 ? VT_ESC : VT_GROUND;
        break;
    }
  }
}

// Takes in what the terminal holds; returns the byte count, 0 when nothing
// was waiting, -1 when the editor's side is closed.
int drain() {
  static char buf[65536];
  ssize_t n = read(master_fd, buf, sizeof buf);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return 0;
    child_gone = true;  // EIO: every holder of the terminal's other side is gone
    return -1;
  }
  if (n == 0) {
    child_gone = true;
    return -1;
  }
  bytes_out += n;
  vt_track(buf, static_cast<int>(n));
  if (dump_file != nullptr) std::fwrite(buf, 1, static_cast<size_t>(n), dump_file);
  // Keep the newest bytes only; what is awaited is never longer than MAX_TEXT.
  int len = static_cast<int>(n);
  const char* src = buf;
  if (len > MAX_TEXT) {
    src = buf + len - MAX_TEXT;
    len = MAX_TEXT;
  }
  if (tail_len + len > static_cast<int>(sizeof tail)) {
    int keep = MAX_TEXT;
    std::memmove(tail, tail + tail_len - keep, keep);
    tail_len = keep;
  }
  tail_new = tail_len;
  std::memcpy(tail + tail_len, src, len);
  tail_len += len;
  return len;
}

enum WaitResult { WAIT_DRAWN, WAIT_TIMEOUT, WAIT_GONE };

// Waits for the answer to a write made at sent_us: the awaited text (if any),
// then quiet_ms of silence. Without a text, an editor that writes nothing
// within silence_ms is taken to have nothing to draw. Adds the response time
// to busy_us.
WaitResult await(long sent_us, const char* until) {
  int until_len = static_cast<int>(std::strlen(until));
  bool found = until_len == 0;
  long last_us = -1;  // time of the last byte since the write
  long limit = sent_us + timeout_ms * 1000;
  if (limit > deadline) limit = deadline;
  for (;;) {
    long now = now_us();
    long drawn = !found        ? LONG_MAX
                 : last_us < 0 ? sent_us + silence_ms * 1000
                               : last_us + quiet_ms * 1000;
    if (now >= drawn) {
      if (last_us < 0)
        silent_waits++;
      else
        busy_us += last_us - sent_us;
      return WAIT_DRAWN;
    }
    if (now >= limit) return WAIT_TIMEOUT;  // never drawn, or never quiet
    long wake = drawn < limit ? drawn : limit;
    struct pollfd pfd = {master_fd, POLLIN, 0};
    int r = poll(&pfd, 1, static_cast<int>((wake - now + 999) / 1000));
    if (r < 0 && errno != EINTR) return WAIT_TIMEOUT;
    if (r <= 0) continue;
    int n = drain();
    if (n < 0) {
      gone_sent_us = sent_us;  // counted up to the end, at the exit step
      return WAIT_GONE;
    }
    if (n == 0) continue;
    last_us = now_us();
    if (verbose_reads)
      std::fprintf(stderr, "ptydrive:   %d bytes at %.1f ms\n", n, (last_us - sent_us) / 1000.0);
    if (!found) {
      // The new bytes and the end of the old ones: a text may span two reads.
      int from = tail_new - until_len + 1;
      if (from < 0) from = 0;
      found = contains(tail + from, tail_len - from, until, until_len);
    }
  }
}

bool write_keys(const char* keys, int n) {
  while (n > 0) {
    ssize_t w = write(master_fd, keys, static_cast<size_t>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // The editor is not reading: keep its output flowing meanwhile.
        struct pollfd pfd = {master_fd, POLLIN | POLLOUT, 0};
        poll(&pfd, 1, 10);
        if ((pfd.revents & POLLIN) && drain() < 0) return false;
        if (now_us() >= deadline) return false;
        continue;
      }
      return false;
    }
    keys += w;
    n -= static_cast<int>(w);
  }
  keys_sent++;
  return true;
}

// Writes one group of keys and waits for its answer; -1 stops the run.
const char* failure = nullptr;
int failed_line = 0;

int key_step(const Step& s, const char* keys, int n, const char* until) {
  tail_len = 0;
  const bool timing = measure_next;
  measure_next = false;
  const long busy_before = busy_us;
  const long cpu_before = timing ? cpu_ns() : -1;
  long sent = now_us();
  if (!write_keys(keys, n)) {
    failure = child_gone ? "early-exit" : "timeout";
    failed_line = s.line;
    return -1;
  }
  WaitResult r = await(sent, until);
  if (verbose)
    std::fprintf(stderr, "ptydrive: line %d: %s after %.1f ms\n", s.line,
                 r == WAIT_DRAWN  ? "drawn"
                 : r == WAIT_GONE ? "ended"
                                  : "timed out",
                 (now_us() - sent) / 1000.0);
  if (r == WAIT_TIMEOUT) {
    failure = "timeout";
    failed_line = s.line;
    return -1;
  }
  if (timing) {
    const long cpu_after = cpu_ns();
    measured = true;
    op_us += busy_us - busy_before;
    if (cpu_before >= 0 && cpu_after >= cpu_before) op_cpu_ns += cpu_after - cpu_before;
  }
  sample_hwm();
  return 0;  // an editor that ended here is caught by the next step or exit
}

// The run itself; returns the status word of the result line.
const char* run() {
  long start = now_us();
  for (int i = 0; i < nsteps; i++) {
    const Step& s = steps[i];
    if (s.kind == S_QUIET) {
      quiet_ms = s.num;
      continue;
    }
    if (s.kind == S_TIMEOUT) {
      timeout_ms = s.num;
      continue;
    }
    if (s.kind == S_SILENCE) {
      silence_ms = s.num;
      continue;
    }
    if (s.kind == S_MEASURE) {
      measure_next = true;
      continue;
    }
    if (s.kind == S_EXIT) return nullptr;
    if (child_gone) {
      failed_line = s.line;
      return "early-exit";
    }
    if (s.kind == S_WAIT) {
      tail_len = 0;
      // The first wait counts from the start of the editor.
      long from = (i == 0 || keys_sent == 0) ? start : now_us();
      WaitResult r = await(from, s.until);
      if (r == WAIT_TIMEOUT) {
        failed_line = s.line;
        return "timeout";
      }
      sample_hwm();
    } else if (s.kind == S_SEND) {
      if (key_step(s, s.keys, s.nkeys, s.until) < 0) return failure;
    } else if (s.kind == S_TYPE) {
      for (int k = 0; k < s.nkeys; k++)
        if (key_step(s, s.keys + k, 1, "") < 0) return failure;
    } else if (s.kind == S_REPEAT) {
      for (long k = 0; k < s.num; k++) {
        if (!s.each && key_step(s, s.keys, s.nkeys, "") < 0) return failure;
        for (int j = 0; s.each && j < s.nkeys; j++)
          if (key_step(s, s.keys + j, 1, "") < 0) return failure;
      }
    }
  }
  return nullptr;
}

// Waits for the editor to end, reading its output meanwhile; true when it did.
bool await_exit(long since_us, int& status, struct rusage& ru) {
  long limit = since_us + timeout_ms * 1000;
  if (limit > deadline) limit = deadline;
  for (;;) {
    pid_t r = wait4(child, &status, WNOHANG, &ru);
    if (r == child) return true;
    long now = now_us();
    if (now >= limit) return false;
    if (child_gone) {
      // Nothing more to read: the editor is on its way out.
      struct timespec ts = {0, 1000000};
      nanosleep(&ts, nullptr);
      continue;
    }
    struct pollfd pfd = {master_fd, POLLIN, 0};
    int ms = static_cast<int>((limit - now + 999) / 1000);
    if (ms > 5) ms = 5;
    if (poll(&pfd, 1, ms) > 0) drain();
  }
}

int usage() {
  std::fputs(
      "usage: ptydrive [-t TOTAL_MS] [-T TERM] [-s COLSxROWS] [-d DUMPFILE] [-v] SCRIPT -- "
      "PROGRAM [ARGS...]\n",
      stderr);
  return 2;
}

}  // namespace
}  // namespace quen

int main(int argc, char** argv) {
  using namespace quen;
  long total_ms = 600000;
  const char* term = "xterm";
  const char* dump_path = nullptr;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && std::strcmp(argv[i], "--") != 0; i++) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "-vv") == 0) {
      verbose = verbose_reads = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "-t") == 0) {
      total_ms = std::strtol(argv[++i], nullptr, 10);
      if (total_ms <= 0) return usage();
    } else if (i + 1 < argc && std::strcmp(argv[i], "-s") == 0) {
      if (std::sscanf(argv[++i], "%dx%d", &pty_cols, &pty_rows) != 2 || pty_rows < 1 ||
          pty_cols < 1)
        return usage();
    } else if (i + 1 < argc && std::strcmp(argv[i], "-T") == 0) {
      term = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "-d") == 0) {
      dump_path = argv[++i];
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  const char* script = argv[i++];
  if (i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) return usage();
  char** prog = argv + i + 1;

  if (load_script(script) < 0) return 2;
  if (dump_path != nullptr && (dump_file = std::fopen(dump_path, "wb")) == nullptr) {
    std::fprintf(stderr, "ptydrive: cannot create %s\n", dump_path);
    return 2;
  }

  long floor_kb = kb_field("/proc/self/status", "VmRSS:");
  struct winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(pty_rows);
  ws.ws_col = static_cast<unsigned short>(pty_cols);
  signal(SIGPIPE, SIG_IGN);
  long start = now_us();
  deadline = start + total_ms * 1000;
  child = forkpty(&master_fd, nullptr, nullptr, &ws);
  if (child < 0) {
    std::perror("ptydrive: forkpty");
    return 2;
  }
  if (child == 0) {
    setenv("TERM", term, 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    execvp(prog[0], prog);
    std::fprintf(stderr, "ptydrive: cannot run %s: %s\n", prog[0], std::strerror(errno));
    _exit(127);
  }
  fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);

  const char* status_word = run();
  int status = 0;
  struct rusage ru = {};
  bool reaped = false;
  if (status_word == nullptr) {
    // The exit step: from the last key to the end of the editor.
    long since = now_us();
    reaped = await_exit(since, status, ru);
    if (verbose)
      std::fprintf(stderr, "ptydrive: exit: %s after %.1f ms\n", reaped ? "ended" : "timed out",
                   (now_us() - since) / 1000.0);
    if (reaped) {
      // From the write that ended it when its side closed during that wait.
      busy_us += now_us() - (gone_sent_us >= 0 ? gone_sent_us : since);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        status_word = "ok";
      else
        status_word = "exit-status";
    } else {
      status_word = "timeout";
      failed_line = steps[nsteps - 1].line;
    }
  } else if (std::strcmp(status_word, "early-exit") == 0) {
    // Early: it ended before its script did; still reap it.
    reaped = await_exit(now_us(), status, ru);
  }
  if (!reaped) {
    kill(child, SIGKILL);
    wait4(child, &status, 0, &ru);
  }
  long elapsed_us = now_us() - start;
  if (dump_file != nullptr) std::fclose(dump_file);
  close(master_fd);

  std::printf(
      "status=%s time_ms=%.1f cpu_ms=%.1f elapsed_ms=%.1f rss_kb=%ld hwm_kb=%ld bytes=%ld keys=%ld "
      "silent=%ld "
      "answers=%ld floor_kb=%ld",
      status_word, busy_us / 1000.0,
      (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
          (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0,
      elapsed_us / 1000.0, static_cast<long>(ru.ru_maxrss), hwm_kb, bytes_out, keys_sent,
      silent_waits, answers, floor_kb);
  if (measured) std::printf(" op_ms=%.1f op_cpu_ms=%.1f", op_us / 1000.0, op_cpu_ns / 1e6);
  if (std::strcmp(status_word, "ok") != 0) {
    if (failed_line > 0) std::printf(" step=%d", failed_line);
    if (WIFEXITED(status))
      std::printf(" exit=%d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      std::printf(" signal=%d", WTERMSIG(status));
  }
  std::printf("\n");
  return std::strcmp(status_word, "ok") == 0 ? 0 : 1;
}
