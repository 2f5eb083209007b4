// The editor on screens of other sizes than the PC's: the window's rules in
// rows scale with it, a resize keeps the line, the edit line and the top of
// the window, and the command line holds what is typed.

#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

using Sizes = ScenarioTest;

// Where the page keys and go-to leave the window on a 300-line text: the
// current line, the window's top line and the cursor's row. At 25 rows these
// are the PC's numbers (12 past the bottom, 10 above the top, row 13).
TEST_F(Sizes, PageKeysAndGoToFollowTheWindowsHeight) {
  struct Step {
    const char* what;
    Keys keys;
    int line, top, row;
  };
  const struct {
    int rows, cols;
    std::vector<Step> steps;
  } cases[] = {
      {25,
       80,
       {{"PgDn", {key::PgDn}, 36, 24, 13},
        {"PgDn PgUp", {key::PgDn, key::PgUp}, 14, 2, 13},
        {"goto 150", cmd("g150"), 150, 138, 13},
        {"goto 299", cmd("g299"), 299, 278, 22}}},
      {24,
       80,
       {{"PgDn", {key::PgDn}, 34, 23, 12},
        {"PgDn PgUp", {key::PgDn, key::PgUp}, 13, 2, 12},
        {"goto 150", cmd("g150"), 150, 139, 12},
        {"goto 299", cmd("g299"), 299, 279, 21}}},
      {10,
       80,
       {{"PgDn", {key::PgDn}, 13, 9, 5},
        {"PgDn PgUp", {key::PgDn, key::PgUp}, 6, 2, 5},
        {"goto 150", cmd("g150"), 150, 146, 5},
        {"goto 299", cmd("g299"), 299, 293, 7}}},
      {40,
       120,
       {{"PgDn", {key::PgDn}, 58, 39, 20},
        {"PgDn PgUp", {key::PgDn, key::PgUp}, 21, 2, 20},
        {"goto 150", cmd("g150"), 150, 131, 20},
        {"goto 299", cmd("g299"), 299, 263, 37}}},
  };
  for (const auto& c : cases) {
    for (const Step& s : c.steps) {
      SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " " + s.what);
      ScenarioResult r = run({.files = {{"t.txt", numbered(300)}},
                              .args = {"t.txt"},
                              .keys = s.keys,
                              .rows = c.rows,
                              .cols = c.cols});
      ASSERT_TRUE(r.starved) << r.screen();
      ASSERT_EQ(r.rows.size(), static_cast<size_t>(c.rows));
      EXPECT_EQ(r.rows[1].size(), static_cast<size_t>(c.cols));
      EXPECT_EQ(line_field(r), std::to_string(s.line)) << r.screen();
      EXPECT_EQ(r.line(1), std::to_string(s.top)) << r.screen();
      EXPECT_EQ(r.row, s.row);
      EXPECT_EQ(r.line(r.row), std::to_string(s.line));
      // Every row of the window shows its line, the bottom one too.
      const int bottom = s.top + c.rows - 2;
      EXPECT_EQ(r.line(c.rows - 1), bottom <= 300   ? std::to_string(bottom)
                                    : bottom == 301 ? kEof
                                                    : "")
          << r.screen();
    }
  }
}

// Typing across resizes: every character lands in the edit line, the window
// keeps its top line while the current line fits below it, and the status
// row and the prompt are drawn whole for each new size.
TEST_F(Sizes, AResizeKeepsTheLineTheTypingAndTheTop) {
  ScenarioResult r =
      run({.files = {{"t.txt", numbered(300)}},
           .args = {"t.txt"},
           .keys = cmd("g150") + Keys{key::ctrl('n')} + text("ab") + Keys{key::Wait} + text("c") +
                   Keys{key::Wait} + text("d") + Keys{key::Wait} + text("e"),
           .resizes = {{1, 24, 80}, {2, 40, 120}, {3, 10, 80}}});
  ASSERT_TRUE(r.starved) << r.screen();
  ASSERT_EQ(r.rows.size(), 10U);
  // At 40 rows the top stayed at 138; at 10 rows line 150 goes to the bottom.
  EXPECT_EQ(r.line(1), "142") << r.screen();
  EXPECT_EQ(r.row, 9);
  EXPECT_EQ(r.line(9), "abcde150");
  EXPECT_EQ(r.col, 5);
  EXPECT_EQ(line_field(r), "150");
  EXPECT_EQ(prompt_of(r), "insert:");
  for (int row = 2; row < 9; row++) EXPECT_EQ(r.line(row), std::to_string(141 + row));

  ScenarioResult big =
      run({.files = {{"t.txt", numbered(300)}},
           .args = {"t.txt"},
           .keys = cmd("g150") + Keys{key::ctrl('n')} + text("ab") + Keys{key::Wait} + text("c"),
           .resizes = {{1, 40, 120}}});
  ASSERT_EQ(big.rows.size(), 40U);
  EXPECT_EQ(big.line(1), "138") << big.screen();
  EXPECT_EQ(big.line(13), "abc150");
  EXPECT_EQ(big.line(39), "176");
  EXPECT_EQ(big.rows[39].size(), 120U);
}

// A resize while a key is awaited on row 0 shows at once what row 0 showed:
// the field being typed (its tail, when longer than the new field), a
// message that waits for its key, a question.
TEST_F(Sizes, AResizeShowsAgainWhatRowZeroWaitsWith) {
  const std::string long_line = "extract a-rather-long-output-name.txt 120 150";
  const struct {
    const char* what;
    Keys keys;
    int rows, cols;
    std::string prompt;
    int col;
  } cases[] = {
      {"the command line", Keys{key::ctrl('c')} + text("abc"), 30, 100, "command: abc", 53},
      {"a long command line, its tail", Keys{key::ctrl('c')} + text(long_line), 24, 80,
       "command: " + long_line.substr(long_line.size() - 29), 79},
      {"the goto field", text("g12"), 24, 80, "goto: 12", 49},
      {"a message", cmd("list x"), 40, 120, "  Bad argument.", 56},
      {"a question", Keys{key::ctrl('n')} + text("z") + cmd("load t.txt"), 24, 80,
       "  Buffer not saved.  Proceed ?", 73},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScenarioResult r = run({.files = {{"t.txt", numbered(300)}},
                            .args = {"t.txt"},
                            .keys = c.keys + Keys{key::Wait},
                            .resizes = {{1, c.rows, c.cols}}});
    ASSERT_TRUE(r.starved) << r.screen();
    ASSERT_EQ(r.rows.size(), static_cast<size_t>(c.rows));
    EXPECT_EQ(r.line(0).substr(41), c.prompt) << r.screen();
    EXPECT_EQ(r.row, 0);
    EXPECT_EQ(r.col, c.col);
  }
}

// A resize while the help waits for its key shows the page again, not the
// text under it.
TEST_F(Sizes, AResizeShowsTheHelpPageAgain) {
  ScenarioResult r = run({.files = {{"t.txt", numbered(300)}},
                          .args = {"t.txt"},
                          .keys = cmd("help") + Keys{key::Wait},
                          .resizes = {{1, 30, 100}}});
  ASSERT_TRUE(r.starved) << r.screen();
  ASSERT_EQ(r.rows.size(), 30U);
  EXPECT_EQ(r.line(29), "-- PgDn: the keys of each mode and more commands;  any other key: back --")
      << r.screen();
  EXPECT_EQ(r.line(28), "wrap                    Enable line wrapping");
  EXPECT_EQ(r.row, 29);
  EXPECT_EQ(r.col, 0);
}

// The command line across a resize keeps what was typed and shows it after
// the prompt drawn anew; a line longer than the field is taken whole.
TEST_F(Sizes, TheCommandLineKeepsItsTextAndLength) {
  ScenarioResult r =
      run({.files = {{"t.txt", numbered(300)}},
           .args = {"t.txt"},
           .keys = Keys{key::ctrl('c')} + text("abc") + Keys{key::Wait} + text("def"),
           .resizes = {{1, 24, 100}}});
  ASSERT_TRUE(r.starved) << r.screen();
  EXPECT_EQ(prompt_of(r), "command: abcdef");
  EXPECT_EQ(r.col, 56);
  EXPECT_EQ(r.row, 0);

  // 40 characters: the lines 120..150 of the text, 31 of them, not the 837
  // a cut-off "... 12 1" would take.
  const std::string name = "a-rather-long-file-name.txt";
  ScenarioResult x = run({.files = {{"t.txt", numbered(300)}},
                          .args = {"t.txt"},
                          .keys = cmd("extract " + name + " 120 150")});
  ASSERT_TRUE(x.has(name)) << x.screen();
  std::string want;
  for (int i = 120; i <= 150; i++) want += std::to_string(i) + "\n";  // the text's own LF
  EXPECT_TRUE(same_bytes(x.file(name), want));
}

}  // namespace
}  // namespace quen::test
