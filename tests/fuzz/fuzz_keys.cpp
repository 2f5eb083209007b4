// Arbitrary key sequences on the whole editor (quen_main on the headless
// screen). The first byte picks the file on the command line and whether
// every trace point is on; each further byte is a key: below 128 the
// character itself, above it one of the PC's named keys. Each time the main
// loop takes a key the buffer gets its full check and the cursor must be on
// the 80x25 screen. When the keys run out the terminal goes away, so the run
// ends through the hang-up path; what it leaves in the work file must resume.
#include <cstdint>
#include <cstdio>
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

constexpr int kNamed[16] = {0x4800, 0x5000, 0x4B00, 0x4D00, 0x4700, 0x4F00, 0x4900, 0x5100,
                            0x5200, 0x5300, 0x3B00, 0x011B, 0x1C0D, 0x0E08, 0x0F09, 0x240A};

// The screen whose key removal is the main loop's turn.
class CheckedScreen : public Headless {
 public:
  long checks = 0;
  void key_remove() override {
    // Depth 1: only main is entered, so no operation is half done.
    if (wd_depth == 1) {
      checks++;
      std::string v = fuzz::violation();
      if (!v.empty()) fuzz::finding("between keys: " + v);
    }
    // scrcol is the text's column: the row scrolled sideways shows it shifted.
    const int shown = scrrow == siderow ? scrcol - sideshift : scrcol;
    if (shown < 0 || shown >= SCREEN_COLS || scrrow < 0 || scrrow >= SCREEN_ROWS)
      fuzz::finding("cursor off the screen: " + std::to_string(shown) + "," +
                    std::to_string(scrrow));
    Headless::key_remove();
  }
};

// "*" switched on without a new record per run (the table must not fill
// up over a long campaign): every registered point on, and the pattern for
// those registered later.
tracepoint star{nullptr, nullptr, "*", 0, 0, 1};

void set_all_traced(bool on) {
  for (int i = 0; i < wd_used; i++) wd_table[i].enabled = on ? 1 : 0;
  wd_wild = on ? &star : nullptr;
}

std::string preload_text(int lines) {
  std::string s;
  for (int i = 1; i <= lines; i++) {
    if (i % 13 == 0)
      s += "\t\x01tab and control\n";
    else if (i % 31 == 0)
      s += std::string(250, static_cast<char>('a' + i % 26)) + "\n";
    else
      s += "line " + std::to_string(i) + " some words to move over\n";
  }
  return s;
}

void one_input(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static const int sizes[] = {0, 3, 60, 400};
  const int preload = sizes[data[0] & 3];
  const bool traced = (data[0] & 4) != 0;
  size_t first_key = 1;
  SysOp fault_op = SysOp::read;
  long fault_n = 0;
  if ((data[0] & 8) != 0 && size >= 3) {
    fault_op = fuzz::fault_kind(data[1]);
    fault_n = fuzz::avoid("faults") ? 0 : data[2] + 1;
    first_key = 3;
  }

  static CheckedScreen* screen = nullptr;
  delete screen;
  screen = new CheckedScreen;
  set_platform(screen);
  for (size_t i = first_key; i < size; i++) {
    int k = data[i] < 128 ? data[i] : kNamed[data[i] & 15];
    // Names stay inside the working directory.
    if (k == '/' || (k == '@' && fuzz::avoid("workname"))) k = '_';
    screen->push_key(k);
  }
  screen->end_input();

  fuzz::reset_run_state();
  commands_reset();
  wrapon = 0;
  wd_reset();  // a new trace file per run
  set_all_traced(traced);
  std::vector<std::string> args{"quen"};
  if (preload > 0) {
    const std::string t = preload_text(preload);
    fuzz::spill("pre.txt", reinterpret_cast<const uint8_t*>(t.data()), t.size());
    args.push_back("pre.txt");
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  if (fault_n > 0) sys_fail_nth(fault_op, fault_n);
  int status = -1;
  try {
    status = quen_main(static_cast<int>(args.size()), argv.data());
  } catch (HeadlessExit& e) {
    status = e.status;
  } catch (HeadlessStarved&) {
    fuzz::finding("the editor waited for a key after the input ended");
  }
  wd_close();
  if (fuzz::verbose()) {
    for (int r = 0; r < SCREEN_ROWS; r++) std::fprintf(stderr, "|%s|\n", screen->row(r).c_str());
    std::fprintf(stderr, "status %d, %ld checks between keys\n", status, screen->checks);
  }
  if (status != 0) fuzz::finding("the editor ended with status " + std::to_string(status));

  // A work file left behind must start the next run.
  set_all_traced(false);
  sys_fault_reset();
  if (fuzz::exists(WORK_FILE)) {
    fuzz::fresh_screen({}, 4);
    fuzz::reset_run_state();
    try {
      bufinit();
    } catch (HeadlessExit&) {
      fuzz::finding("the work file left behind does not resume");
    }
    std::string v = fuzz::violation();
    if (!v.empty()) fuzz::finding("the resumed text: " + v);
    bufend();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::run_input(data, size, one_input, "the keys ran out without the terminal going away");
}
