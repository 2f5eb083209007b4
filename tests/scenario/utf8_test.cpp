// Text beyond ASCII typed in a UTF-8 locale: each character one key, put in,
// overtyped, stepped over and deleted whole, shown in its own width; in a
// 7-bit locale the same keys mean nothing.

#include <clocale>

#include "platform/keys.h"
#include "system/system.h"
#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

const Keys kIns{key::ctrl('n')};

// A character as the terminal's key decoder gives it.
int uch(int cp) { return KEY_CHAR | cp; }
const int E_ACUTE = uch(0xE9), U_ACUTE = uch(0xDA), O_SLASH = uch(0xD8), C_CEDIL = uch(0xC7);
const int NICHI = uch(0x65E5), SMILE = uch(0x1F600), ACUTE_MARK = uch(0x301);

void utf8_locale() {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  sys_utf8 = 1;
}

struct Utf8Case {
  const char* name;
  Keys keys;  // from an empty text in edit mode
  std::vector<std::string> lines;
  friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

const Utf8Case kUtf8[] = {
    // The keys that once fired Ctrl-Z, Ctrl-X and Ctrl-G put themselves in.
    {"TypedCharactersGoInAndNothingElseHappens",
     Keys{key::Enter} + kIns + text("a") + Keys{E_ACUTE, U_ACUTE, O_SLASH, C_CEDIL, NICHI, SMILE} +
         text("z"),
     {"", "a\xc3\xa9\xc3\x9a\xc3\x98\xc3\x87\xe6\x97\xa5\xf0\x9f\x98\x80z"}},
    {"OvertypeReplacesAWholeCharacterByAnyOther",
     kIns + Keys{NICHI, E_ACUTE} + text("c") + Keys{key::ctrl('t'), key::Home} + text("x") +
         Keys{SMILE},
     {"x\xf0\x9f\x98\x80"
      "c"}},
    {"LeftAndRightStepOverWholeCharacters",
     kIns + Keys{NICHI, E_ACUTE, SMILE, key::Left, key::Left} + text("|") + Keys{key::Right} +
         text("|"),
     {"\xe6\x97\xa5|\xc3\xa9|\xf0\x9f\x98\x80"}},
    {"BackspaceAndDelTakeWholeCharacters",
     kIns + Keys{NICHI, E_ACUTE, SMILE} + text("e") + Keys{ACUTE_MARK, key::Backspace} +
         Keys{key::Home, key::Del},
     {"\xc3\xa9\xf0\x9f\x98\x80"}},
    {"AMarkGoesWithItsLetter",
     kIns + text("ae") + Keys{ACUTE_MARK} + text("b") + Keys{key::Left, key::Left} + text("|"),
     {"a|e\xcc\x81"
      "b"}},
    {"SplitAndJoinBesideThem",
     kIns + Keys{NICHI, E_ACUTE, key::Left, key::ctrl('s')} + Keys{key::ctrl('g')} + text("+"),
     {"\xe6\x97\xa5+\xc3\xa9"}},
    // A letter beyond ASCII is found only where a word starts.
    {"KillToACharacterAtAWordStart",
     kIns + text("xa") + Keys{NICHI} + text(" ") + Keys{NICHI} + text("y") +
         Keys{key::Home, key::Esc} + text("k") + Keys{NICHI},
     {"\xe6\x97\xa5y"}},
    {"SearchInTheLineForACharacter",
     kIns + text("-") + Keys{SMILE} + text("ab") + Keys{SMILE} + Keys{key::Home, key::Esc} +
         text("s") + Keys{SMILE} + text("|"),
     {"-|\xf0\x9f\x98\x80"
      "ab\xf0\x9f\x98\x80"}},
    // The edit line's 200 bytes: a mark of two bytes that would pass them
    // is refused whole, a letter of one still fits.
    {"ACharacterPastTheEditLineIsRefusedWhole",
     kIns + text("e") + Keys(100, ACUTE_MARK) + text("y"),
     {"e" +
      [] {
        std::string m;
        for (int i = 0; i < 99; i++) m += "\xcc\x81";
        return m;
      }() +
      "y"}},
};

class Utf8Typing : public ScenarioTest, public ::testing::WithParamInterface<Utf8Case> {};

TEST_P(Utf8Typing, SavedFileHoldsTheCharacters) {
  const Utf8Case& c = GetParam();
  ScenarioResult r = run(
      {.keys = c.keys + cmd("name out.txt") + cmd("save") + cmd("exit"), .before = utf8_locale});
  EXPECT_FALSE(r.starved) << r.screen();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(same_bytes(r.file("out.txt"), lf(c.lines))) << r.screen();
}

INSTANTIATE_TEST_SUITE_P(Keys, Utf8Typing, ::testing::ValuesIn(kUtf8),
                         [](const auto& info) { return std::string(info.param.name); });

// Each character takes its width: the status row's column is the screen's.
TEST_F(ScenarioTest, Utf8CharactersTakeTheirWidthOnTheRow) {
  ScenarioResult r =
      run({.keys = kIns + Keys{NICHI, E_ACUTE} + text("e") + Keys{ACUTE_MARK, SMILE} + text("z"),
           .before = utf8_locale});
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(r.line(1),
            "\xe6\x97\xa5\xc3\xa9"
            "e\xcc\x81\xf0\x9f\x98\x80z");
  EXPECT_EQ(r.col, 7);
  EXPECT_NE(r.line(0).find("column: 7 "), std::string::npos) << r.line(0);
}

// In a 7-bit locale the same keys are nothing: no control key, no text.
TEST_F(ScenarioTest, Utf8KeysMeanNothingInA7BitLocale) {
  ScenarioResult r = run({.keys = Keys{key::Enter} + kIns + text("keep") +
                                  Keys{U_ACUTE, O_SLASH, C_CEDIL, NICHI, 0xDA, 0x9A, 0x98} +
                                  text("!") + cmd("name out.txt") + cmd("save") + cmd("exit")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(same_bytes(r.file("out.txt"), lf({"", "keep!"}))) << r.screen();
}

// UTF-8 text as keys: a character beyond ASCII as one key, a newline as Enter.
Keys utext(const std::string& s) {
  Keys k;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      k.push_back(key::Enter);
      i++;
      continue;
    }
    if (c < 0x80) {
      k.push_back(c);
      i++;
      continue;
    }
    const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    int cp = c & (0x3F >> (n - 1));
    for (int j = 1; j < n; j++) cp = cp << 6 | (static_cast<unsigned char>(s[i + j]) & 0x3F);
    k.push_back(uch(cp));
    i += static_cast<size_t>(n);
  }
  return k;
}
// A mask answered, and the walk let run.
Keys uanswer(const std::string& s) { return utext(s) + Keys{key::Enter, key::Wait}; }

// Typed, then back to line 1 in edit mode.
const Keys kSearchText = kIns +
                         utext(
                             "cafe\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe6\x97\xa5\xe6\x9c\xac"
                             " caf\xc3\xa9\nx\xe6\x97\xa5z x\xc3\xa9z xe\xcc\x81z yz") +
                         Keys{key::ctrl('e')} + text("g1") + Keys{key::Enter};

struct Utf8FindCase {
  const char* name;
  Keys keys;
  int line, col;  // where the cursor lands: the screen's column
  friend void PrintTo(const Utf8FindCase& c, std::ostream* os) { *os << c.name; }
};

const Utf8FindCase kUtf8Finds[] = {
    {"FindCafe", cmd("find") + uanswer("caf\xc3\xa9"), 2, 12},
    {"AQuestionMarkIsOneWholeCharacterAtTheEnd", cmd("find") + uanswer("caf?$"), 2, 12},
    {"AQuestionMarkOverAWideOne", cmd("find") + uanswer("x?z"), 3, 0},
    // Letters beyond ASCII are inside words: the first occurrence is part of one.
    {"WholeWordsOfLettersBeyondAscii",
     cmd("word") + cmd("find") + uanswer("\xe6\x97\xa5\xe6\x9c\xac"), 2, 7},
};

class Utf8Find : public ScenarioTest, public ::testing::WithParamInterface<Utf8FindCase> {};

TEST_P(Utf8Find, CursorLandsOnTheOccurrence) {
  const Utf8FindCase& c = GetParam();
  ScenarioResult r = run({.keys = kSearchText + c.keys, .before = utf8_locale});
  EXPECT_TRUE(r.starved) << r.screen();
  EXPECT_EQ(line_field(r), std::to_string(c.line)) << r.screen();
  EXPECT_EQ(r.col, c.col) << r.screen();
}

INSTANTIATE_TEST_SUITE_P(Masks, Utf8Find, ::testing::ValuesIn(kUtf8Finds),
                         [](const auto& info) { return std::string(info.param.name); });

// A file name beyond ASCII: typed whole, kept as its bytes, shown by its
// width (the prompt keeps its place).
TEST_F(ScenarioTest, Utf8FileNameShowsByItsWidth) {
  const std::string name =
      "\xe6\x97\xa5\xe6\x9c\xac"
      "caf\xc3\xa9.txt";  // 15 bytes, 12 cells
  ScenarioResult r = run({.keys = kIns + text("x") + Keys{key::ctrl('c')} + utext("name " + name) +
                                  Keys{key::Enter} + cmd("save"),
                          .before = utf8_locale});
  EXPECT_TRUE(r.starved) << r.screen();
  EXPECT_TRUE(r.has(name)) << r.screen();
  // The name from column 25, blanks to column 41, where the prompt starts.
  const std::string row0 = r.line(0);
  EXPECT_EQ(row0.substr(25, 19), name + "    ") << row0;
  EXPECT_NE(row0[44], ' ') << row0;
}

// Copy, move, inject, extract, the work file and its resume carry the bytes
// as they are, those that are no UTF-8 too: each line as typed, through a
// quit and the next start. (A block command looks for a stop key: the next
// keys wait until it is done.)
TEST_F(ScenarioTest, Utf8TextSurvivesTheBlockCommandsAndAResume) {
  const std::string l1 = "\xc3\xa9"
                         "1",
                    l2 = "\xe6\x97\xa5"
                         "2",
                    l3 = "\xf0\x9f\x98\x80"
                         "3 e\xcc\x81",
                    odd = "\xff\xc3( \xe6\x97";
  const std::vector<std::string> want = {l2, l3, l1, odd, l2, l3, l1};
  ScenarioResult first =
      run({.files = {{"odd.txt", odd + "\n"}},
           .keys = kIns + utext(l1 + "\n" + l2 + "\n" + l3) + cmd("copy 1 3 3") + Keys{key::Wait} +
                   cmd("move 1 1 6") + Keys{key::Wait} + cmd("inject odd.txt 3") + Keys{key::Wait} +
                   cmd("extract ext.txt 1 7") + Keys{key::Wait} + cmd("name out.txt") + cmd("quit"),
           .before = utf8_locale});
  EXPECT_EQ(first.status, 0) << first.screen();
  EXPECT_TRUE(same_bytes(first.file("ext.txt"), lf(want))) << first.screen();
  ScenarioResult again =
      run({.keys = cmd("save") + cmd("exit"), .before = utf8_locale, .dir = first.dir});
  EXPECT_EQ(again.status, 0) << again.screen();
  EXPECT_TRUE(same_bytes(again.file("out.txt"), lf(want))) << again.screen();
}

// A corpus of UTF-8 loaded, edited on one line, saved again: every other line
// byte for byte, bytes that are no UTF-8 too; the 1016-byte cut of a long
// line falls before the character it would have cut.
const std::vector<std::string> kCorpus = {
    "plain ascii line",
    "caf\xc3\xa9 na\xc3\xaf"
    "ve \xc3\x9cn\xc3\xaf"
    "c\xc3\xb6"
    "d\xc3\xa9 \xc3\x98re \xc3\x87"
    "a",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe4\xb8\xad\xe6\x96\x87 "
    "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",
    "emoji \xf0\x9f\x98\x80\xf0\x9f\x8e\x89\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd flag "
    "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
    "marks e\xcc\x81 a\xcc\x88 o\xcc\x82\xcc\xa3",
    "no UTF-8: \xff\xfe, \xc3( \xe6\x97 cut, \x80 stray, \xc0\xaf overlong, \xed\xa0\x80 surrogate",
    std::string(1014, 'x') +
        "\xe6\x97\xa5\xe6\x9c\xac"
        "tail",
    "",
    "the end",
};

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST_F(ScenarioTest, Utf8CorpusRoundTripsByteForByte) {
  ScenarioResult r = run({.files = {{"c.txt", joined(kCorpus)}},
                          .args = {"c.txt"},
                          // The key after the load's "Line split." notice.
                          .keys = text(" ") + kIns + text("> ") + cmd("resave") + cmd("exit"),
                          .before = utf8_locale});
  EXPECT_EQ(r.status, 0) << r.screen();
  std::vector<std::string> want = kCorpus;
  want[0] = "> " + want[0];
  want[6] = std::string(1014, 'x');
  want.insert(want.begin() + 7,
              "\xe6\x97\xa5\xe6\x9c\xac"
              "tail");
  EXPECT_TRUE(same_bytes(r.file("c.txt"), joined(want))) << r.screen();
}

// A row of the window shows its line as far as the window reaches, however
// many bytes that takes: characters of several marks (Hindi's consonant and
// virama, Hebrew's letter and two points) keep every mark, and a row wider
// than 200 columns is full too, in either locale.
TEST_F(ScenarioTest, RowsShowTheirLineAsFarAsTheWindowReaches) {
  const struct {
    const char* name;
    bool utf8;
    int rows, cols;
    std::string unit;  // the line is as many as a stored line holds, 400 at most
    int shown;         // units shown on the row
  } cases[] = {
      {"ka virama", true, 25, 80, "\xe0\xa4\x95\xe0\xa5\x8d", 79},
      {"shin qamats shin dot", true, 25, 80, "\xd7\xa9\xd6\xb8\xd7\x81", 79},
      {"e dot below circumflex", true, 25, 80, "e\xcc\xa3\xcc\x82", 79},
      {"wide", true, 25, 80, "\xe6\x97\xa5", 39},
      {"ascii", false, 25, 80, "x", 79},
      {"ascii 250 columns", false, 30, 250, "x", 249},
      {"e acute 250 columns", true, 30, 250, "\xc3\xa9", 249},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    while (line.size() + c.unit.size() <= 1000 && line.size() < 400 * c.unit.size()) line += c.unit;
    ScenarioResult r = run({.files = {{"t.txt", "top\n" + line + "\nend\n"}},
                            .args = {"t.txt"},
                            .before = c.utf8 ? std::function<void()>(utf8_locale) : nullptr,
                            .rows = c.rows,
                            .cols = c.cols});
    ASSERT_TRUE(r.starved) << r.screen();
    std::string want;
    for (int i = 0; i < c.shown; i++) want += c.unit;
    EXPECT_EQ(r.line(2), want) << r.screen();
    EXPECT_EQ(r.line(3), "end");
  }
}

// A "?" of the change mask takes the whole character its "?" found.
TEST_F(ScenarioTest, Utf8ChangeCarriesWholeCharacters) {
  ScenarioResult r =
      run({.keys = kSearchText + cmd("change") + uanswer("x?z") + uanswer("<?>") + text("a") +
                   Keys{key::Wait} + cmd("name out.txt") + cmd("save") + cmd("exit"),
           .before = utf8_locale});
  EXPECT_EQ(r.status, 0) << r.screen();
  EXPECT_TRUE(same_bytes(
      r.file("out.txt"),
      lf({"cafe", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9",
          "<\xe6\x97\xa5> <\xc3\xa9> <e\xcc\x81> yz"})))
      << r.screen();
}

}  // namespace
}  // namespace quen::test
