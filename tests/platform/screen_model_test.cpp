// The screen model (Grid) and the headless platform built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/support.h"

namespace quen {
namespace {

// Needs a text of at most SCREEN_COLS characters: for a longer one the unsigned subtraction wraps
// to a huge count. padded("") is a whole blank row.
std::string padded(const std::string& s) { return s + std::string(SCREEN_COLS - s.size(), ' '); }

// Each row r starts with the letter 'A' + r, so a moved row shows where it came from.
void label_rows(Headless& h) {
  // Rows 0 to 24 get 'A' to 'Y'. One letter at column 0 never reaches the right margin, so
  // labelling itself does not scroll.
  for (int r = 0; r < SCREEN_ROWS; r++) {
    h.set_cursor(0, r);
    h.put_char('A' + r);
  }
  // The 25 letters must not show up in the counts that a test checks afterwards.
  h.reset_counts();
}

char first(const Headless& h, int r) { return h.row(r)[0]; }

TEST(Grid, TeletypeAdvancesWrapsAndScrollsAtTheBottomRight) {
  Headless h;
  h.set_cursor(78, 3);
  h.put_char('x');
  EXPECT_EQ(h.cursor_col(), 79);
  h.put_char('y');  // column 79: on to the next row
  EXPECT_EQ(h.cursor_col(), 0);
  EXPECT_EQ(h.cursor_row(), 4);
  EXPECT_EQ(h.row(3).substr(78), "xy");
  EXPECT_EQ(h.scrolls(), 0);

  h.set_cursor(0, 0);
  h.put_char('T');
  h.set_cursor(79, 24);
  h.put_char('z');  // bottom-right: the whole screen scrolls, row 0 included
  EXPECT_EQ(h.cursor_col(), 0);
  EXPECT_EQ(h.cursor_row(), 24);
  EXPECT_EQ(h.scrolls(), 1);
  // 'z' was written on row 24 and moved up with the scroll that its own writing caused.
  EXPECT_EQ(h.row(23)[79], 'z');
  EXPECT_EQ(h.row(24), padded(""));
  EXPECT_EQ(h.row(0), padded(""));  // 'T' scrolled off
}

TEST(Grid, CursorIsClampedOntoTheScreen) {
  Headless h;
  const struct {
    // Column and row are clamped independently: 200,3 becomes 79,3 and 5,-7 becomes 5,0.
    int col, row, want_col, want_row;
  } cases[] = {{-1, -1, 0, 0}, {80, 25, 79, 24}, {200, 3, 79, 3}, {5, -7, 5, 0}, {40, 12, 40, 12}};
  for (const auto& c : cases) {
    h.set_cursor(c.col, c.row);
    EXPECT_EQ(h.cursor_col(), c.want_col) << c.col << "," << c.row;
    EXPECT_EQ(h.cursor_row(), c.want_row) << c.col << "," << c.row;
    h.put_char('#');  // never out of bounds
  }
}

// The band runs from top to row 24. With top 7, row 7 takes 'I' from row 8 and row 23 takes 'Y';
// with top 24 the band is a single row, which is just blanked.
TEST(Grid, ScrollUpMovesOnlyTheBandAndBlanksRow24) {
  for (int top : {0, 1, 7, 23, 24}) {
    Headless h;
    label_rows(h);
    h.set_cursor(3, 9);
    h.scroll_up(top);
    for (int r = 0; r < top; r++) EXPECT_EQ(first(h, r), 'A' + r) << "top " << top;
    for (int r = top; r < 24; r++) EXPECT_EQ(first(h, r), 'A' + r + 1) << "top " << top;
    EXPECT_EQ(h.row(24), padded("")) << "top " << top;
    EXPECT_EQ(h.cursor_col(), 3);
    EXPECT_EQ(h.cursor_row(), 9);
    EXPECT_EQ(h.scrolls(), 1);
    // The row blanked by a scroll does not count as written cells; a scroll shows in scrolls()
    // alone.
    EXPECT_EQ(h.cells_written(), 0);
  }
}

// With top 12, row 12 becomes blank, row 13 holds 'M' and row 24 holds 'X'; the 'Y' is lost.
TEST(Grid, ScrollDownBlanksTheTopRowAndLosesRow24) {
  for (int top : {0, 1, 12, 24}) {
    Headless h;
    label_rows(h);
    h.scroll_down(top);
    for (int r = 0; r < top; r++) EXPECT_EQ(first(h, r), 'A' + r) << "top " << top;
    EXPECT_EQ(h.row(top), padded("")) << "top " << top;
    for (int r = top + 1; r < SCREEN_ROWS; r++)
      EXPECT_EQ(first(h, r), 'A' + r - 1) << "top " << top;
  }
}

// 25 is the first value past the last row. Such a top must do nothing, neither be clamped to row
// 24 nor move rows.
TEST(Grid, ScrollWithABadTopLeavesTheScreenSound) {
  Headless h;
  label_rows(h);
  h.scroll_up(25);
  h.scroll_down(99);
  for (int r = 0; r < SCREEN_ROWS; r++) EXPECT_EQ(first(h, r), 'A' + r);
}

TEST(Grid, BlankClipsAtTheRowsEndAndKeepsTheCursor) {
  const struct {
    int col, row, n;
    // The expected count is what remains after clipping: from column 78, 80 - 78 = 2 cells; from
    // column 80 none; for a zero or negative n also none.
    long cells;
    std::string row_text;  // of row 2, which starts full of 'x'
  } cases[] = {
      {0, 2, 3, 3, "   " + std::string(77, 'x')},
      {78, 2, 10, 2, std::string(78, 'x') + "  "},  // 79 cells asked, 2 on the row
      {5, 2, 0, 0, std::string(80, 'x')},
      {5, 2, -4, 0, std::string(80, 'x')},
      {80, 2, 5, 0, std::string(80, 'x')},
      {0, 25, 5, 0, std::string(80, 'x')},  // another row: off the screen
  };
  for (const auto& c : cases) {
    Headless h;
    h.set_cursor(0, 2);
    // The 80th 'x' wraps the cursor to row 3 without a scroll, so row 2 stays full.
    for (int i = 0; i < SCREEN_COLS; i++) h.put_char('x');
    // The cursor is parked away from the blanked cells, so that a blank which moved it would be
    // noticed.
    h.set_cursor(10, 20);
    h.reset_counts();
    h.blank(c.col, c.row, c.n);
    EXPECT_EQ(h.row(2), c.row_text) << c.col << " " << c.n;
    EXPECT_EQ(h.cells_written(), c.cells) << c.col << " " << c.n;
    EXPECT_EQ(h.chars_written(), 0);
    EXPECT_EQ(h.cursor_col(), 10);
    EXPECT_EQ(h.cursor_row(), 20);
  }
}

TEST(Grid, ClearBlanksEverythingAndHomesTheCursor) {
  Headless h;
  label_rows(h);
  h.set_cursor(30, 20);
  h.clear();
  for (int r = 0; r < SCREEN_ROWS; r++) EXPECT_EQ(h.row(r), padded(""));
  EXPECT_EQ(h.cursor_col(), 0);
  EXPECT_EQ(h.cursor_row(), 0);
  EXPECT_EQ(h.clears(), 1);
  h.reset_counts();
  EXPECT_EQ(h.clears(), 0);
}

TEST(Console, WritesAtTheCursorAndNewlineGoesToColumn0OfTheNextRow) {
  Headless h;
  h.set_cursor(10, 5);
  // After "ab" the newline leads to row 6, column 0. "cd" is written, the return goes back to
  // column 0 and '!' replaces 'c'. The tab then blanks columns 1 to 7, 'X' lands in column 8 and
  // the cursor ends at 9.
  const std::string out = "ab\ncd\r!\tX";
  h.console_write(out.data(), out.size());
  EXPECT_EQ(h.row(5), padded(std::string(10, ' ') + "ab"));
  EXPECT_EQ(h.row(6), padded("!       X"));  // the tab writes blanks over "d"
  EXPECT_EQ(h.cursor_col(), 9);
  EXPECT_EQ(h.cursor_row(), 6);
  // The log keeps the bytes as they were passed in, control characters included.
  EXPECT_EQ(h.console_output(), out);
  EXPECT_EQ(h.scrolls(), 0);
}

TEST(Console, PastRow24TheWholeScreenScrollsRow0Included) {
  Headless h;
  label_rows(h);
  h.set_cursor(0, 24);
  // Each newline on row 24 scrolls once, so "one" ends two rows up and "two" one row up.
  const std::string out = "one\ntwo\n";
  h.console_write(out.data(), out.size());
  EXPECT_EQ(h.scrolls(), 2);
  EXPECT_EQ(first(h, 0), 'C');  // rows A and B are gone
  EXPECT_EQ(first(h, 21), 'X');
  EXPECT_EQ(h.row(22), padded("one"));  // written over row Y
  EXPECT_EQ(h.row(23), padded("two"));
  EXPECT_EQ(h.row(24), padded(""));
  EXPECT_EQ(h.cursor_row(), 24);
  EXPECT_EQ(h.cursor_col(), 0);
}

TEST(Console, ALongLineWrapsAndScrollsLikeTheTeletype) {
  Headless h;
  h.set_cursor(0, 24);
  // 85 characters are one full row and five more: the 80th wraps at the bottom right and scrolls
  // the full row up to 23.
  std::string out(85, 'w');
  h.console_write(out.data(), out.size());
  EXPECT_EQ(h.row(23), std::string(80, 'w'));
  EXPECT_EQ(h.row(24), padded("wwwww"));
  EXPECT_EQ(h.scrolls(), 1);
}

TEST(Headless, CountsTellHowMuchWasDrawn) {
  Headless h;
  h.set_cursor(0, 1);
  for (char c : std::string("hello")) h.put_char(c);
  h.blank(5, 1, 10);
  h.scroll_up(1);
  h.scroll_down(3);
  EXPECT_EQ(h.chars_written(), 5);
  // 5 characters plus 10 blanked cells; chars_written counts just the 5.
  EXPECT_EQ(h.cells_written(), 15);
  EXPECT_EQ(h.scrolls(), 2);
  h.reset_counts();
  EXPECT_EQ(h.cells_written() + h.chars_written() + h.scrolls(), 0);
}

TEST(Headless, KeysComeInOrderAndPeekDoesNotRemove) {
  Headless h;
  EXPECT_EQ(h.key_peek(), -1);
  h.key_remove();  // nothing to remove: no effect
  h.push_key(0x4800);
  h.push_text("ab");
  // 0 is a key like the others and only a negative peek means an empty queue, which is why the
  // loop below tests for >= 0.
  h.push_keys({0x011B, 0});
  EXPECT_EQ(h.pending_keys(), 5);
  std::vector<int> got;
  while (h.key_peek() >= 0) {
    EXPECT_EQ(h.key_peek(), h.key_peek());
    got.push_back(h.key_peek());
    h.key_remove();
  }
  EXPECT_EQ(got, (std::vector<int>{0x4800, 'a', 'b', 0x011B, 0}));
  EXPECT_EQ(h.pending_keys(), 0);
  h.push_text("\xe9");  // a high byte is delivered as it is, not sign-extended
  // Sign-extended, the byte would be -23 and the queue would look empty.
  EXPECT_EQ(h.key_peek(), 0xE9);
}

TEST(Headless, KeyWaitAsksTheTestWhenTheQueueIsEmpty) {
  Headless h;
  EXPECT_THROW(h.key_wait(), HeadlessStarved);
  int asked = 0;
  // Pushes a key on the first call only. When the callback leaves the queue empty, key_wait throws
  // instead of blocking the test for ever.
  h.on_starve = [&] {
    if (++asked == 1) h.push_key('k');
  };
  EXPECT_EQ(h.key_wait(), 0);
  EXPECT_EQ(h.key_peek(), 'k');
  EXPECT_EQ(h.key_wait(), 0);  // a key waits: the test is not asked
  EXPECT_EQ(asked, 1);
  h.key_remove();
  EXPECT_THROW(h.key_wait(), HeadlessStarved);  // asked, pushed nothing
  EXPECT_EQ(asked, 2);
}

TEST(Headless, KeyWaitReportsEndOfInputAndHangUp) {
  Headless h;
  h.push_key('a');
  h.end_input();
  EXPECT_EQ(h.key_wait(), 0);  // queued keys still come first
  h.key_remove();
  EXPECT_EQ(h.key_wait(), -1);

  Headless g;  // a new screen forgets an earlier hang-up
  EXPECT_EQ(plat_hangup, 0);
  g.push_key('a');
  // Unlike the end of input, a hang-up goes ahead of queued keys: 'a' is still waiting, yet the
  // wait gives -1.
  plat_hangup = 1;
  EXPECT_EQ(g.key_wait(), -1);
  // The flag is global and would outlast this test, ending the key waits of later ones.
  plat_hangup = 0;
}

TEST(Headless, ExitProgramThrowsTheStatus) {
  // Leaving by an exception lets the test process go on and read the status, where a real exit
  // would end the whole run.
  Headless h;
  try {
    h.exit_program(3);
    FAIL() << "exit_program returned";
  } catch (const HeadlessExit& e) {
    EXPECT_EQ(e.status, 3);
  }
}

TEST(Headless, ThePlatformInUse) {
  Headless h;
  set_platform(&h);
  EXPECT_EQ(&plat(), &h);
  // h lives on this test's stack, so the global pointer to it has to be dropped before the test
  // returns.
  set_platform(nullptr);
  EXPECT_NE(&plat(), &h);  // a fallback screen, never a null one
  plat().put_char('x');
}

}  // namespace
}  // namespace quen
