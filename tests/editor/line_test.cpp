// The edit line: loading, writing back, abandoning, deleting the line; long
// lines keeping their rest; the line-count limit refusing before any change.
#include "tests/editor/fixture.h"

namespace quen::test {
namespace {

// The line limit these tests meet, lowered from the buffer's own so that
// a text of a few thousand lines reaches it.
constexpr int32_t kLineLimit = 32766;
const bool limit_lowered = (buf_maxlines = kLineLimit, true);

// The lengths sit on both sides of the limit: 200 characters still fit whole and without a
// message, 201 load as 200 and report the cut.
TEST_F(EditorTest, LoadingCutsALineAt200) {
  struct Case {
    int length;
    int16_t edlen;
    bool message;
  };
  for (const Case& c : {Case{0, 0, false}, Case{200, 200, false}, Case{201, 200, true}}) {
    SCOPED_TRACE(c.length);
    bufnew();
    messages.clear();
    add({std::string(c.length, 'm')});
    bufgo(1);
    edgetln();
    EXPECT_EQ(edlen, c.edlen);
    EXPECT_EQ(edpos, 0);
    EXPECT_EQ(eddirty, 0);
    // The entry at edlen is the column just past the last character. Every m takes one column, so
    // it equals the length here, even beyond the screen's width.
    EXPECT_EQ(edcols[edlen], c.edlen);
    EXPECT_EQ(!messages.empty() && messages[0].find("line truncated") != std::string::npos,
              c.message);
  }
}

TEST_F(EditorTest, WritingBackOnlyAChangedLine) {
  add({"one", "two"});
  start(1);
  // Resets the change flag that add may have left, so the check below sees only what edrepl does.
  bufsaved();
  edrepl();
  EXPECT_EQ(b_cflag, 0);  // unchanged: the buffer was not touched
  edins('x');
  eddn();
  EXPECT_EQ(b_cflag, 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"xone", "two"}));
}

TEST_F(EditorTest, TypedAtThePastTheEndBecomesALastLine) {
  start(1);
  edins('h');
  edins('i');
  edrepl();
  EXPECT_EQ(maxline, 1);
  EXPECT_EQ(lines(), std::vector<std::string>{"hi"});
  EXPECT_EQ(eddirty, 0);
}

TEST_F(EditorTest, AbandonRestoresTheStoredLine) {
  add({"stored", "next"});
  start(1);
  edend();
  edins('!');
  ed2del();
  edabt();
  EXPECT_EQ(edit_line(), "stored");
  EXPECT_EQ(eddirty, 0);
  EXPECT_EQ(h.cursor_col(), 0);
  EXPECT_EQ(row(1), shown("stored"));
  // Leaving a line writes back a pending change, so an edit that edabt had failed to drop would
  // show up in the buffer here.
  eddn();
  EXPECT_EQ(lines(), (std::vector<std::string>{"stored", "next"}));
}

TEST_F(EditorTest, DeletingTheLine) {
  struct Case {
    const char* name;
    int lines;
    int16_t go;
    int ups;  // scroll the window up so that the line is on row 1
    int16_t line;
    int row;
  };
  // Deleting the last line makes the one before it current (5 gives 4); in the middle the
  // following line moves up under the same number. Deleting the only line leaves the current line
  // at 1 in an empty buffer.
  const Case cases[] = {
      {"the last of five from row 1", 5, 5, 0, 4, 4},
      {"in the middle", 5, 2, 0, 2, 2},
      {"the last line on row 1", 1000, 1000, 0, 999, 1},
      {"the only line", 1, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bufnew();
    std::vector<std::string> text = numbered(c.lines);
    add(text);
    start(c.go);
    if (c.go == 1000) {
      // Bring the last line to row 1: a redraw with it at the top.
      edtop = 1000;
      edfill(1000, 1, 24);
      edfinish();
      vgoto(0, 1);
    }
    edins('x');  // the change goes with the line
    edzap();
    text.erase(text.begin() + (c.go - 1));
    EXPECT_EQ(lines(), text);
    EXPECT_EQ(b_line, c.line);
    EXPECT_EQ(h.cursor_row(), c.row);
    EXPECT_EQ(h.cursor_col(), 0);
    EXPECT_EQ(edpos, 0);
    edfinish();
    EXPECT_EQ(window(), expected_window());
  }
}

TEST_F(EditorTest, ScanningForAColumn) {
  add({"ab\tcd"});
  start(1);
  struct Case {
    int16_t column, index;
  };
  // The tab at index 2 fills columns 2 to 7, so c is at column 8 and d at 9. A column inside the
  // tab, such as 5, gives the character after it, index 3; a column past the end gives the length,
  // 5.
  for (const Case& c :
       {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 3}, Case{8, 3}, Case{9, 4}, Case{50, 5}}) {
    EXPECT_EQ(edscan(c.column), c.index) << c.column;
    EXPECT_EQ(edpos, c.index);
  }
}

// A line longer than the edit line: what is edited is the first 200
// characters, and writing it back keeps the rest.
TEST_F(EditorTest, LongLinesKeepTheirRest) {
  std::string longline;
  for (int i = 0; i < 300; i++) longline += static_cast<char>('a' + i % 26);
  const std::string head = longline.substr(0, 200), rest = longline.substr(200);
  struct Case {
    const char* name;
    void (*ops)();
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {"a character deleted", [] { ed2del(); }, {longline.substr(1), "after"}},
      {"a character typed after a delete",
       [] {
         ed2del();
         edins('#');
       },
       {"#" + longline.substr(1), "after"}},
      {"everything visible killed", [] { edkill('~'); }, {rest, "after"}},
      {"written back twice",
       [] {
         // The 100 characters of rest must survive both write-backs unchanged: 300 characters
         // become 299, then 298, and the plus sign makes 299.
         ed2del();
         edrepl();
         ed2del();
         edrepl();
         edins('+');
       },
       {"+" + longline.substr(2), "after"}},
      {"split: the rest goes with the second part",
       [] {
         // The first part gets 50 characters, the second the other 150 visible ones and the rest
         // of 100.
         edgo(1, 50);
         edsplit();
       },
       {longline.substr(0, 50), longline.substr(50), "after"}},
      {"unchanged", [] {}, {longline, "after"}},
      {"join refused", [] { edjoin(); }, {"before", longline, "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bufnew();
    const bool join = std::string(c.name) == "join refused";
    if (join) add({"before"});
    add({longline, "after"});
    messages.clear();
    start(join ? 2 : 1);
    EXPECT_EQ(edlen, 200);
    EXPECT_EQ(messages.size(), 1u);
    c.ops();
    // Moving off the line writes it back, so the buffer can be compared.
    eddn();
    EXPECT_EQ(lines(), c.expect);
  }
}

// At the line limit an edit that adds a line is refused before it changes
// anything.
TEST_F(EditorTest, LineLimitRefusesBeforeAnyChange) {
  bufgo(1);
  for (int i = 0; i < kLineLimit - 1; i++) bufins("", 0);
  add({"abc def"});
  ASSERT_EQ(maxline, kLineLimit);
  struct Case {
    const char* name;
    void (*ops)();
    int col;
  };
  const Case cases[] = {
      {"split", [] { edsplit(); }, 4},
      {"open below", [] { ednewdn(); }, 4},
      {"open above", [] { ednewup(); }, 4},
      {"wrap",
       [] {
         wrapon = 1;
         edend();
         for (int i = 0; i < 80; i++) edins('w');
         wrapon = 0;
       },
       79},
  };
  const std::string wrapped = "abc def" + std::string(72, 'w');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(kLineLimit);
    edgo(kLineLimit, 4);
    const std::vector<std::string> before = window();
    messages.clear();
    c.ops();
    EXPECT_EQ(maxline, kLineLimit);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("Too many lines."), std::string::npos);
    EXPECT_EQ(h.cursor_col(), c.col);
    EXPECT_EQ(h.cursor_row(), 23);
    edrepl();
    const std::string now = line(kLineLimit);
    EXPECT_TRUE(now == "abc def" || now == wrapped) << now;
    if (now == "abc def") {
      EXPECT_EQ(window(), before);
    }
    // Put the line back for the next case.
    bufgo(kLineLimit);
    bufrepl("abc def", 7);
    edclr();
  }
}

}  // namespace
}  // namespace quen::test
