// Text output: the display of tabs and control characters, clipping at the
// right edge, the column table, line ends and the printer.
#include <gtest/gtest.h>

#include <string>

#include "editor/editor.h"
#include "tests/screen/fixture.h"

namespace quen::test {
namespace {

using OutputTest = ScreenTest;

struct CharCase {
  int c;
  const char* shown;
};

TEST_F(OutputTest, ControlCharactersShowAsCaretAndLetter) {
  // A code below 32 shows as a caret and the character 64 places higher: 27 + 64 = 91 is '[', so
  // 27 shows as "^[". The printable codes here show as themselves in one column.
  const CharCase cases[] = {
      {1, "^A"}, {0, "^@"}, {27, "^["}, {31, "^_"}, {26, "^Z"}, {'a', "a"}, {' ', " "}, {'~', "~"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.c);
    vgoto(10, 3);
    vclreol();
    outch(k.c, 0);
    int w = static_cast<int>(std::strlen(k.shown));
    EXPECT_EQ(chwidth(k.c, 0), w);
    // One cell past the text is compared as well, so a stray extra character would fail the test.
    EXPECT_EQ(cells(3, 10, w + 1), std::string(k.shown) + " ");
    EXPECT_EQ(scrcol, 10 + w);
  }
}

struct TabCase {
  int size;
  const char* text;
  int start;
  const char* shown;  // from the start column
};

TEST_F(OutputTest, TabsExpandToStopsCountedFromTheTextStart) {
  // With size 4, "abc\t\tz" puts abc in columns 0..2, the first tab runs to 4 and the second to 8,
  // so z stands at column 8 after five blanks. A tab already on a stop, as in "abcd\te", moves on
  // a whole size.
  const TabCase cases[] = {
      {8, "\tx", 0, "        x"},
      {4, "\tx", 0, "    x"},
      {1, "\tx", 0, " x"},
      {8, "ab\tc", 0, "ab      c"},
      {4, "abcd\te", 0, "abcd    e"},
      {4, "abc\t\tz", 0, "abc     z"},
      {1, "a\t\tb", 0, "a  b"},
      // Stops are relative to the text, not to screen column 0.
      {8, "\tx", 5, "        x"},
      // A control character takes two columns towards the next stop.
      {8, "\x01\tx", 0, "^A      x"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.text) + " size " + std::to_string(k.size));
    settab(k.size);
    vgoto(0, 2);
    vclrline();
    vgoto(k.start, 2);
    // The second argument is the screen column where the text begins, and tab stops count from
    // there. With start 5 and size 8 the x lands at column 13; counting from the screen's edge
    // would put it at 8.
    outstr(k.text, k.start);
    std::string shown = k.shown;
    EXPECT_EQ(cells(2, k.start, static_cast<int>(shown.size()) + 1), shown + " ");
    EXPECT_EQ(scrcol, k.start + static_cast<int>(shown.size()));
  }
}

TEST_F(OutputTest, SettabKeepsTheSizeAtLeastOne) {
  // Zero and negative sizes become 1, where a tab is a single blank.
  const int cases[][2] = {{8, 8}, {4, 4}, {1, 1}, {0, 1}, {-5, 1}};
  for (const auto& k : cases) {
    settab(k[0]);
    EXPECT_EQ(tabsize, k[1]) << k[0];
  }
}

TEST_F(OutputTest, OutstrStopsAtNewlineAndTerminator) {
  vgoto(0, 4);
  // The newline only ends the output: "cd" is not drawn and the cursor stays after "ab". Moving to
  // a new line is left to outnl.
  outstr("ab\ncd", 0);
  EXPECT_EQ(cells(4, 0, 4), "ab  ");
  EXPECT_EQ(scrcol, 2);
}

struct ClipCase {
  const char* what;
  const char* text;
  int start;
  const char* shown;  // from the start column up to 79 inclusive
};

TEST_F(OutputTest, OutstrNeverWritesColumn79) {
  // Nine characters from column 70 end at 78, so a tenth is dropped. A control character needs
  // both its columns: after eight characters it would take 78 and 79, so not even its caret
  // appears. After the tab that does not fit, the c is not drawn either.
  const ClipCase cases[] = {
      {"ends at column 78: shown whole", "123456789", 70, "123456789Z"},
      {"would end at column 79: last character cut", "1234567890", 70, "123456789Z"},
      {"control character straddling the edge: not shown", "abcdefgh\x01", 70, "abcdefgh Z"},
      {"control character ending at column 78", "abcdefg\x01", 70, "abcdefg^AZ"},
      {"tab crossing the edge: not shown", "ab\tc", 76, "ab Z"},
      {"long text", "abcdefghijklmnopqrstuvwxyz", 60, "abcdefghijklmnopqrsZ"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Column 79 holds a mark that text output must leave alone.
    vgoto(0, 5);
    vclrline();
    vgoto(79, 5);
    vputc('Z');
    vgoto(k.start, 5);
    outstr(k.text, k.start);
    EXPECT_EQ(cells(5, k.start, SCREEN_COLS - k.start), k.shown);
  }
}

TEST_F(OutputTest, ColmapGivesTheColumnOfEachCharacter) {
  settab(4);
  const char text[] = "\tab\x01\tc";
  colmap(text, 0, 6);
  // Entry i is the column where character i starts, and the last entry is the column after the
  // text. The first tab moves 0 to 4, a and b take one column each, \x01 takes 6 and 7, and the
  // second tab moves 8 to 12.
  const int expected[] = {0, 4, 5, 6, 8, 12, 13};
  for (int i = 0; i <= 6; i++) EXPECT_EQ(edcols[i], expected[i]) << i;

  // From a later index the entries before it are taken as they are.
  edcols[3] = 10;
  // Starting from the planted 10, the control character leads to 12, the tab to 16 and the c to
  // 17. Entry 1 keeps its 4 from the first call.
  colmap(text, 3, 6);
  EXPECT_EQ(edcols[4], 12);
  EXPECT_EQ(edcols[5], 16);
  EXPECT_EQ(edcols[6], 17);
  EXPECT_EQ(edcols[1], 4);
}

TEST_F(OutputTest, ColumnTableDoesNotWrapWithHugeTabs) {
  settab(30000);
  std::string tabs(200, '\t');
  colmap(tabs.c_str(), 0, 200);
  // Unlimited, 200 tabs of 30000 would reach column 6,000,000, more than 16 bits hold. The test
  // asks only that no entry is below the one before it, so a table that levels off passes too.
  for (int i = 1; i <= 200; i++) ASSERT_GE(edcols[i], edcols[i - 1]) << i;
  fill_screen();
  vgoto(0, 6);
  h.reset_counts();
  outcols(tabs.c_str(), 5, 200);
  EXPECT_EQ(h.cells_written(), 0);
}

TEST_F(OutputTest, OutcolsRedrawsFromTheFirstIndexAndClearsTheRest) {
  fill_screen();
  const char text[] = "ab\tcd";
  colmap(text, 0, 5);
  vgoto(0, 7);
  outcols(text, 0, 5);
  EXPECT_EQ(h.row(7), layout({{0, "ab      cd"}}));

  // Only from character 3 on: the columns before it stay as they are.
  fill_screen();
  vgoto(0, 7);
  // The drawing starts at the column of character 3, which is 8 because of the tab, although the
  // cursor was put at column 0. The 'h' cells are what fill_screen left on row 7.
  outcols(text, 3, 5);
  EXPECT_EQ(h.row(7), std::string(8, 'h') + "cd" + std::string(70, ' '));
  EXPECT_EQ(scrrow, 7);
}

TEST_F(OutputTest, OutcolsClipsAtTheRightEdge) {
  // 100 characters: columns 0..78 drawn, column 79 only blanked.
  std::string text(100, 'x');
  text[78] = 'y';
  text[79] = 'z';
  colmap(text.c_str(), 0, 100);
  fill_screen();
  vgoto(0, 8);
  outcols(text.c_str(), 0, 100);
  // The y is character 78, the last one with room. The z is not drawn, but column 79 loses its old
  // 'i' to the clearing of the rest.
  EXPECT_EQ(h.row(8), std::string(78, 'x') + "y ");

  // A control character straddling the edge is left out whole.
  std::string ctl(78, 'x');
  ctl += '\x02';
  colmap(ctl.c_str(), 0, 79);
  fill_screen();
  vgoto(0, 8);
  outcols(ctl.c_str(), 0, 79);
  EXPECT_EQ(h.row(8), std::string(78, 'x') + "  ");
}

TEST_F(OutputTest, OutcolsBeyondTheEdgeDoesNothingNotEvenClearing) {
  std::string text(90, 'x');
  colmap(text.c_str(), 0, 90);
  fill_screen();
  vgoto(0, 9);
  h.reset_counts();
  // Character 79 starts at column 79, already past the text's last column. Had the start been
  // further left, the rest of the row would have been cleared.
  outcols(text.c_str(), 79, 90);
  EXPECT_EQ(h.cells_written(), 0);
  EXPECT_EQ(h.row(9), std::string(80, 'j'));
}

TEST_F(OutputTest, OutnlScrollsTheTextAreaAndLeavesRowZero) {
  fill_screen();
  vgoto(30, 12);
  outnl();
  EXPECT_EQ(h.row(0), std::string(80, 'a'));
  // The whole area from row 1 moves up one row although the cursor was on row 12, so row r now
  // holds the letter of row r + 1. Row 23 ends in a blank because fill_screen skips the
  // bottom-right cell.
  for (int r = 1; r < 23; r++) EXPECT_EQ(h.row(r), std::string(80, 'a' + r + 1)) << r;
  EXPECT_EQ(h.row(23), std::string(79, 'y') + " ");
  EXPECT_EQ(h.row(24), std::string(80, ' '));
  EXPECT_EQ(scrcol, 0);
  EXPECT_EQ(scrrow, 24);
  EXPECT_EQ(h.cursor_col(), 0);
  EXPECT_EQ(h.cursor_row(), 24);
}

TEST_F(OutputTest, PrinterTakesOutputAndShowsNothing) {
  outdev(1);
  EXPECT_EQ(toprinter, 1);
  EXPECT_EQ(outmax, 132);
  fill_screen();
  vgoto(4, 4);
  h.reset_counts();
  std::string wide(140, 'p');
  outstr(wide.c_str(), 0);
  outch('\x01', 0);
  outnl();
  EXPECT_EQ(h.cells_written(), 0);
  EXPECT_EQ(h.scrolls(), 0);
  // The recorded screen cursor stays at 4,4, so screen output can go on from there after printing.
  EXPECT_EQ(scrcol, 4);
  EXPECT_EQ(scrrow, 4);

  outdev(0);
  EXPECT_EQ(toprinter, 0);
  EXPECT_EQ(outmax, 79);
  // A number other than 0 and 1 also leaves output on the screen with its limit of 79.
  outdev(2);
  EXPECT_EQ(toprinter, 0);
  EXPECT_EQ(outmax, 79);
}

TEST_F(OutputTest, ScrinitHomesTheCursorAndResetsItsSettings) {
  // Both settings and the cursor are first moved off their start values, so that the reset can be
  // seen.
  lazyfill = 0;
  wrapon = 1;
  vgoto(40, 10);
  scrinit();
  EXPECT_EQ(lazyfill, 1);
  EXPECT_EQ(wrapon, 0);
  EXPECT_EQ(scrcol, 0);
  EXPECT_EQ(scrrow, 0);
  EXPECT_EQ(h.cursor_col(), 0);
  EXPECT_EQ(h.cursor_row(), 0);
}

}  // namespace
}  // namespace quen::test
