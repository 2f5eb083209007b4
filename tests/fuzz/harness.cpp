/*
 * Runs each fuzz input against fresh surroundings and turns unexpected endings into aborts.
 * run_input empties the private directory, hands the bytes to the target's body, then closes the
 * open files and goes back to the starting directory. It resets no program globals and makes no
 * screen: fresh_screen and the two reset functions are separate calls. The key callback works on
 * this namespace's variables, so one screen and one list of answers exist at a time.
 */
#include "tests/fuzz/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tests/support/support.h"
#include "tracing/trace.h"

namespace quen::fuzz {

namespace {

// Empty until setup_process has made the directory, which is also how that function knows it has
// already run.
std::string workdir;
std::string startdir;
std::unique_ptr<Headless> screen_;
std::vector<int> answers;
size_t next_answer = 0;
int starves_left = 0;

// Trace output is not looked at here; its writing paths still run.
FILE* trace_to_null(const char*) { return std::fopen("/dev/null", "w"); }
void trace_failed(const char*) {}
[[noreturn]] void trace_fatal(int) { throw TraceFatal{}; }

}  // namespace

void setup_process() {
  if (!workdir.empty()) return;
  // The "!" command must not run what the fuzzer typed.
  setenv("COMSPEC", "/bin/true", 1);
  setenv("SHELL", "/bin/true", 1);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) std::abort();
  startdir = cwd;
  std::string tmpl = (std::filesystem::temp_directory_path() / "quen-fuzz-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  workdir = tmpl;
  wd_set_hooks(trace_to_null, trace_failed, trace_fatal);
  // A flush to the disk per save would cut the runs per second about 40 times.
  sys_sync_skip(1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(workdir, ec);
  });
}

void enter_workdir() {
  setup_process();
  if (chdir(workdir.c_str()) != 0) std::abort();
  // Plain files only: the program makes no directories (names with a
  // slash are not typed, see the targets).
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d)) {
      // remove_all on ".." would reach out of the private directory into its parent.
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::error_code ec;
      std::filesystem::remove_all(e->d_name, ec);
    }
    closedir(d);
  }
}

void leave_workdir() {
  if (chdir(startdir.c_str()) != 0) std::abort();
}

// finding does not return, so the closing steps below the handlers run only after body returns
// normally. An exception of another type passes through without them.
int run_input(const uint8_t* data, size_t size, void (*body)(const uint8_t*, size_t),
              const char* starved) {
  enter_workdir();
  try {
    body(data, size);
  } catch (TraceFatal&) {
    finding("the tracing facility ended the run (entry/exit mismatch)");
  } catch (DiskErrorJump&) {
    finding("a disk error reached the target");
  } catch (HeadlessExit& e) {
    finding("the program ended with status " + std::to_string(e.status));
  } catch (HeadlessStarved&) {
    finding(starved);
  }
  close_files();
  leave_workdir();
  return 0;
}

// With answers {a, b} and a budget of 3, the waits get a, b and Esc, and the fourth starves. The
// returned reference dies with the next call, which replaces the screen.
Headless& fresh_screen(const std::vector<int>& keys, int budget) {
  screen_ = std::make_unique<Headless>();
  set_platform(screen_.get());
  answers = keys;
  next_answer = 0;
  starves_left = budget;
  screen_->on_starve = [] {
    // Returning without pushing a key is what lets the wait starve.
    if (starves_left <= 0) return;
    starves_left--;
    if (verbose()) std::fprintf(stderr, "wait: |%s|\n", screen_->row(0).c_str());
    screen_->push_key(next_answer < answers.size() ? answers[next_answer++] : 0x011B);
  };
  return *screen_;
}

// Needs an earlier fresh_screen; until then the pointer is null.
Headless& screen() { return *screen_; }

void rearm_answers(int budget) {
  next_answer = 0;
  starves_left = budget;
}

bool exists(const char* name) { return ::access(name, F_OK) == 0; }

// The remainder picks the kind, so any byte is valid: 7 % 3 is 1, a write.
SysOp fault_kind(uint8_t b) {
  static const SysOp kinds[] = {SysOp::read, SysOp::write, SysOp::seek};
  return kinds[b % 3];
}

// The -1 marks a descriptor as closed, so a second call does nothing.
void close_files() {
  if (data_fd != -1) ::close(data_fd);
  data_fd = -1;
  if (text_fd != -1) ::close(text_fd);
  text_fd = -1;
}

void reset_run_state() {
  install_hooks();  // as start-up does
  test::fresh_buffer_run();
  sys_fault_reset();
  buf_maxslots = MIN_SLOTS;
}

void reset_editor_state() {
  commands_reset();
  screen_reset();
  start_up({.buffer = false, .banner = false});
  vgoto(0, 1);
}

// The environment is read at the first call only, and the value must be exactly "1".
bool verbose() {
  static const bool on = [] {
    const char* v = std::getenv("QUEN_FUZZ_VERBOSE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

// Compares whole items between commas: with "faults,workname" set, "fault" does not match, since
// its length 5 differs from 6. Spaces count as part of an item.
bool avoid(const char* what) {
  const char* v = std::getenv("QUEN_FUZZ_AVOID");
  if (v == nullptr) return false;
  const size_t n = std::strlen(what);
  for (const char* p = v; *p != '\0';) {
    const char* e = std::strchr(p, ',');
    const size_t len = e ? static_cast<size_t>(e - p) : std::strlen(p);
    if (len == n && std::strncmp(p, what, n) == 0) return true;
    if (e == nullptr) break;
    p = e + 1;
  }
  return false;
}

// abort skips the atexit handler, so the private directory stays on disk with the input's files.
void finding(const std::string& what) {
  std::fprintf(stderr, "\n==== FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::vector<std::string> expected_lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;  // a line has begun (bytes or a cut since the last end)
  // Only the Ctrl-Z bytes the file ends with end the text; others are text.
  size_t tail = size;
  while (tail > 0 && (data[tail - 1] & 127) == 26) tail--;
  // The extra pass at i == size acts as a closing Ctrl-Z, which ends a last line that has no LF.
  for (size_t i = 0; i <= size; i++) {
    // Tested before the next byte is looked at, so a line of exactly MAX_STORED bytes followed by
    // LF gives that line and then an empty one.
    if (cur.size() >= static_cast<size_t>(MAX_STORED)) {
      lines.push_back(cur);
      cur.clear();
      open = false;
    }
    int c = i < size ? (data[i] & 127) : 26;
    if (c == 26 && i >= tail) {
      if (open) lines.push_back(cur);
      break;
    }
    if (c == 10) {
      lines.push_back(cur);
      cur.clear();
      open = false;
    } else if (c != 13) {
      cur.push_back(static_cast<char>(c));
      open = true;
    }
  }
  return lines;
}

std::string slurp(const char* name) {
  std::string out;
  int fd = ::open(name, O_RDONLY);
  if (fd < 0) return out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read error ends the loop like the end of the file, and the bytes read so far are returned.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void spill(const char* name, const uint8_t* data, size_t size) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace quen::fuzz
