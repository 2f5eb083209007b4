// Typing and the file round trip: what is typed reaches the saved file's
// bytes (CR LF line ends); save, resave, exit and quit with their refusals
// and questions; a quit's text comes back at the next start.

#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

const Keys kIns{key::ctrl('n')};

Keys times(int n, int k) { return Keys(static_cast<size_t>(n), k); }

struct TypingCase {
  const char* name;
  Keys keys;  // from an empty text in edit mode
  std::vector<std::string> lines;
  friend void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }
};

const TypingCase kTyping[] = {
    {"LinesEndWithCrLf",
     kIns + text("first") + Keys{key::Enter} + text("second"),
     {"first", "second"}},
    {"EnterOpensInInsertMode", Keys{key::Enter} + text("a"), {"", "a"}},
    {"Backspace", kIns + text("abcd") + times(2, key::Backspace) + text("x"), {"abx"}},
    {"BackspaceAtColumnZeroDoesNotJoin",
     kIns + text("a") + Keys{key::Enter, key::Backspace} + text("b"),
     {"a", "b"}},
    {"DeleteAtTheEndStepsThenEats", kIns + text("abc") + times(3, key::Del), {"a"}},
    {"DeleteInTheMiddle", kIns + text("abc") + times(2, key::Left) + Keys{key::Del}, {"ac"}},
    {"InsertBeforeTheCursor", kIns + text("helo") + Keys{key::Left} + text("l"), {"hello"}},
    {"TabIsKept", kIns + text("a") + Keys{key::Tab} + text("b"), {"a\tb"}},
    {"OvertypeReplaces",
     kIns + text("abc") + Keys{key::ctrl('t')} + times(2, key::Left) + text("X"),
     {"aXc"}},
    {"OvertypeAtTheEndAppends", kIns + text("ab") + Keys{key::ctrl('t')} + text("cd"), {"abcd"}},
    {"AbandonTheLine",
     kIns + text("keep") + Keys{key::Enter} + text("drop") + Keys{key::ctrl('x')},
     {"keep", ""}},
    {"DeleteALine",
     kIns + text("one") + Keys{key::Enter} + text("two") + Keys{key::Enter} + text("three") +
         Keys{key::Up, key::ctrl('z')},
     {"one", "three"}},
    {"SplitAndJoin",
     kIns + text("headtail") + times(4, key::Left) + Keys{key::ctrl('s')} + text(">"),
     {"head", ">tail"}},
    {"JoinBack",
     kIns + text("head") + Keys{key::Enter} + text("tail") + Keys{key::ctrl('g')} + text("+"),
     {"head+tail"}},
    // Typing beyond a shorter line's end pads it with blanks.
    {"PaddedAfterMovingDown",
     kIns + text("ab") + Keys{key::Ins} + text("long line") + Keys{key::Down} + kIns + text("!"),
     {"long line", "ab       !"}},
    {"InsAboveTheFirstLine", kIns + text("b") + Keys{key::Ins} + text("a"), {"a", "b"}},
    {"VerbatimControlCharacter", kIns + Keys{key::ctrl('v'), key::ctrl('a')}, {"\x01"}},
};

class Typing : public ScenarioTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Typing, SavedFileHoldsWhatWasTyped) {
  const TypingCase& c = GetParam();
  ScenarioResult r = run({.keys = c.keys + cmd("name out.txt") + cmd("save") + cmd("exit")});
  EXPECT_FALSE(r.starved) << r.screen();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(same_bytes(r.file("out.txt"), lf(c.lines))) << r.screen();
  EXPECT_FALSE(r.has(kWork));
}

INSTANTIATE_TEST_SUITE_P(Keys, Typing, ::testing::ValuesIn(kTyping),
                         [](const auto& info) { return std::string(info.param.name); });

// What the screen shows while typing: the row, the column field, the cursor.
TEST_F(ScenarioTest, TypingShowsOnItsRowAndInTheStatusRow) {
  ScenarioResult r = run({.keys = kIns + text("ab") + Keys{key::Enter} + text("cde")});
  EXPECT_TRUE(r.starved);
  expect_rows(
      r,
      {{0, "line: 2     column: 3     ..no file..    insert:"}, {1, "ab"}, {2, "cde"}, {3, kEof}});
  EXPECT_EQ(r.col, 3);
  EXPECT_EQ(r.row, 2);
}

TEST_F(ScenarioTest, ResaveWritesTheLoadedFileAgain) {
  ScenarioResult r =
      run({.files = {{"a.txt", "one\ntwo\n"}},
           .args = {"a.txt"},
           .keys = Keys{key::Down} + kIns + text("2:") + cmd("resave") + cmd("exit")});
  EXPECT_FALSE(r.starved) << r.screen();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file("a.txt"), lf({"one", "2:two"}));
}

// Refusals wait for a key with the message at column 41; the text stays.
TEST_F(ScenarioTest, SaveAndResaveRefusals) {
  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> args;
    Keys keys;
    std::string message;
  };
  const Case cases[] = {
      {"save unnamed", {}, {}, kIns + text("x") + cmd("save"), "  File not named."},
      {"save over a file",
       {{"b.txt", "old\n"}},
       {},
       kIns + text("x") + cmd("name b.txt") + cmd("save"),
       "  File exists. (resave replaces it)"},
      {"resave unnamed", {}, {}, kIns + text("x") + cmd("resave"), "  File not named."},
      {"resave of a missing file", {}, {}, cmd("name c.txt") + cmd("r"), "  File not found."},
      {"quit unnamed", {}, {}, kIns + text("x") + cmd("quit"), "  File not named."},
      {"svx over a file",
       {{"b.txt", "old\n"}},
       {"b.txt"},
       cmd("svx"),
       "  File exists. (resave replaces it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioResult r = run({.files = c.files, .args = c.args, .keys = c.keys});
    EXPECT_TRUE(r.starved) << r.screen();
    EXPECT_EQ(prompt_of(r), c.message);
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(r.file(name), bytes);
    // After the key the editor goes on; the text is still there.
    r = run({.files = c.files, .args = c.args, .keys = c.keys + Keys{key::F1}});
    EXPECT_TRUE(r.starved);
    EXPECT_EQ(prompt_of(r), "edit:");
    EXPECT_FALSE(r.line(1).empty() && r.line(2) != kEof) << r.screen();
  }
}

// exit: no question when nothing changed since the save; otherwise "y" or
// "Y" ends, anything else stays.
TEST_F(ScenarioTest, ExitWithAndWithoutChanges) {
  ScenarioResult clean = run({.files = {{"a.txt", "one\n"}}, .args = {"a.txt"}, .keys = cmd("x")});
  EXPECT_FALSE(clean.starved);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.file("a.txt"), "one\n") << "exit writes nothing";
  EXPECT_FALSE(clean.has(kWork));

  const Keys changed = kIns + text("zz");
  ScenarioResult asked = run({.keys = changed + cmd("exit")});
  EXPECT_TRUE(asked.starved);
  EXPECT_EQ(prompt_of(asked), "  Buffer not saved.  Proceed ?");

  for (const char* no : {"n", "q", "\x1b"}) {
    SCOPED_TRACE(std::string("answer ") + no);
    ScenarioResult stay = run({.keys = changed + cmd("exit") + text(no)});
    EXPECT_TRUE(stay.starved);
    EXPECT_EQ(prompt_of(stay), "edit:");
    EXPECT_EQ(stay.line(1), "zz");
  }
  for (const char* yes : {"y", "Y"}) {
    SCOPED_TRACE(std::string("answer ") + yes);
    ScenarioResult gone = run({.keys = changed + cmd("exit") + text(yes)});
    EXPECT_FALSE(gone.starved);
    EXPECT_EQ(gone.status, 0);
  }

  ScenarioResult saved = run({.keys = changed + cmd("name s.txt") + cmd("sv") + cmd("exit")});
  EXPECT_FALSE(saved.starved) << "no question after a save";
  EXPECT_EQ(saved.status, 0);
  EXPECT_EQ(saved.file("s.txt"), lf({"zz"}));
}

TEST_F(ScenarioTest, SvxAndRxSaveThenEnd) {
  ScenarioResult svx = run({.keys = kIns + text("new") + cmd("name n.txt") + cmd("svx")});
  EXPECT_FALSE(svx.starved);
  EXPECT_EQ(svx.status, 0);
  EXPECT_EQ(svx.file("n.txt"), lf({"new"}));
  EXPECT_FALSE(svx.has(kWork));

  ScenarioResult rx = run(
      {.files = {{"o.txt", "old\n"}}, .args = {"o.txt"}, .keys = kIns + text("re") + cmd("rx")});
  EXPECT_FALSE(rx.starved);
  EXPECT_EQ(rx.status, 0);
  EXPECT_EQ(rx.file("o.txt"), lf({"reold"}));
}

// A text far larger than the slots, edited in several places, survives a
// quit and the next start whole, in order, with its name.
TEST_F(ScenarioTest, QuitThenStartAgainBringsTheTextBack) {
  std::vector<std::string> want;
  for (int i = 1; i <= 2000; i++) want.push_back(std::to_string(i));
  want[999] = "X" + want[999];      // line 1000
  want.erase(want.begin() + 1499);  // line 1500
  want.insert(want.begin(), "top");

  Keys edit = text("g1000") + Keys{key::Enter} + kIns + text("X") + Keys{key::ctrl('e')} +
              text("g1500") + Keys{key::Enter, key::ctrl('z')} + text("g1") +
              Keys{key::Enter, key::Ins} + text("top");
  ScenarioResult first =
      run({.files = {{"big.txt", numbered(2000)}}, .args = {"big.txt"}, .keys = edit + cmd("q")});
  EXPECT_FALSE(first.starved) << first.screen();
  EXPECT_EQ(first.status, 0);
  EXPECT_TRUE(first.has(kWork));
  EXPECT_TRUE(same_bytes(first.file("big.txt"), numbered(2000))) << "quit writes no text file";

  // A run that stops without quit or exit is a crash: the next start gets
  // its last quiet moment back, which is the resumed text.
  ScenarioResult again = run({.keys = {}, .dir = first.dir});
  EXPECT_TRUE(again.starved);
  EXPECT_EQ(name_field(again), "big.txt");
  EXPECT_EQ(line_field(again), "1");
  expect_rows(again, {{1, "top"}, {2, "1"}});

  ScenarioResult told = run({.keys = {}, .dir = first.dir});
  EXPECT_TRUE(told.starved);
  EXPECT_NE(told.screen().find("Text recovered after a crash."), std::string::npos)
      << told.screen();
  ScenarioResult saved =
      run({.keys = Keys{key::ctrl('e')} + cmd("resave") + cmd("exit"), .dir = first.dir});
  EXPECT_FALSE(saved.starved) << saved.screen();
  EXPECT_EQ(saved.status, 0);
  EXPECT_TRUE(same_bytes(saved.file("big.txt"), lf(want)));
  EXPECT_FALSE(saved.has(kWork));
}

// The goto prompt takes a number past 16 bits as the last line, however
// large, instead of one that wrapped round (40000 once went to line 1).
TEST_F(ScenarioTest, GotoPastSixteenBitsGoesToTheLastLine) {
  for (const char* n : {"40000", "65537", "99999999999"}) {
    SCOPED_TRACE(n);
    ScenarioResult r = run({.files = {{"h.txt", numbered(100)}},
                            .args = {"h.txt"},
                            .keys = text(std::string("g") + n) + Keys{key::Enter}});
    EXPECT_TRUE(r.starved);
    EXPECT_EQ(line_field(r), "100") << r.screen();
  }
}

}  // namespace
}  // namespace quen::test
