// The command line on arbitrary lines. The first byte picks the text the
// buffer starts with, how prompts are answered and whether a disk operation
// fails (then the next two bytes say which kind and which call); the rest
// are command lines, one per line feed, typed after Ctrl-C as the main loop would hand
// them over. After every command the buffer must be consistent, the trace
// call stack balanced and the cursor on the screen; a quit must leave a work
// file that resumes the same text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tests/fuzz/harness.h"
#include "tracing/trace.h"

using namespace quen;

namespace {

constexpr int kMaxCommands = 8;
// Waits for a key per command before it counts as a runaway loop.
constexpr int kWaitBudget = 400;

// Lines with words to find, tabs, an empty line now and then and a few long
// ones, so that block commands and searches have something to chew on.
std::string preload_text(int lines) {
  std::string s;
  for (int i = 1; i <= lines; i++) {
    if (i % 17 == 0) {
      s += "\n";
    } else if (i % 29 == 0) {
      s += std::string(300, static_cast<char>('a' + i % 26)) + "\n";
    } else {
      s += "line " + std::to_string(i) + " the quick\tbrown fox jumps over the lazy dog\n";
    }
  }
  return s;
}

void check(const char* when) {
  std::string v = fuzz::violation();
  if (!v.empty()) fuzz::finding(std::string(when) + ": " + v);
  // scrcol is the text's column: the row scrolled sideways shows it shifted.
  const int shown = scrrow == siderow ? scrcol - sideshift : scrcol;
  if (shown < 0 || shown >= SCREEN_COLS || scrrow < 0 || scrrow >= SCREEN_ROWS)
    fuzz::finding(std::string(when) + ": cursor off the screen");
  if (edlen < 0 || edlen > EDMAX || edpos < 0 || edpos > EDMAX)
    fuzz::finding(std::string(when) + ": edit line out of range");
  if (b_line < 1 || b_line > maxline + 1) fuzz::finding(std::string(when) + ": b_line");
}

// After a quit: the next start resumes the same text under the same name.
void check_resume(const std::vector<std::string>& text, const std::string& name) {
  fuzz::reset_run_state();  // the fault too
  try {
    bufinit();
  } catch (HeadlessExit&) {
    fuzz::finding("the work file of a quit does not resume");
  }
  check("after resuming a quit");
  if (fuzz::text() != text) fuzz::finding("the resumed text differs from the quit one");
  if (name != filename) fuzz::finding("the resumed file name differs");
  bufend();
}

void one_input(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static const int sizes[] = {0, 3, 60, 400};
  const int preload = sizes[data[0] & 3];
  const int answer = (data[0] & 4) ? 'y' : 0x011B;
  size_t pos = 1;
  SysOp fault_op = SysOp::read;
  long fault_n = 0;
  if ((data[0] & 8) != 0 && size >= 3) {
    fault_op = fuzz::fault_kind(data[1]);
    fault_n = fuzz::avoid("faults") ? 0 : data[2] + 1;
    pos = 3;
  }

  // A question takes the answer; a prompt that reads a line (getcmnd
  // ignores Esc) ends with the Enter after it.
  std::vector<int> answers;
  for (int i = 0; i < kWaitBudget / 2; i++) answers.insert(answers.end(), {answer, 13});
  fuzz::fresh_screen(answers, kWaitBudget);
  Headless& h = fuzz::screen();
  fuzz::reset_run_state();
  bufinit();
  if (preload > 0) {
    const std::string t = preload_text(preload);
    fuzz::spill("pre.txt", reinterpret_cast<const uint8_t*>(t.data()), t.size());
    read_file("pre.txt");
    std::strcpy(filename, "pre.txt");
    bufsaved();
  }
  fuzz::reset_editor_state();
  edgo(1, 0);
  check("after the start");
  if (fault_n > 0) sys_fail_nth(fault_op, fault_n);
  for (int n = 0; n < kMaxCommands && pos < size; n++) {
    std::vector<int> keys;
    for (; pos < size && data[pos] != '\n'; pos++) {
      int c = data[pos];
      // Names with a slash could reach outside the working directory; Enter
      // is the harness's to type.
      if (c == '/' || (c == '@' && fuzz::avoid("workname"))) c = '_';
      if (c == '\r') continue;
      keys.push_back(c);
    }
    pos++;
    keys.push_back(13);
    fuzz::rearm_answers(kWaitBudget);
    h.push_keys(keys);

    const std::vector<std::string> before = fuzz::text();
    const std::string name = filename;
    int16_t mode = M_EDIT;
    try {
      mode = command();
      if (wd_depth != 0)
        fuzz::finding("command left the call stack at depth " + std::to_string(wd_depth));
    } catch (DiskErrorJump&) {
      // The main loop's recovery point.
      wd_depth = 0;
      outdev(0);
    }
    // Keys the command line did not take (a mode key ended it) are dropped.
    while (h.key_peek() != -1) h.key_remove();
    if (mode == M_EXIT) {
      if (fuzz::exists(WORK_FILE)) check_resume(before, name);
      return;
    }
    check("after a command");
    edgo(b_line, 0);
  }
  bufend();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::run_input(data, size, one_input, "a command kept waiting for keys");
}
