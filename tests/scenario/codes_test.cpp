// The command codes whose whole meaning is one editing operation: each key
// reaches its own operation, and the mode stays as it was.

#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

// One row of the table: the keys to play, then the cursor position and screen rows they must leave
// behind.
struct CodeCase {
  const char* name;
  Keys keys;  // from line 1, column 0 of kText, in edit mode
  // line counts from 1 and col from 0. The test also takes line as the screen row, since row 0
  // holds the status, so a case must not scroll the window.
  int line, col;
  Rows rows;
  // Lets GoogleTest print a failing case by its name instead of its raw bytes.
  friend void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }
};

// The first line is 11 characters long, so joining the second to it leaves the cursor at column
// 11.
const std::string kText = "abc def ghi\nsecond\nthird\n";

// Word moves on the first line: two Ctrl-F go from column 0 to 4 to 8, and Ctrl-B then lands on 6,
// the f of def.
const CodeCase kCodes[] = {
    {"CtrlFNextWord", Keys{key::ctrl('f')}, 1, 4, {{1, "abc def ghi"}}},
    // Back to the last letter of the word before.
    {"CtrlBPreviousWord", Keys{key::ctrl('f'), key::ctrl('f'), key::ctrl('b')}, 1, 6, {}},
    {"RightOneCharacter", Keys{key::Right}, 1, 1, {}},
    {"CtrlROneCharacter", Keys{key::ctrl('r')}, 1, 1, {}},
    {"LeftOneCharacter", Keys{key::Right, key::Right, key::Left}, 1, 1, {}},
    {"CtrlHDeletesLeft", Keys{key::Right, key::Right, key::ctrl('h')}, 1, 1, {{1, "ac def ghi"}}},
    {"DelDeletesUnder", Keys{key::Del}, 1, 0, {{1, "bc def ghi"}}},
    {"CtrlSSplits",
     Keys{key::Right, key::Right, key::Right, key::ctrl('s')},
     2,
     0,
     {{1, "abc"}, {2, " def ghi"}, {3, "second"}}},
    {"CtrlGJoinsToTheLineAbove",
     Keys{key::Down, key::ctrl('g')},
     1,
     11,
     {{1, "abc def ghisecond"}, {2, "third"}}},
    {"CtrlZDeletesTheLine", Keys{key::ctrl('z')}, 1, 0, {{1, "second"}, {2, "third"}}},
    {"CtrlXAbandonsTheLine", Keys{key::Del, key::Del, key::ctrl('x')}, 1, 0, {{1, "abc def ghi"}}},
    {"CtrlWRepeatsUp", Keys{key::Down, key::Down, key::ctrl('w')}, 1, 0, {}},
    {"CtrlORepeatsDown", Keys{key::ctrl('o')}, 3, 0, {{4, kEof}}},
    {"CtrlPPagesDown", Keys{key::ctrl('p')}, 3, 0, {}},
    {"CtrlQPagesUp", Keys{key::Down, key::Down, key::ctrl('q')}, 1, 0, {}},
};

class PlainCodes : public ScenarioTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(PlainCodes, ReachTheirOperation) {
  const CodeCase& c = GetParam();
  ScenarioResult r = run({.files = {{"t.txt", kText}}, .args = {"t.txt"}, .keys = c.keys});
  // No case ends with an exit command, so the keys must run out while the editor still waits for
  // more.
  EXPECT_TRUE(r.starved) << r.screen();
  EXPECT_EQ(line_field(r), std::to_string(c.line)) << r.screen();
  EXPECT_EQ(r.col, c.col) << r.screen();
  EXPECT_EQ(r.row, c.line);
  EXPECT_EQ(prompt_of(r), "edit:");
  expect_rows(r, c.rows);
}

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Keys, PlainCodes, ::testing::ValuesIn(kCodes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quen::test
