// Helpers of the line buffer's core tests: texts of known block layout, the
// current line, the text compared with a plain vector model.
#pragma once

#include <string>
#include <vector>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "tests/buffer/invariants.h"
#include "tests/buffer/io_fixture.h"

namespace quen::test {

class CoreTest : public BufferIoTest {
 protected:
  // Line i (from 1) of a generated text: a label, padded to len bytes.
  static std::string gen(int i, int len) {
    // Appended piece by piece: "L" + to_string trips a false -Wrestrict in GCC 12.
    std::string s = "L";
    s += std::to_string(i);
    s += ':';
    while (static_cast<int>(s.size()) < len) s += static_cast<char>('a' + (i + s.size()) % 26);
    s.resize(len);
    return s;
  }
  static std::vector<std::string> gen_text(int count, int len) {
    std::vector<std::string> v;
    for (int i = 1; i <= count; i++) v.push_back(gen(i, len));
    return v;
  }

  // The current line through bufgetln.
  static std::string current() {
    char buf[1100];
    int16_t n = bufgetln(buf, sizeof buf);
    return std::string(buf, n);
  }
  static std::string line_at(int n) {
    bufgo(static_cast<int16_t>(n));
    return current();
  }

  static void ins(const std::string& s) { bufins(s.data(), static_cast<int16_t>(s.size())); }
  static void repl(const std::string& s) { bufrepl(s.data(), static_cast<int16_t>(s.size())); }

  // The lines of each block in chain order (how the text is laid out).
  static std::vector<int> layout() {
    std::vector<int> out;
    uint8_t b[BLOCK_SIZE];
    for (int d = head, guard = 0; d != -1 && guard <= max_diskp; guard++) {
      if (!inv_detail::image(d, b).empty()) break;
      out.push_back(blk_lines(b));
      d = blk_next(b);
    }
    return out;
  }

  // The number of the block that holds line n (without moving the position).
  static int block_of(int n) {
    uint8_t b[BLOCK_SIZE];
    int start = 1;
    for (int d = head, guard = 0; d != -1 && guard <= max_diskp; guard++) {
      if (!inv_detail::image(d, b).empty()) break;
      if (n < start + blk_lines(b) || blk_next(b) == -1) return d;
      start += blk_lines(b);
      d = blk_next(b);
    }
    return -1;
  }
};

}  // namespace quen::test
