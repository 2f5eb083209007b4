// The terminal going away: whatever was typed is kept in the work file (or,
// when that cannot be written, in a rescue file), and the next start in the
// same directory resumes it.

#include "system/system.h"
#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

const Keys kIns{key::ctrl('n')};

Scenario hangup(Keys keys, Files files = {}, std::vector<std::string> args = {}) {
  return Scenario{.files = std::move(files),
                  .args = std::move(args),
                  .keys = std::move(keys),
                  .hangup_at_end = true};
}

TEST_F(ScenarioTest, HangupKeepsTheTypedTextForTheNextStart) {
  struct Case {
    const char* name;
    Keys keys;
    std::string file_name;  // as the resumed status row shows it
    Rows rows;
  };
  const Case cases[] = {
      {"named, line stored",
       kIns + text("one") + Keys{key::Enter} + text("two") + cmd("name k.txt"),
       "k.txt",
       {{1, "one"}, {2, "two"}, {3, kEof}}},
      // The edit line is written back before the suspend.
      {"line still being typed",
       kIns + text("one") + cmd("name k.txt") + kIns + text("!"),
       "k.txt",
       {{1, "one!"}, {2, kEof}}},
      {"no name", kIns + text("nameless"), "..no file..", {{1, "nameless"}, {2, kEof}}},
      // The terminal goes while a command line or a question waits.
      {"during the command line",
       kIns + text("typed") + Keys{key::ctrl('c')} + text("exi"),
       "..no file..",
       {{1, "typed"}}},
      {"at the exit question", kIns + text("typed") + cmd("exit"), "..no file..", {{1, "typed"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioResult gone = run(hangup(c.keys));
    EXPECT_FALSE(gone.starved);
    EXPECT_EQ(gone.status, 0);
    ASSERT_TRUE(gone.has(kWork)) << gone.screen();

    ScenarioResult back = run({.dir = gone.dir});
    EXPECT_TRUE(back.starved);
    EXPECT_EQ(name_field(back), c.file_name);
    expect_rows(back, c.rows);
  }
}

// Nothing changed: nothing to keep, and no work file is left behind.
TEST_F(ScenarioTest, HangupWithoutChangesLeavesNoWorkFile) {
  ScenarioResult r = run(hangup(text("+"), {{"a.txt", "one\n"}}, {"a.txt"}));
  EXPECT_FALSE(r.starved);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.has(kWork));
  EXPECT_EQ(r.file("a.txt"), "one\n");
  ScenarioResult again = run({.args = {"a.txt"}, .dir = r.dir});
  EXPECT_EQ(again.line(1), "one");
}

// A text far larger than the slots, changed in several blocks, comes back
// whole after the hang-up.
TEST_F(ScenarioTest, HangupKeepsALargeSwappedText) {
  std::vector<std::string> want;
  for (int i = 1; i <= 2000; i++) want.push_back(std::to_string(i) + std::string(40, '.'));
  std::string body;
  for (const auto& l : want) body += l + "\n";
  const Keys edit = text("g700") + Keys{key::Enter} + kIns + text("A") + Keys{key::ctrl('e')} +
                    text("g1400") + Keys{key::Enter, key::ctrl('z')} + text("g3") +
                    Keys{key::Enter} + kIns + text("B");
  want[699] = "A" + want[699];
  want.erase(want.begin() + 1399);
  want[2] = "B" + want[2];
  Scenario s = hangup(edit, {{"big.txt", body}}, {"big.txt"});
  s.before = [] { sys_fail_nth(SysOp::alloc, 11); };
  ScenarioResult gone = run(s);
  EXPECT_EQ(gone.status, 0);
  ASSERT_TRUE(gone.has(kWork));
  EXPECT_EQ(gone.file("big.txt"), body) << "the hang-up writes no text file";

  ScenarioResult back = run({.keys = cmd("resave") + cmd("exit"), .dir = gone.dir});
  EXPECT_FALSE(back.starved) << back.screen();
  EXPECT_EQ(back.status, 0);
  EXPECT_TRUE(same_bytes(back.file("big.txt"), lf(want)));
}

// When the work file cannot be written, the text goes to a rescue file
// beside the edited one, never over an existing file.
TEST_F(ScenarioTest, HangupWritesARescueFileWhenTheSuspendFails) {
  Scenario s = hangup(kIns + text("rescued") + cmd("name r.txt") + Keys{key::Wait});
  s.at_batch = [](int) { sys_fail_nth(SysOp::write, 1); };
  ScenarioResult r = run(s);
  EXPECT_FALSE(r.starved);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file("r.txt.save"), lf({"rescued"})) << r.screen();
  EXPECT_FALSE(r.has(kWork)) << "a half-written work file would stop the next start";

  s.files = {{"r.txt.save", "older\n"}};
  r = run(s);
  EXPECT_EQ(r.file("r.txt.save"), "older\n");
  EXPECT_EQ(r.file("r.txt.save1"), lf({"rescued"}));
}

// When neither the work file nor a rescue file can be written, the run ends
// with status 1 and leaves what the work file holds, not nothing.
TEST_F(ScenarioTest, HangupThatCanKeepNothingSaysSo) {
  Scenario s = hangup(kIns + text("rescued") + cmd("name r.txt") + Keys{key::Wait});
  s.at_batch = [](int) { sys_fail_nth(SysOp::write, 1); };
  s.files.push_back({"r.txt.save", "old\n"});
  for (int i = 1; i < 100; i++) s.files.push_back({"r.txt.save" + std::to_string(i), "old\n"});
  ScenarioResult r = run(s);
  EXPECT_FALSE(r.starved);
  EXPECT_EQ(r.status, 1) << r.screen();
  EXPECT_TRUE(r.has(kWork));
  EXPECT_EQ(r.file("r.txt.save"), "old\n");
  EXPECT_EQ(r.file("r.txt.save99"), "old\n");
}

// Before the buffer has started there is nothing to keep: a work file that
// the start refused stays exactly as it was.
TEST_F(ScenarioTest, HangupAtTheGarbledMessageLeavesTheWorkFile) {
  std::string garbled(1024, 'x');
  garbled.replace(6, 5, std::string("1234\0", 5));  // a resume header, damaged
  ScenarioResult r = run(hangup({}, {{kWork, garbled}}));
  EXPECT_FALSE(r.starved);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file(kWork), garbled);
}

}  // namespace
}  // namespace quen::test
