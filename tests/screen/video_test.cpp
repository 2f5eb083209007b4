// Video primitives over the headless screen.
#include <gtest/gtest.h>

#include <string>

#include "tests/screen/fixture.h"

namespace quen::test {
namespace {

using VideoTest = ScreenTest;

TEST_F(VideoTest, GotoAndPutcKeepTheRecordedCursor) {
  vgoto(5, 7);
  EXPECT_EQ(h.cursor_col(), 5);
  EXPECT_EQ(h.cursor_row(), 7);
  vputc('x');
  // The recorded column advances by one for each character: 5 + 2 = 7.
  vputc('y');
  EXPECT_EQ(scrcol, 7);
  EXPECT_EQ(scrrow, 7);
  EXPECT_EQ(cells(7, 5, 2), "xy");
}

TEST_F(VideoTest, ClearingLines) {
  fill_screen();
  vgoto(0, 3);
  vclrline();
  // vclrline spares the last column, while vclreol below clears through column 79, even when it
  // starts there.
  EXPECT_EQ(h.row(3), std::string(79, ' ') + "d");  // column 79 kept
  vgoto(70, 4);
  vclreol();
  EXPECT_EQ(h.row(4), std::string(70, 'e') + std::string(10, ' '));
  EXPECT_EQ(scrcol, 70);
  vgoto(79, 5);
  vclreol();
  EXPECT_EQ(h.row(5), std::string(79, 'f') + " ");
}

TEST_F(VideoTest, DeleteAndInsertLineFromTheCursorRow) {
  fill_screen();
  vgoto(0, 20);
  vdelline();
  EXPECT_EQ(h.row(19), std::string(80, 't'));
  // The rows below move up: row 21's 'v' arrives on row 20 and the bottom row becomes blank.
  EXPECT_EQ(h.row(20), std::string(80, 'v'));
  EXPECT_EQ(h.row(24), std::string(80, ' '));

  fill_screen();
  vgoto(0, 20);
  vinsline();
  EXPECT_EQ(h.row(19), std::string(80, 't'));
  EXPECT_EQ(h.row(20), std::string(80, ' '));
  EXPECT_EQ(h.row(21), std::string(80, 'u'));
  // The old bottom row is pushed off the screen and row 23's 'x' takes its place.
  EXPECT_EQ(h.row(24), std::string(80, 'x'));
}

TEST_F(VideoTest, ClearKeepsTheRecordedCursor) {
  fill_screen();
  // fill_screen moves the cursor through h directly, so the recorded position is set after it.
  // vclear does not home the cursor; a caller who wants that must use vgoto.
  vgoto(12, 9);
  vclear();
  for (int r = 0; r < SCREEN_ROWS; r++) EXPECT_EQ(h.row(r), std::string(80, ' ')) << r;
  EXPECT_EQ(scrcol, 12);
  EXPECT_EQ(scrrow, 9);
}

}  // namespace
}  // namespace quen::test
