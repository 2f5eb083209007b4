// The repeating moves (d, u, Ctrl-O, Ctrl-W) at a reader's pace: on the
// headless screen's fake clock each step is drawn and waited for, they go
// between 20 and 60 lines a second, and the first key typed stops them
// within one step and is discarded.

#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

struct WalkCase {
  const char* name;
  Keys keys;  // on line 1 of a 2000-line text; the last key starts the walk
  int from;   // the line the walk starts on
  int dir;    // 1 down, -1 up
  int key;    // typed in the middle of the walk, at 3 s
  std::string prompt;
  friend void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }
};

constexpr long kKeyAt = 3000;

const WalkCase kWalks[] = {
    {"EditD", text("d"), 1, 1, 'x', "edit:"},
    {"CtrlOInInsert", Keys{key::ctrl('n'), key::ctrl('o')}, 1, 1, 'y', "insert:"},
    {"EditU", cmd("g1990") + text("u"), 1990, -1, 'x', "edit:"},
    {"CtrlWInInsert", cmd("g1990") + Keys{key::ctrl('n'), key::ctrl('w')}, 1990, -1, 'y',
     "insert:"},
    {"EscDInInsert", Keys{key::ctrl('n'), key::Esc} + text("d"), 1, 1, key::Down, "insert:"},
};

class Walk : public ScenarioTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(Walk, GoesAtAReadersPaceAndStopsAtTheKey) {
  const WalkCase& c = GetParam();
  ScenarioResult r = run({.files = {{"t.txt", numbered(2000)}},
                          .args = {"t.txt"},
                          .keys = c.keys,
                          .timed_keys = {{kKeyAt, c.key}}});
  ASSERT_TRUE(r.starved) << "the editor ended early\n" << r.screen();
  const int line = std::stoi(line_field(r));
  const int steps = (line - c.from) * c.dir;
  ASSERT_GT(steps, 0) << r.screen();
  // The walk stopped at the key, far from the text's end, and within one
  // step of it (one step is at most 1/20 s).
  EXPECT_GE(r.clock_ms, kKeyAt);
  EXPECT_LE(r.clock_ms, kKeyAt + 50);
  const double rate = steps * 1000.0 / static_cast<double>(r.clock_ms);
  EXPECT_GE(rate, 20.0) << steps << " lines in " << r.clock_ms << " ms";
  EXPECT_LE(rate, 60.0) << steps << " lines in " << r.clock_ms << " ms";
  // Each step was shown before the next: one wait for every line moved.
  EXPECT_GE(r.timed_waits, steps);
  // The key was discarded: the mode is as before and nothing was typed.
  EXPECT_EQ(prompt_of(r), c.prompt);
  EXPECT_EQ(r.line(r.row), std::to_string(line)) << r.screen();
}

INSTANTIATE_TEST_SUITE_P(Repeating, Walk, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a key the walk goes on to its end, still one paced step a line.
TEST_F(ScenarioTest, AWalkWithoutAKeyReachesTheEndAtTheSamePace) {
  ScenarioResult r =
      run({.files = {{"t.txt", numbered(300)}}, .args = {"t.txt"}, .keys = text("d")});
  ASSERT_TRUE(r.starved) << r.screen();
  EXPECT_EQ(line_field(r), "300");
  EXPECT_EQ(r.line(24), kEof);
  const double rate = 299 * 1000.0 / static_cast<double>(r.clock_ms);
  EXPECT_GE(rate, 20.0);
  EXPECT_LE(rate, 60.0);
}

}  // namespace
}  // namespace quen::test
