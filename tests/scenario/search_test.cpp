// Search and change through the whole editor: the masks typed on the prompt
// line, where the cursor lands, the questions, again, and the changed text
// as it reaches the saved file.

#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

const std::string kText = "alpha beta\ngamma abc\nabc abcd\nthe end\n";

// A search tests for a key press before each line, which would take the next
// key of the script: what follows a walk is held back until the editor waits.
Keys answer(const std::string& s) { return text(s) + Keys{key::Enter, key::Wait}; }
Keys again(const std::string& word = "again") { return cmd(word) + Keys{key::Wait}; }
// Answers to the questions, each followed by the walk going on.
Keys replies(const std::string& s) {
  Keys k;
  for (char c : s) k = k + text(std::string(1, c)) + Keys{key::Wait};
  return k;
}

struct FindCase {
  const char* name;
  Keys keys;  // from line 1 of kText
  int line, col;
  std::string prompt;
  friend void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }
};

const FindCase kFinds[] = {
    {"FindStartsBelowTheCursor", cmd("find") + answer("abc"), 2, 6, "edit:"},
    {"FindAliasAndCapitals", cmd("F") + answer("beta"), 1, 6, "edit:"},
    {"FindWrapsToTheCursorsLine", cmd("f") + answer("alpha"), 1, 0, "edit:"},
    {"AgainSkipsTheLineFound", cmd("find") + answer("abc") + again(), 3, 0, "edit:"},
    {"AgainWrapsAround", cmd("find") + answer("abc") + again("a") + again("a"), 2, 6, "edit:"},
    {"AgainFromAMovedCursor", cmd("find") + answer("abc") + Keys{key::Down, key::Down} + again("a"),
     2, 6, "edit:"},
    {"FindWithAStartLine", cmd("find 3") + answer("abc"), 3, 0, "edit:"},
    {"FindrGoesUp", text("g4") + Keys{key::Enter} + cmd("findr") + answer("abc"), 3, 0, "edit:"},
    {"FindrWrapsToTheEnd", text("g3") + Keys{key::Enter} + cmd("fr") + answer("end"), 4, 4,
     "edit:"},
    {"NotFoundReturnsToTheLine", text("g3") + Keys{key::Enter} + cmd("find") + answer("zzz"), 3, 0,
     "edit:  Not found."},
    {"AnyCharacter", cmd("find") + answer("a?c"), 2, 6, "edit:"},
    {"StartAnchor", cmd("find") + answer("^abc"), 3, 0, "edit:"},
    {"EndAnchor", cmd("find") + answer("end$"), 4, 4, "edit:"},
    {"BothAnchors", cmd("find") + answer("^the end$"), 4, 0, "edit:"},
    {"DollarAloneFindsNothing", cmd("find") + answer("$"), 1, 0, "edit:  Not found."},
    {"WordSkipsPartOfAWord", cmd("word") + cmd("find 3") + answer("abcd") + again("a"), 3, 4,
     "edit:"},
    {"WholeWordOnly", cmd("word") + cmd("find") + answer("bc"), 1, 0, "edit:  Not found."},
    {"NowordFindsInsideWords", cmd("word") + cmd("noword") + cmd("find") + answer("bc"), 2, 7,
     "edit:"},
    {"EmptyMaskEndsTheCommand", cmd("find") + answer(""), 1, 0, "edit:"},
    // search stops at each occurrence, left to right, and asks.
    {"SearchAsks", cmd("search") + answer("abc"), 2, 6, "next, exit? "},
    {"SearchNext", cmd("s") + answer("abc") + replies("n"), 3, 0, "next, exit? "},
    {"SearchNextInTheSameLine", cmd("s") + answer("abc") + replies("ny"), 3, 4, "next, exit? "},
    {"SearchToTheEnd", cmd("s") + answer("abc") + replies("nnn"), 3, 0, "edit:"},
    {"SearchExitStaysOnTheOccurrence", cmd("s") + answer("abc") + replies("nx"), 3, 0, "edit:"},
    {"SearchBackwardsRange", cmd("search 4 2") + answer("abc"), 3, 0, "next, exit? "},
    // After an exit the cursor stays on the occurrence, and again searches
    // from the cursor's line: the same occurrence is asked about again.
    {"AgainAfterSearch", cmd("s") + answer("abc") + replies("x") + again("a"), 2, 6,
     "next, exit? "},
};

class Find : public ScenarioTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(Find, CursorLandsOnTheOccurrence) {
  const FindCase& c = GetParam();
  ScenarioResult r = run({.files = {{"t.txt", kText}}, .args = {"t.txt"}, .keys = c.keys});
  EXPECT_TRUE(r.starved) << r.screen();
  EXPECT_EQ(line_field(r), std::to_string(c.line)) << r.screen();
  EXPECT_EQ(r.row, c.line) << "the text fits the window from row 1";
  EXPECT_EQ(r.col, c.col);
  EXPECT_EQ(prompt_of(r), c.prompt.substr(0, c.prompt.find_last_not_of(' ') + 1));
}

INSTANTIATE_TEST_SUITE_P(Masks, Find, ::testing::ValuesIn(kFinds),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChangeCase {
  const char* name;
  Keys keys;  // from line 1 of kText; then resave and exit follow
  std::vector<std::string> lines;
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

const ChangeCase kChanges[] = {
    {"AllAtOnce",
     cmd("change") + answer("abc") + answer("Z") + replies("a"),
     {"alpha beta", "gamma Z", "Z Zd", "the end"}},
    {"YesNoYes",
     cmd("c") + answer("abc") + answer("Z") + replies("yny"),
     {"alpha beta", "gamma Z", "abc Zd", "the end"}},
    {"ExitUndoesTheLastOne",
     cmd("c") + answer("abc") + answer("Z") + replies("yx"),
     {"alpha beta", "gamma Z", "abc abcd", "the end"}},
    {"QuestionMarksCarryCharacters",
     cmd("c") + answer("a?c") + answer("x?y") + replies("a"),
     {"alpha beta", "gamma xby", "xby xbyd", "the end"}},
    {"EmptyChangeMaskDeletes",
     cmd("c") + answer(" abc") + answer("") + replies("a"),
     {"alpha beta", "gamma", "abcd", "the end"}},
    {"StartAnchorPrefixes",
     cmd("c") + answer("^") + answer("> ") + replies("a"),
     {"> alpha beta", "> gamma abc", "> abc abcd", "> the end"}},
    {"ARange",
     cmd("c 3 3") + answer("abc") + answer("Z") + replies("a"),
     {"alpha beta", "gamma abc", "Z Zd", "the end"}},
    {"WholeWords",
     cmd("word") + cmd("c") + answer("abc") + answer("Z") + replies("a"),
     {"alpha beta", "gamma Z", "Z abcd", "the end"}},
    {"AgainRepeatsTheChange",
     cmd("c 2 2") + answer("abc") + answer("Q") + replies("a") + cmd("g3") + again("a") +
         replies("a"),
     {"alpha beta", "gamma Q", "Q Qd", "the end"}},
    // The command ends before anything changes.
    {"EmptySearchMask", cmd("c") + answer(""), {"alpha beta", "gamma abc", "abc abcd", "the end"}},
};

class Change : public ScenarioTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(Change, TextAsSaved) {
  const ChangeCase& c = GetParam();
  ScenarioResult r = run({.files = {{"t.txt", kText}},
                          .args = {"t.txt"},
                          .keys = c.keys + cmd("resave") + cmd("exit")});
  EXPECT_FALSE(r.starved) << r.screen();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file("t.txt"), lf(c.lines));
}

INSTANTIATE_TEST_SUITE_P(Masks, Change, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScenarioTest, ChangeAsksOnTheOccurrence) {
  ScenarioResult r = run({.files = {{"t.txt", kText}},
                          .args = {"t.txt"},
                          .keys = cmd("change") + answer("abc") + answer("XYZ")});
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), "yes, no, all, exit?");
  EXPECT_EQ(r.line(2), "gamma XYZ") << "the change is shown before the question";
  EXPECT_EQ(r.row, 2);
  EXPECT_EQ(r.col, 6);
}

// Refusals wait for a key; the text stays as it was.
TEST_F(ScenarioTest, SearchRefusals) {
  struct Case {
    const char* name;
    Keys keys;
    std::string message;
  };
  const Case cases[] = {
      {"again before any search", again(), "  no change/find/change active"},
      {"again after a load", cmd("find") + answer("abc") + cmd("load t.txt") + again("a"),
       "  no change/find/change active"},
      {"too many question marks", cmd("change") + answer("a?c") + answer("x??y"),
       "  Too many ?'s in change mask."},
      {"a bad range", cmd("find x"), "  Bad argument."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioResult r = run({.files = {{"t.txt", kText}}, .args = {"t.txt"}, .keys = c.keys});
    EXPECT_TRUE(r.starved);
    EXPECT_EQ(prompt_of(r), c.message) << r.screen();
    EXPECT_EQ(r.line(2), "gamma abc");
  }
  // Each report of the change mask waits; "a" goes on through every line.
  ScenarioResult all =
      run({.files = {{"t.txt", kText}},
           .args = {"t.txt"},
           .keys = cmd("change") + answer("a?c") + answer("x??y") + Keys{key::F1, key::Wait} +
                   replies("a") + Keys{key::F1, key::F1, key::Wait} + cmd("resave") + cmd("exit")});
  EXPECT_FALSE(all.starved) << all.screen();
  EXPECT_EQ(all.file("t.txt"), lf({"alpha beta", "gamma abc", "abc abcd", "the end"}));
}

}  // namespace
}  // namespace quen::test
