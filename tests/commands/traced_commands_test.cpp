// The commands in the whole editor with every trace point on: each entry
// has its exit (a missing or misnamed one ends the program with status 1),
// also when a load ends in a disk error, and movecopy's second line shows
// the parsed block.
#include <string>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

TEST(TracedCommands, EveryEntryHasItsExit) {
  std::string big;
  for (int i = 0; i <= MAX_LINES; i++) big += "\r\n";
  Scenario s;
  s.files = {{"in.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n"}, {"big.txt", big}};
  s.args = {"++*", "in.txt"};
  s.keys = cmd("copy 2 3 5") + cmd("move 1 1 8") + cmd("delete 2") + cmd("extract ex.txt 1 2") +
           cmd("inject ex.txt 0") + cmd("inject nothere.txt") + Keys{' '} + cmd("tabs 4") +
           cmd("tabs x") + Keys{' '} + cmd("g 3") + cmd("copy 9") + Keys{' '} +
           cmd("name out.txt") + cmd("save") + cmd("resave") + cmd("help") + Keys{' '} +
           cmd("load big.txt") + Keys{' '} + cmd("resave") + Keys{' '} + cmd("x");
  const ScenarioResult r = run_scenario(s);
  ASSERT_FALSE(r.crashed);
  EXPECT_FALSE(r.starved);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file("out.txt"), "2\r\n4\r\n2\r\n4\r\n5\r\n2\r\n3\r\n6\r\n1\r\n");
  EXPECT_EQ(r.file("ex.txt"), "2\r\n4\r\n");
  EXPECT_EQ(r.file("big.txt"), big) << "the failed load named no file to resave over";
  const std::string trace = r.file("trace");
  EXPECT_NE(trace.find("movecopy: fstart 2, fend 3, tstart 5\n"), std::string::npos);
  EXPECT_NE(trace.find("movecopy: fstart 1, fend 1, tstart 8\n"), std::string::npos);
  EXPECT_NE(trace.find("get3args: ("), std::string::npos);
  EXPECT_NE(trace.find("load: returns 1"), std::string::npos);
}

}  // namespace
}  // namespace quen::test
