// A disk error while the window's pending rows are drawn.
#include <gtest/gtest.h>

#include "editor/editor.h"
#include "screen/screen.h"
#include "tests/fuzz_regress/fixture.h"

namespace quen::test {

// Found by fuzz_command (mended since: such key waits draw no rows): the key wait draws a pending
// row (edfill -> edshowln -> bufgo -> buf_gofw -> swap_in) and the read of the next block fails.
// buf_gofw has already moved b_line to line 21 while b_slot is still block 0; disk_error's message
// (error -> syscin) then waits for its key by drawing the pending rows again, and bufgetln takes
// line 21 from block 0, past its line table, where an earlier load left its bytes: a copy from
// outside the slot (heap-buffer-overflow in sysmove). The error must reach
// the recovery point with the buffer whole.
TEST_F(FuzzRegress, ReadFailsWhileWindowFills) {
  std::string text;
  for (int i = 1; i <= 400; i++) {
    if (i % 17 == 0)
      text += "\n";
    else if (i % 29 == 0)
      text += std::string(300, static_cast<char>('a' + i % 26)) + "\n";
    else
      text += "line " + std::to_string(i) + " the quick\tbrown fox jumps over the lazy dog\n";
  }
  // An earlier load leaves its bytes in the loader's block image; the free
  // part of block 0 then holds them instead of zeros.
  write_file_bytes("before.txt", std::string(900, 'x') + "\n" + std::string(900, 'x') + "\n");
  read_file("before.txt");
  write_file_bytes("in.txt", text);
  read_file("in.txt");
  // The rest of the start, over the text loaded.
  start_up({.buffer = false, .banner = false});
  edgo(1, 0);
  ASSERT_GT(pendcount, 0) << "the window should still have rows to draw";
  sys_fail_nth(SysOp::read, 1);
  const bool jumped = disk_error_in([] { (void)syscin(); });
  sys_fault_reset();
  EXPECT_TRUE(jumped);
  EXPECT_EQ(violation(), "");
  EXPECT_EQ(lines().size(), 400u);
}

}  // namespace quen::test
