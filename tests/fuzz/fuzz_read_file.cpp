// The text-file loader on arbitrary bytes: the buffer must hold exactly the
// lines the file rules give, stay consistent, and save them back unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "tests/buffer/invariants.h"
#include "tests/fuzz/harness.h"
#include "tests/support/support.h"
#include "tracing/trace.h"

using namespace quen;

namespace {

void one_input(const uint8_t* data, size_t size) {
  fuzz::spill("in.txt", data, size);
  const std::vector<std::string> want = fuzz::expected_lines(data, size);
  // "Line split." waits for a key once per cut.
  fuzz::fresh_screen({}, static_cast<int>(want.size()) + 4);
  fuzz::reset_run_state();
  bufinit();
  try {
    read_file("in.txt");
  } catch (DiskErrorJump&) {
    if (want.size() <= static_cast<size_t>(MAX_LINES)) fuzz::finding("read_file failed");
    // Refused as too large: the buffer must be empty again.
    wd_depth = 0;
    if (maxline != 0) fuzz::finding("a refused file left lines");
    return;
  }
  std::string v = test::buffer_violation();
  if (!v.empty()) fuzz::finding("after read_file: " + v);
  if (maxline != static_cast<int>(want.size()) || b_line != 1)
    fuzz::finding("maxline " + std::to_string(maxline) + ", expected " +
                  std::to_string(want.size()));
  if (test::buffer_text() != want) fuzz::finding("loaded lines differ from the file's");
  if (wd_depth != 0)
    fuzz::finding("read_file left the call stack at depth " + std::to_string(wd_depth));

  write_file("out.txt");
  v = test::buffer_violation();
  if (!v.empty()) fuzz::finding("after write_file: " + v);
  if (b_line != 1) fuzz::finding("write_file left b_line " + std::to_string(b_line));
  // The line ends of most of the file's lines: CR LF when a CR came right
  // before more of its line feeds than not.
  long crlf_ends = 0, lf_ends = 0;
  size_t tail = size;
  while (tail > 0 && (data[tail - 1] & 127) == 26) tail--;
  for (size_t i = 0; i < tail; i++)
    if ((data[i] & 127) == 10) (i > 0 && (data[i - 1] & 127) == 13 ? crlf_ends : lf_ends)++;
  const bool crlf_text = crlf_ends > lf_ends;
  if ((text_crlf != 0) != crlf_text && maxline > 0) fuzz::finding("the text's line ends differ");
  if (fuzz::slurp("out.txt") != (crlf_text ? test::crlf(want) : test::lf(want)))
    fuzz::finding("saved bytes differ from the loaded lines");
  bufend();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::run_input(data, size, one_input, "more key waits than cut lines");
}
