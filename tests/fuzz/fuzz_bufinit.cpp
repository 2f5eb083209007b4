// The resume on an arbitrary work file. The start either stops with its
// message (status 1) or resumes. A file as a suspend writes it must resume
// a consistent buffer, which then reads, edits, saves and suspends again
// like any other; from any other file the text must at least be read and
// saved safely, or the program stop.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "system/system.h"
#include "tests/buffer/invariants.h"
#include "tests/fuzz/harness.h"
#include "tracing/trace.h"

using namespace quen;

namespace {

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

// A header field as the suspend writes it: blanks, a sign, digits.
int field(const uint8_t* p) {
  int i = 0, sign = 1, v = 0;
  while (i < 5 && p[i] == ' ') i++;
  if (i < 5 && p[i] == '-') sign = -1, i++;
  while (i < 5 && p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i++] - '0');
  return sign * v;
}

// Whether the file is what a suspend writes: a header whose counts match
// the records, every record of sound shape, the chain from block 0 to the
// tail linked both ways, and the free list, together holding each record
// once. Only such a file must resume exactly; any other must be refused or
// at least be used safely.
bool well_formed(const uint8_t* data, size_t size) {
  const int records = static_cast<int>(size / BLOCK_SIZE);
  if (records < 1 || size % BLOCK_SIZE != 0) return false;
  const uint8_t* h = data + 6;
  const int t = field(h + 5), md = field(h + 10), ml = field(h + 15), fr = field(h + 20);
  if (field(h) != 1234 || md != records - 1 || t < 0 || t > md) return false;
  std::vector<int> seen(records, 0);
  int lines = 0, prev = -1, d = 0;
  for (; d != -1; d = blk_next(data + static_cast<size_t>(d) * BLOCK_SIZE)) {
    if (d < 0 || d >= records || seen[d]++) return false;
    const uint8_t* b = data + static_cast<size_t>(d) * BLOCK_SIZE;
    if (!test::inv_detail::check_shape(d, b).empty() || blk_back(b) != prev) return false;
    if (blk_lines(b) == 0) return false;
    lines += blk_lines(b);
    prev = d;
  }
  if (prev != t || lines != ml) return false;
  for (d = fr; d != -1; d = blk_next(data + static_cast<size_t>(d) * BLOCK_SIZE)) {
    if (d <= 0 || d >= records || seen[d]++) return false;
    if (!test::inv_detail::check_shape(d, data + static_cast<size_t>(d) * BLOCK_SIZE).empty())
      return false;
  }
  for (int n : seen)
    if (n != 1) return false;
  return true;
}

// Whether record 0 begins with the resume header's mark, "1234" after
// leading blanks, as a quit writes it.
bool has_header(const uint8_t* data, size_t size) {
  if (size < BLOCK_SIZE) return false;
  const uint8_t* p = blk_text(data);
  int i = 0;
  while (i < 5 && p[i] == ' ') i++;
  if (i < 5 && p[i] == '+') i++;
  int v = 0;
  while (i < 5 && p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i++] - '0');
  return v == 1234;
}

void one_input(const uint8_t* data, size_t size) {
  const bool sound = well_formed(data, size);
  if (fuzz::verbose()) std::fprintf(stderr, "work file as a suspend writes it: %d\n", sound);
  if (!sound && fuzz::avoid("damaged-blocks")) return;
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
  // A file no quit wrote (shorter than a record, or no resume header at its
  // start) holds nothing to lose: the start removes it and begins afresh.
  if (!sysexists(WORK_FILE)) {
    if (has_header(data, size)) fuzz::finding("a work file with a resume header was removed");
    if (maxline != 0 || b_cflag != 0) fuzz::finding("a fresh start holds a text");
    return;
  }
  if (b_cflag != 1) fuzz::finding("a resumed text is not marked changed");
  if (std::memchr(filename, 0, sizeof filename) == nullptr) fuzz::finding("filename unterminated");
  // The resume checks the file against its header first: whatever it takes
  // is a consistent text. Only a block left out of both lists is let pass,
  // as it harms nothing.
  const std::string v = test::buffer_violation();
  if (!v.empty() && v.find("is neither in the chain nor on the free list") == std::string::npos)
    fuzz::finding("a resumed text is inconsistent: " + v);
  if (!sound) {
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
  return fuzz::run_input(data, size, one_input, "a message waited more often than expected");
}
