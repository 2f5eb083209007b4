// Line editing and cursor motion: tables of a text, a place to start, the
// operations, and the lines, screen row and cursor that must result.
#include <functional>

#include "tests/editor/fixture.h"

namespace quen::test {
namespace {

// Runs the screen editor's operations against tables of cases and checks the outcome in three
// places: the cursor, the rows on the headless screen and the lines in the buffer. Each table
// hands its rows to EditTable::run, which loads the text, places the cursor, performs the
// operation and compares. The screen is compared while the edit line may still hold unsaved
// typing; only then is that line written back and the buffer read. The last two tests use the
// plain fixture, because they check how the window moves over a longer text.
void type(const char* s) {
  for (; *s != '\0'; s++) edins(*s);
}
void times(int n, void (*op)()) {
  for (int i = 0; i < n; i++) op();
}

// Rows are brace-initialised by position, so adding or reordering a field means changing the
// tables too.
struct Case {
  const char* name;
  std::vector<std::string> text;
  // line counts from 1 and index from 0. The index counts characters, not columns: in "a\tb" index
  // 2 is the b, which shows at column 8.
  int16_t line, index;  // where the cursor starts
  int16_t wrap;
  // A std::function rather than a plain pointer, because one Motion row captures this to read the
  // cursor halfway through.
  std::function<void()> ops;
  std::vector<std::string> expect;  // the buffer after the edit line is written back
  int row, col;                     // the cursor (screen row, column)
};

// SetUp runs once for a whole table, not once for a row, so run itself must reset what one row
// could leave to the next.
class EditTable : public EditorTest {
 protected:
  void run(const Case& c) {
    SCOPED_TRACE(c.name);
    bufnew();
    add(c.text);
    // Set for every row, since the setting would otherwise outlive a row that turns wrapping on.
    wrapon = c.wrap;
    start(1);
    edgo(c.line, c.index);
    c.ops();
    // Drawing is completed first, because window() merely copies the rows as they stand.
    edfinish();
    EXPECT_EQ(h.cursor_row(), c.row);
    EXPECT_EQ(h.cursor_col(), c.col);
    // The window shows what the buffer and the edit line hold.
    EXPECT_EQ(window(), expected_window());
    // lines() reads the buffer alone, so text still held in the edit line would be missing without
    // this.
    edrepl();
    EXPECT_EQ(lines(), c.expect);
  }
};

// Fills columns 0 to 78, which leaves a cursor at its end on column 79, the last one.
const std::string A79(79, 'a');
// These lie on both sides of the edit line's 200 characters: 150 + 50 just fits, 150 + 60 does
// not.
const std::string L150(150, 'p'), L60(60, 'q'), L50(50, 'r');

TEST_F(EditTable, Typing) {
  const Case cases[] = {
      {"insert in the middle", {"abcdef"}, 1, 3, 0, [] { type("XY"); }, {"abcXYdef"}, 1, 5},
      {"insert at the end", {"abc"}, 1, 3, 0, [] { type("de"); }, {"abcde"}, 1, 5},
      {"at column 79 refused", {A79}, 1, 79, 0, [] { EXPECT_EQ(edins('x'), 0); }, {A79}, 1, 79},
      {"before the cursor, the tail may pass column 79",
       {A79},
       1,
       10,
       0,
       [] { edins('x'); },
       {std::string(10, 'a') + "x" + std::string(69, 'a')},
       1,
       11},
      {"the edit line is full",
       {std::string(200, 'z')},
       1,
       0,
       0,
       [] { EXPECT_EQ(edins('x'), 0); },
       {std::string(200, 'z')},
       1,
       0},
      {"wrap moves the last word",
       {std::string(70, 'a') + " bbbbbbbb"},
       1,
       79,
       1,
       [] {
         EXPECT_EQ(edins('c'), 1);
         type("d");
       },
       {std::string(70, 'a') + " ", "bbbbbbbbcd"},
       2,
       10},
      {"wrap without a blank refused",
       {A79},
       1,
       79,
       1,
       [] { EXPECT_EQ(edins('x'), 0); },
       {A79},
       1,
       79},
      {"wrap on a blank opens an empty line",
       {A79},
       1,
       79,
       1,
       [] { EXPECT_EQ(edins(' '), 1); },
       {A79 + " ", ""},
       2,
       0},
      {"beyond a shorter line pads with blanks",
       {"a longer line", "ab"},
       1,
       10,
       0,
       [] {
         // The cursor keeps column 10 on a line of 2 characters, so typing first adds 8 blanks for
         // columns 2 to 9.
         eddn();
         type("x");
       },
       {"a longer line", "ab        x"},
       2,
       11},
      {"typing at the end of an empty buffer", {}, 1, 0, 0, [] { type("new"); }, {"new"}, 1, 3},
  };
  for (const Case& c : cases) run(c);
}

// Overtyping replaces one character whatever its width: the tab covers columns 1 to 7, so b moves
// from column 8 to 2.
TEST_F(EditTable, Overtype) {
  const Case cases[] = {
      {"a tab overtyped shortens the row", {"a\tb"}, 1, 1, 0, [] { edchng('X'); }, {"aXb"}, 1, 2},
      {"at the end it inserts", {"ab"}, 1, 2, 0, [] { edchng('c'); }, {"abc"}, 1, 3},
      {"the last column refused",
       {std::string(85, 'o')},
       1,
       79,
       0,
       [] { edchng('X'); },
       {std::string(85, 'o')},
       1,
       79},
  };
  for (const Case& c : cases) run(c);
}

// eddel removes the character before the cursor, ed2del the one under it. From the end of "abc",
// the first ed2del only steps back to c; the second removes c and moves to b, the third removes b
// and moves to a.
TEST_F(EditTable, Deleting) {
  const Case cases[] = {
      {"backspace at column 0", {"ab", "cd"}, 2, 0, 0, [] { eddel(); }, {"ab", "cd"}, 2, 0},
      {"backspace", {"abc"}, 1, 2, 0, [] { eddel(); }, {"ac"}, 1, 1},
      {"backspace beyond the end only moves",
       {"a longer line", "ab"},
       1,
       6,
       0,
       [] {
         eddn();
         eddel();
       },
       {"a longer line", "ab"},
       2,
       5},
      {"delete on an empty line", {"", "x"}, 1, 0, 0, [] { ed2del(); }, {"", "x"}, 1, 0},
      {"delete in the middle", {"abc"}, 1, 1, 0, [] { ed2del(); }, {"ac"}, 1, 1},
      {"delete after the end: steps on", {"abc"}, 1, 3, 0, [] { ed2del(); }, {"abc"}, 1, 2},
      {"then eats the line from its end", {"abc"}, 1, 3, 0, [] { times(3, ed2del); }, {"a"}, 1, 0},
      {"to nothing", {"abc"}, 1, 3, 0, [] { times(5, ed2del); }, {""}, 1, 0},
  };
  for (const Case& c : cases) run(c);
}

// edsplit and ednewdn leave the cursor on the new lower line, ednewup on the new upper one. edjoin
// appends the current line to the one above and puts the cursor at the seam, so "ab" and "cd" give
// column 2.
TEST_F(EditTable, SplitOpenJoin) {
  const Case cases[] = {
      {"split at column 0", {"hello", "z"}, 1, 0, 0, [] { edsplit(); }, {"", "hello", "z"}, 2, 0},
      {"split at the end", {"hello", "z"}, 1, 5, 0, [] { edsplit(); }, {"hello", "", "z"}, 2, 0},
      {"split in the middle", {"hello"}, 1, 2, 0, [] { edsplit(); }, {"he", "llo"}, 2, 0},
      {"split typed text at the end of an empty buffer",
       {},
       1,
       0,
       0,
       [] {
         type("abcd");
         edleft();
         edsplit();
       },
       {"abc", "d"},
       2,
       0},
      {"Enter opens below, not splitting",
       {"hello"},
       1,
       2,
       0,
       [] { ednewdn(); },
       {"hello", ""},
       2,
       0},
      {"open above", {"hello"}, 1, 3, 0, [] { ednewup(); }, {"", "hello"}, 1, 0},
      {"open below in an empty buffer", {}, 1, 0, 0, [] { ednewdn(); }, {"", ""}, 2, 0},
      {"open above in an empty buffer", {}, 1, 0, 0, [] { ednewup(); }, {""}, 1, 0},
      {"join", {"ab", "cd", "ef"}, 2, 1, 0, [] { edjoin(); }, {"abcd", "ef"}, 1, 2},
      {"join on line 1", {"ab", "cd"}, 1, 1, 0, [] { edjoin(); }, {"ab", "cd"}, 1, 1},
      {"join of 150 and 60 refused", {L150, L60}, 2, 7, 0, [] { edjoin(); }, {L150, L60}, 2, 7},
      // Past the window's edge the row scrolls sideways: the cursor shows on
      // it, half a window from the left.
      {"join of 150 and 50", {L150, L50}, 2, 0, 0, [] { edjoin(); }, {L150 + L50}, 1, 40},
      {"join keeps the typing",
       {"ab", "cd"},
       2,
       2,
       0,
       [] {
         // The x is only in the edit line when the join starts, so the join must take its text
         // from there and not from the buffer.
         type("x");
         edjoin();
       },
       {"abcdx"},
       1,
       2},
  };
  for (const Case& c : cases) run(c);
}

// A letter matches only at the start of a word, a comma anywhere. The search begins after the
// cursor: from the t of "two", edkill('t') stops at "three". Without a match, both operations run
// to the end of the line.
TEST_F(EditTable, KillAndFindInLine) {
  const Case cases[] = {
      {"kill up to a word's x", {"abc xdef"}, 1, 0, 0, [] { edkill('x'); }, {"xdef"}, 1, 0},
      {"kill: an x inside a word is not found",
       {"abcxdef"},
       1,
       0,
       0,
       [] { edkill('x'); },
       {""},
       1,
       0},
      {"kill up to a comma", {"abc,def"}, 1, 0, 0, [] { edkill(','); }, {",def"}, 1, 0},
      {"kill from the middle",
       {"one two three"},
       1,
       4,
       0,
       [] { edkill('t'); },
       {"one three"},
       1,
       4},
      {"kill at the end does nothing", {"abc"}, 1, 3, 0, [] { edkill('a'); }, {"abc"}, 1, 3},
      {"find a w from the blank before it",
       {"a word"},
       1,
       1,
       0,
       [] { edsrch('w'); },
       {"a word"},
       1,
       2},
      {"find skips a w inside a word", {"awe"}, 1, 0, 0, [] { edsrch('w'); }, {"awe"}, 1, 3},
      {"find a comma inside a word", {"ab,cd"}, 1, 0, 0, [] { edsrch(','); }, {"ab,cd"}, 1, 2},
      {"find a missing one on a long line",
       {std::string(120, 'k')},
       1,
       0,
       0,
       [] { edsrch('w'); },
       {std::string(120, 'k')},
       1,
       40},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(EditTable, Motion) {
  const Case cases[] = {
      {"down onto a shorter line keeps the column",
       {"a longer line", "ab"},
       1,
       10,
       0,
       [] {
         eddn();
         // edpos stops at the line's length while the screen column stays at 10; the two differ
         // beyond the end.
         EXPECT_EQ(edpos, 2);
       },
       {"a longer line", "ab"},
       2,
       10},
      {"right and left beyond the end go by columns",
       {"a longer line", "ab"},
       1,
       10,
       0,
       [] {
         eddn();
         edright();
         edright();
         edleft();
       },
       {"a longer line", "ab"},
       2,
       11},
      {"inside a tab, right goes to the next character",
       {"abcdefghij", "\tz"},
       1,
       4,
       0,
       [] {
         eddn();
         // Column 4 lies inside the tab, which covers 0 to 7. edpos already names the z after it,
         // so moving right changes the column to 8 but not the index.
         EXPECT_EQ(edpos, 1);
         edright();
         EXPECT_EQ(edpos, 1);
       },
       {"abcdefghij", "\tz"},
       2,
       8},
      {"inside a tab, left goes to the tab",
       {"abcdefghij", "\tz"},
       1,
       4,
       0,
       [] {
         eddn();
         edleft();
         EXPECT_EQ(edpos, 0);
       },
       {"abcdefghij", "\tz"},
       2,
       0},
      {"up onto a tab",
       {"\tz", "abcdefghij"},
       2,
       5,
       0,
       [] { edup(); },
       {"\tz", "abcdefghij"},
       1,
       5},
      {"right at the end stops at column 79",
       {"ab"},
       1,
       2,
       0,
       [] { times(100, edright); },
       {"ab"},
       1,
       79},
      {"left at column 0", {"ab"}, 1, 0, 0, [] { edleft(); }, {"ab"}, 1, 0},
      {"end of a long line",
       {std::string(120, 'e')},
       1,
       0,
       0,
       [] { edend(); },
       {std::string(120, 'e')},
       1,
       40},
      {"back a word from d", {"ab cd"}, 1, 4, 0, [] { edbword(); }, {"ab cd"}, 1, 1},
      {"back a word from column 0",
       {"one", "two"},
       2,
       0,
       0,
       [] { edbword(); },
       {"one", "two"},
       1,
       3},
      {"forward a word", {"ab  cd ef"}, 1, 0, 0, [] { edfword(); }, {"ab  cd ef"}, 1, 4},
      {"forward from the last word, twice",
       {"ab cd", "ef"},
       1,
       3,
       0,
       [this] {
         edfword();
         EXPECT_EQ(h.cursor_col(), 5);
         edfword();
       },
       {"ab cd", "ef"},
       2,
       0},
      {"forward on the last line", {"ab"}, 1, 2, 0, [] { edfword(); }, {"ab"}, 1, 0},
      {"up at line 1", {"ab"}, 1, 1, 0, [] { edup(); }, {"ab"}, 1, 1},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(EditorTest, SplitAtRowTwentyFourScrolls) {
  add(numbered(100));
  start(1);
  times(23, eddn);
  edright();
  // Forgets what was counted while the window was drawn and the cursor moved, so that only the
  // split's own scroll is counted.
  h.reset_counts();
  edsplit();
  EXPECT_EQ(h.scrolls(), 1);
  EXPECT_EQ(edtop, 2);
  EXPECT_EQ(b_line, 25);
  EXPECT_EQ(h.cursor_row(), 24);
  EXPECT_EQ(line(24), "l");
  EXPECT_EQ(line(25), numbered(24)[23].substr(1));
  edfinish();
  EXPECT_EQ(window(), expected_window());
}

TEST_F(EditorTest, JoinAtRowOneShowsTheJoinedLineThere) {
  const std::vector<std::string> text = numbered(1000);
  add(text);
  start(500);
  times(12, edup);
  // The join has to start on the top row for this test to mean anything, so a wrong position ends
  // it here.
  ASSERT_EQ(h.cursor_row(), 1);
  ASSERT_EQ(b_line, 488);
  edjoin();
  EXPECT_EQ(b_line, 487);
  EXPECT_EQ(edtop, 487);
  EXPECT_EQ(h.cursor_row(), 1);
  EXPECT_EQ(line(487), text[486] + text[487]);
  EXPECT_EQ(line(488), text[488]);
  EXPECT_EQ(window(), expected_window());
}

}  // namespace
}  // namespace quen::test
