// The mode table and the letter table through the whole editor: each case
// starts on line 1 of a numbered text and checks where the cursor ends, the
// mode's prompt and the rows that show what happened.

#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

struct ModeCase {
  const char* name;
  int lines;  // the text: lines "1" .. "lines"; 0 for "abc def"
  Keys keys;
  int line;  // b_line as the status row shows it
  int col, row;
  std::string prompt;
  Rows rows;
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

const Keys kIns{key::ctrl('n')};
const Keys kEsc{key::Esc};

Keys go(int line) { return text("g") + text(std::to_string(line)) + Keys{key::Enter}; }

const ModeCase kCases[] = {
    // Code 15 stops at the first key waiting, which it discards.
    {"EscDStopsAtOnceAtAWaitingKey",
     50,
     kIns + kEsc + text("dx"),
     1,
     0,
     1,
     "insert:",
     {{1, "1"}, {2, "2"}}},
    // Nothing waiting: down to the end, the marker brought into view.
    {"EscDRunsToTheEnd",
     50,
     kIns + kEsc + text("d"),
     50,
     0,
     23,
     "insert:",
     {{1, "28"}, {23, "50"}, {24, kEof}}},
    {"EditDRunsToTheEnd", 30, text("d"), 30, 0, 23, "edit:", {{22, "29"}, {24, kEof}}},
    // Letters outside the letter table act in the previous mode.
    {"EscAInserts", 50, kIns + kEsc + text("a"), 1, 1, 1, "insert:", {{1, "a1"}}},
    {"EscPlusMovesThenInserts",
     50,
     kIns + kEsc + text("+"),
     12,
     1,
     12,
     "insert:",
     {{12, "+12"}, {1, "1"}}},
    {"EscPlusInOvertype",
     50,
     Keys{key::ctrl('t')} + kEsc + text("+"),
     12,
     1,
     12,
     "overtype:",
     {{12, "+2"}}},
    {"EditPlusOnlyMoves", 50, text("+"), 12, 0, 12, "edit:", {{12, "12"}}},
    {"EditPlusClampsAtTheEnd", 5, text("++"), 5, 0, 5, "edit:", {{5, "5"}, {6, kEof}}},
    {"EditMinusClampsAtLineOne", 50, text("+") + text("-") + text("-"), 1, 0, 1, "edit:", {}},
    {"CapitalsActLikeLetters", 50, text("P"), 36, 0, 13, "edit:", {{13, "36"}}},
    // b, then the repeat key walks: top of the window, page up, page up.
    {"BeginThenRepeatWalksUp",
     100,
     go(60) + text(" b") + Keys{1, 1, 1},
     16,
     0,
     13,
     "edit:",
     {{13, "16"}, {1, "4"}}},
    {"BeginThenRepeatOnceGoesToTheTop",
     100,
     go(60) + text(" b") + Keys{1},
     48,
     0,
     1,
     "edit:",
     {{1, "48"}}},
    // e, then: bottom of the window, page down.
    {"EndThenRepeatWalksDown",
     100,
     go(60) + text("e") + Keys{1, 1},
     83,
     0,
     13,
     "edit:",
     {{13, "83"}}},
    {"RepeatFirstDoesNothing", 50, Keys{1, 1}, 1, 0, 1, "edit:", {{1, "1"}, {2, "2"}}},
    {"RepeatReplaysTheLastKey", 50, Keys{key::Down, 1, 1}, 4, 0, 4, "edit:", {{4, "4"}}},
    // k with a key that is not printable: nothing killed, the key acts.
    {"KillThenEnterOpensALine",
     0,
     text("k") + Keys{key::Enter} + text("z"),
     2,
     1,
     2,
     "insert:",
     {{1, "abc def"}, {2, "z"}, {3, kEof}}},
    {"KillThenEscEntersEscape", 0, text("k") + kEsc, 1, 0, 1, "escape:", {{1, "abc def"}}},
    {"KillUpToAWordStart", 0, text("kd"), 1, 0, 1, "edit:", {{1, "def"}}},
    {"SearchInTheLine", 0, text("sd"), 1, 4, 1, "edit:", {{1, "abc def"}}},
    {"ExchangeReplacesOneCharacter", 0, text("xQ"), 1, 1, 1, "edit:", {{1, "Qbc def"}}},
    {"VerbatimInsertsAControlCode",
     0,
     kIns + Keys{key::ctrl('v'), key::ctrl('c')},
     1,
     2,
     1,
     "insert:",
     {{1, "^Cabc def"}}},
    // g: a line number, or nothing at all.
    {"GotoALine", 50, go(30), 30, 0, 13, "edit:", {{13, "30"}, {1, "18"}}},
    {"GotoNonDigitDoesNothing", 50, text("gx5") + Keys{key::Enter}, 1, 0, 1, "edit:", {}},
    {"GotoEmptyDoesNothing", 50, text("+g") + Keys{key::Enter}, 12, 0, 12, "edit:", {}},
    // Page up from line 3 on row 3: the target 0 is clamped to line 1.
    {"PageUpAtLineThree", 50, Keys{key::Down, key::Down, key::PgUp}, 1, 0, 1, "edit:", {}},
    {"PageDownTwelveBelowTheWindow", 50, Keys{key::PgDn}, 36, 0, 13, "edit:", {{1, "24"}}},
    {"PageDownTwiceStopsAtTheLastLine", 50, text("pp"), 50, 0, 23, "edit:", {{24, kEof}}},
    {"TopMiddleBottom", 50, text("m"), 13, 0, 13, "edit:", {}},
    {"BottomOfTheWindow", 50, text("z"), 24, 0, 24, "edit:", {}},
    {"TopOfTheWindow", 50, text("zh"), 1, 0, 1, "edit:", {}},
    // Down or Up switch to def2 even when the line does not change.
    {"DownAtTheLastLineSwitchesToDef2",
     1,
     kIns + Keys{key::Down},
     1,
     0,
     1,
     "edit:",
     {{1, "1"}, {2, kEof}}},
    {"UpAtLineOneSwitchesToDef2", 3, Keys{key::ctrl('t'), key::Up}, 1, 0, 1, "edit:", {}},
    {"Def2InsKeepsInsertAfterDown",
     3,
     cmd("def2ins") + Keys{key::Down} + text("x"),
     2,
     1,
     2,
     "insert:",
     {{2, "x2"}}},
    {"Def2OverAfterUp",
     3,
     cmd("def2over") + Keys{key::Down, key::Up} + text("y"),
     1,
     1,
     1,
     "overtype:",
     {{1, "y"}}},
    {"Def1OverAfterEnter",
     3,
     cmd("def1over") + Keys{key::Enter},
     2,
     0,
     2,
     "overtype:",
     {{2, ""}, {3, "2"}}},
    {"InsOpensAboveInDef1",
     3,
     Keys{key::Down, key::Ins} + text("new"),
     2,
     3,
     2,
     "insert:",
     {{1, "1"}, {2, "new"}, {3, "2"}}},
    {"Def0InsAfterACommand", 3, cmd("def0ins") + cmd("noword"), 1, 0, 1, "insert:", {}},
    // The def0 command itself returns the new default.
    {"Def0InsActsAtOnce", 3, cmd("def0ins") + text("x"), 1, 1, 1, "insert:", {{1, "x1"}}},
    {"Def0OverActsAtOnce", 3, cmd("def0over") + text("x"), 1, 1, 1, "overtype:", {{1, "x"}}},
    {"CommandLineCtrlTReturnsOvertype",
     3,
     Keys{key::ctrl('c'), key::ctrl('t')},
     1,
     0,
     1,
     "overtype:",
     {}},
    {"EscapeReturnsToEditMode", 3, kEsc + text("u"), 1, 0, 1, "edit:", {}},
    {"CtrlEFromInsert", 3, kIns + Keys{key::ctrl('e')} + text("a"), 1, 0, 1, "edit:", {{1, "1"}}},
    {"UnknownKeysAreIgnored",
     3,
     Keys{key::F1, 0x1C} + kIns + Keys{key::F1, 0x1C},
     1,
     0,
     1,
     "insert:",
     {{1, "1"}}},
};

class ModeTable : public ScenarioTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTable, KeysEndWhereExpected) {
  const ModeCase& c = GetParam();
  std::string body = c.lines == 0 ? "abc def\n" : numbered(c.lines);
  ScenarioResult r = run({.files = {{"t.txt", body}}, .args = {"t.txt"}, .keys = c.keys});
  EXPECT_TRUE(r.starved) << "the editor ended early\n" << r.screen();
  EXPECT_EQ(line_field(r), std::to_string(c.line)) << r.screen();
  EXPECT_EQ(r.col, c.col);
  EXPECT_EQ(r.row, c.row);
  EXPECT_EQ(prompt_of(r), c.prompt);
  expect_rows(r, c.rows);
}

INSTANTIATE_TEST_SUITE_P(Keys, ModeTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quen::test
