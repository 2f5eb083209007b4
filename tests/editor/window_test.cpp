// The window: placement by edgo, the lazy fill, scrolling, and the pending
// rows following the screen when it scrolls before the fill is complete.
#include <functional>

#include "tests/editor/fixture.h"

namespace quen::test {
namespace {

TEST_F(EditorTest, EdgoPlacesTheLine) {
  struct Case {
    int lines;
    int16_t go;
    int16_t top, row, line;
  };
  const Case cases[] = {
      {1000, 500, 488, 13, 500},    // mid text: row 13
      {1000, 995, 978, 18, 995},    // near the end: last line on row 23
      {1000, 988, 976, 13, 988},    // 12 from the end still on row 13
      {1000, 989, 978, 12, 989},    // 11 from the end: the end decides
      {1000, 5, 1, 5, 5},           // the first lines on their own rows
      {1000, 2000, 978, 23, 1000},  // beyond the last line: the last line
      {10, 7, 1, 7, 7},             // a short text always from line 1
      {0, 1, 1, 1, 1},              // empty buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, edgo " << c.go);
    bufnew();
    add(numbered(c.lines));
    start(c.go);
    EXPECT_EQ(edtop, c.top);
    EXPECT_EQ(b_line, c.line);
    EXPECT_EQ(h.cursor_row(), c.row);
    EXPECT_EQ(h.cursor_col(), 0);
    EXPECT_EQ(window(), expected_window());
  }
}

TEST_F(EditorTest, EmptyBufferShowsTheMarkerOnRowTwo) {
  start(1);
  EXPECT_EQ(row(1), shown(""));
  EXPECT_EQ(row(2), shown(EOF_MARK));
  for (int r = 3; r <= 24; r++) EXPECT_EQ(row(r), shown("")) << r;
}

TEST_F(EditorTest, EdgoWithinTheWindowRedrawsNothing) {
  add(numbered(1000));
  start(500);
  h.reset_counts();
  edgo(495, 3);
  EXPECT_EQ(h.cells_written(), 0);
  EXPECT_EQ(h.scrolls(), 0);
  EXPECT_EQ(edtop, 488);
  EXPECT_EQ(h.cursor_row(), 8);
  EXPECT_EQ(h.cursor_col(), 3);
  EXPECT_EQ(edpos, 3);
}

TEST_F(EditorTest, EdgoIndexOutsideTheLineStaysOnIt) {
  add({"short", std::string(120, 'x')});
  start(1);
  edgo(1, 50);
  EXPECT_EQ(edpos, 5);
  EXPECT_EQ(h.cursor_col(), 5);
  edgo(2, 100);  // past the window's edge: the row scrolls sideways to it
  EXPECT_EQ(edpos, 100);
  EXPECT_EQ(scrcol, 100);
  EXPECT_EQ(h.cursor_col(), 40);
}

TEST_F(EditorTest, FillDrawsOneRowPerPollInOrder) {
  const std::vector<std::string> text = numbered(1000);
  add(text);
  start(1);
  std::vector<std::string> before = window();
  bufgo(500);
  edclr();
  edgo(500, 0);
  EXPECT_EQ(row(1), shown(text[487]));
  for (int r = 2; r <= 24; r++) EXPECT_EQ(row(r), before[r - 1]) << "row " << r << " early";
  EXPECT_EQ(pendcount, 23);
  for (int r = 2; r <= 24; r++) {
    h.reset_counts();
    edfill(pendline, pendrow, pendcount);  // what the key wait does per poll
    EXPECT_EQ(row(r), shown(text[486 + r])) << r;
    if (r < 24) {
      EXPECT_EQ(row(r + 1), before[r]) << "row " << r + 1 << " early";
    }
    EXPECT_EQ(h.cells_written(), SCREEN_COLS);
    EXPECT_EQ(pendcount, 24 - r);
    // The cursor and the current line stay where they were.
    EXPECT_EQ(h.cursor_row(), 13);
    EXPECT_EQ(b_line, 500);
  }
  EXPECT_EQ(window(), expected_window());
}

TEST_F(EditorTest, KeyWaitYieldsToATypedKeyDuringTheFill) {
  add(numbered(1000));
  start(1);
  edclr();
  edgo(500, 0);
  h.push_text("x");
  h.reset_counts();
  EXPECT_EQ(syscin(), 'x');
  EXPECT_EQ(h.cells_written(), 0);
  EXPECT_EQ(pendcount, 23);
  // With no key waiting the key wait draws the rest before it sleeps.
  h.on_starve = [this] { h.push_text("y"); };
  EXPECT_EQ(syscin(), 'y');
  EXPECT_EQ(pendcount, 0);
  EXPECT_EQ(window(), expected_window());
}

TEST_F(EditorTest, DownAtRowTwentyFourScrollsOneRow) {
  const std::vector<std::string> text = numbered(1000);
  add(text);
  start(1);
  for (int i = 1; i < 24; i++) eddn();
  ASSERT_EQ(h.cursor_row(), 24);
  h.reset_counts();
  eddn();
  EXPECT_EQ(h.scrolls(), 1);
  EXPECT_EQ(h.cells_written(), SCREEN_COLS);
  EXPECT_EQ(edtop, 2);
  EXPECT_EQ(b_line, 25);
  EXPECT_EQ(h.cursor_row(), 24);
  EXPECT_EQ(window(), expected_window());
  std::printf("[ figures  ] Down at row 24: %ld cells, %ld scroll\n", h.cells_written(),
              h.scrolls());
}

TEST_F(EditorTest, DownOnTheLastLineAtRowTwentyFourShowsTheMarker) {
  add(numbered(30));
  start(1);
  for (int i = 0; i < 29; i++) eddn();
  ASSERT_EQ(b_line, 30);
  ASSERT_EQ(h.cursor_row(), 24);
  ASSERT_EQ(edtop, 7);
  edright();
  edright();
  h.reset_counts();
  eddn();
  EXPECT_EQ(h.scrolls(), 1);
  EXPECT_EQ(b_line, 30);
  EXPECT_EQ(edtop, 8);
  EXPECT_EQ(h.cursor_row(), 23);
  EXPECT_EQ(row(24), shown(EOF_MARK));
  // The cursor stays on the character it was on.
  EXPECT_EQ(edpos, 2);
  EXPECT_EQ(h.cursor_col(), 2);
  EXPECT_EQ(window(), expected_window());
  h.reset_counts();
  eddn();  // nowhere further to go
  EXPECT_EQ(h.cells_written(), 0);
  EXPECT_EQ(h.cursor_row(), 23);
}

TEST_F(EditorTest, UpAtRowOneScrollsDown) {
  add(numbered(1000));
  start(500);
  for (int i = 0; i < 12; i++) edup();
  ASSERT_EQ(h.cursor_row(), 1);
  h.reset_counts();
  edup();
  EXPECT_EQ(h.scrolls(), 1);
  EXPECT_EQ(h.cells_written(), SCREEN_COLS);
  EXPECT_EQ(edtop, 487);
  EXPECT_EQ(h.cursor_row(), 1);
  EXPECT_EQ(window(), expected_window());
}

TEST_F(EditorTest, PageDownFigures) {
  add(numbered(1000));
  start(1);
  h.reset_counts();
  edgo(500, 0);
  const long first = h.cells_written();
  edfinish();
  EXPECT_EQ(first, SCREEN_COLS);
  EXPECT_EQ(h.cells_written(), 24 * SCREEN_COLS);
  EXPECT_EQ(h.scrolls(), 0);
  std::printf("[ figures  ] edgo to a far line: %ld cells at once, %ld with the fill complete\n",
              first, h.cells_written());
}

// Operations that scroll or open and close rows, done before the fill of
// the whole window is complete: once it is, the screen must be what a fresh
// redraw of the same state shows.
TEST_F(EditorTest, PendingRowsFollowTheScreen) {
  struct Case {
    const char* name;
    int16_t go;
    std::function<void()> ops;
  };
  auto times = [](int n, void (*op)()) {
    return [n, op] {
      for (int i = 0; i < n; i++) op();
    };
  };
  const Case cases[] = {
      {"down past row 24", 500, times(14, eddn)},
      {"up past row 1", 500, times(14, edup)},
      {"open below", 500, [] { ednewdn(); }},
      {"open above", 500, [] { ednewup(); }},
      {"open below at row 24", 500,
       [] {
         for (int i = 0; i < 11; i++) eddn();
         ednewdn();
       }},
      {"split", 500,
       [] {
         edright();
         edright();
         edsplit();
       }},
      {"delete the line", 500, [] { edzap(); }},
      {"join", 500, [] { edjoin(); }},
      {"join at row 1", 500,
       [] {
         for (int i = 0; i < 12; i++) edup();
         edjoin();
       }},
      {"delete the last line at row 1", 1000,
       [] {
         for (int i = 0; i < 22; i++) edup();
         edup();  // scrolls: the last line's neighbours are pending still
         edgo(1000, 0);
         edzap();
       }},
      {"typed on the cursor's row", 500,
       [] {
         edins('x');
         edins('y');
       }},
      {"typed then scrolled", 500,
       [] {
         edins('x');
         for (int i = 0; i < 14; i++) eddn();
         edins('z');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bufnew();
    add(numbered(1000));
    start(1);
    edclr();
    edgo(c.go, 0);
    ASSERT_GT(pendcount, 0);
    c.ops();
    edfinish();
    const std::vector<std::string> now = window();
    EXPECT_EQ(now, expected_window());
    EXPECT_EQ(now, redrawn());
  }
}

TEST_F(EditorTest, TypingRedrawsFromTheCharacterBeforeTheCursor) {
  add(numbered(1000));
  start(500);
  edend();
  h.reset_counts();
  edins('x');
  EXPECT_EQ(h.scrolls(), 0);
  // The new character and the blanks after it: the rest of one row.
  EXPECT_EQ(h.cells_written(), SCREEN_COLS - 40);
  std::printf("[ figures  ] typing at the end of a 40-character line: %ld cells\n",
              h.cells_written());
  edbegin();
  h.reset_counts();
  edins('y');
  EXPECT_EQ(h.cells_written(), SCREEN_COLS);
  std::printf("[ figures  ] typing at the start of that line: %ld cells\n", h.cells_written());
  EXPECT_EQ(row(13), shown("y" + numbered(500)[499] + "x"));
}

}  // namespace
}  // namespace quen::test
