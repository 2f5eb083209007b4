// The resume on an arbitrary work file: the start either stops with its
// message (status 1) or resumes a consistent buffer, which then reads, edits,
// saves and suspends again like any other.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "system/system.h"
#include "tests/buffer/invariants.h"
#include "tests/fuzz/harness.h"
#include "trace/trace.h"

using namespace quen;

namespace {

// QUEN_FUZZ_TRUST_BLOCKS=1: a resume that accepts damaged blocks is not
// itself reported; the run goes on to see whether using them is safe.
bool trust_blocks() {
  static const bool on = [] {
    const char* v = std::getenv("QUEN_FUZZ_TRUST_BLOCKS");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

// Using a damaged text: every line is read and the text saved; the only
// acceptable ends are the consistency stop and the disk-error path.
void use_damaged() {
  try {
    char line[BLOCK_SIZE + 8];
    for (int n = 1; n <= maxline; n++) {
      bufgo(static_cast<int16_t>(n));
      int len = bufgetln(line, sizeof line);
      if (len < 0 || len > MAX_STORED) fuzz::finding("a line of length " + std::to_string(len));
    }
    bufgo(1);
    bufins("x", 1);
    write_file("out.txt");
    bufend();
  } catch (HeadlessExit& e) {
    if (e.status != 1) fuzz::finding("status " + std::to_string(e.status));
  } catch (DiskErrorJump&) {
  }
}

void check(const char* when) {
  std::string v = test::buffer_violation();
  if (!v.empty()) fuzz::finding(std::string(when) + ": " + v);
  if (wd_depth != 0)
    fuzz::finding(std::string(when) + ": call stack left at depth " + std::to_string(wd_depth));
}

void one_input(const uint8_t* data, size_t size) {
  fuzz::spill(WORK_FILE, data, size);
  fuzz::fresh_screen({}, 8);
  fuzz::reset_run_state();
  try {
    bufinit();
  } catch (HeadlessExit& e) {
    if (e.status != 1)
      fuzz::finding("a refused resume ended with status " + std::to_string(e.status));
    return;
  } catch (DiskErrorJump&) {
    // The start's recovery point ends the program: a refusal too.
    return;
  }
  if (b_cflag != 1) fuzz::finding("a resumed text is not marked changed");
  if (std::memchr(filename, 0, sizeof filename) == nullptr) fuzz::finding("filename unterminated");
  if (trust_blocks() && !test::buffer_violation().empty()) {
    use_damaged();
    return;
  }
  check("after the resume");
  const std::vector<std::string> text = test::buffer_text();

  // Every line reads back through the current position.
  char line[BLOCK_SIZE + 8];
  for (int n = 1; n <= maxline; n++) {
    bufgo(static_cast<int16_t>(n));
    int len = bufgetln(line, sizeof line);
    if (len < 0 || len > MAX_STORED || std::string(line, len) != text[n - 1])
      fuzz::finding("line " + std::to_string(n) + " reads back differently");
  }
  check("after reading every line");

  // An edit at each end, then a save of what the buffer holds.
  std::vector<std::string> want = text;
  if (bufroom(1)) {
    bufgo(static_cast<int16_t>(maxline + 1));
    bufins("tail", 4);
    want.push_back("tail");
  }
  if (maxline > 0) {
    bufgo(1);
    bufdel();
    want.erase(want.begin());
  }
  check("after the edits");
  if (test::buffer_text() != want) fuzz::finding("the edits went wrong");
  write_file("out.txt");
  check("after the save");

  // Suspended and resumed again, the text and its name come back.
  const std::string name = filename;
  if (bufsusp() != 1) {
    bufend();
    return;
  }
  fuzz::reset_run_state();
  try {
    bufinit();
  } catch (HeadlessExit&) {
    fuzz::finding("a suspended text does not resume");
  }
  check("after the second resume");
  if (test::buffer_text() != want) fuzz::finding("the second resume lost text");
  if (name != filename) fuzz::finding("the second resume lost the file name");
  bufend();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_workdir();
  try {
    one_input(data, size);
  } catch (fuzz::TraceFatal&) {
    fuzz::finding("the tracing facility ended the run (entry/exit mismatch)");
  } catch (DiskErrorJump&) {
    fuzz::finding("a disk error on a resumed buffer");
  } catch (HeadlessExit& e) {
    fuzz::finding("a resumed buffer ended the program with status " + std::to_string(e.status));
  } catch (HeadlessStarved&) {
    fuzz::finding("a message waited more often than expected");
  }
  fuzz::close_files();
  fuzz::leave_workdir();
  return 0;
}
