// The commands in the whole editor with every trace point on: each entry
// has its exit (a missing or misnamed one ends the program with status 1),
// also when a load ends in a disk error, and movecopy's second line shows
// the parsed block.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

// The line limit these tests meet, lowered from the buffer's own so that
// a text of a few thousand lines reaches it.
constexpr int32_t kLineLimit = 32766;
const bool limit_lowered = (buf_maxlines = kLineLimit, true);

// The checks, in a process of their own: the editor's state (the trace
// facility's among it) must start fresh, and the tests before this one in
// the same program have used it. 0 when all held; what failed on stderr.
int traced_run() {
  std::string big;
  for (int i = 0; i <= kLineLimit; i++) big += "\r\n";
  Scenario s;
  s.files = {{"in.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n"}, {"big.txt", big}};
  s.args = {"++*", "in.txt"};
  s.keys = cmd("copy 2 3 5") + cmd("move 1 1 8") + cmd("delete 2") + cmd("extract ex.txt 1 2") +
           cmd("inject ex.txt 0") + cmd("inject nothere.txt") + Keys{' '} + cmd("tabs 4") +
           cmd("tabs x") + Keys{' '} + cmd("g 3") + cmd("copy 9") + Keys{' '} +
           cmd("name out.txt") + cmd("save") + cmd("resave") + cmd("help") + Keys{' '} +
           cmd("load big.txt") + Keys{' '} + cmd("resave") + Keys{' '} + cmd("x");
  const ScenarioResult r = run_scenario(s);
  const std::string trace = r.file("trace");
  int bad = 0;
  auto check = [&bad](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      bad = 1;
    }
  };
  check(!r.crashed && !r.starved && r.status == 0, "the run ends normally");
  check(r.file("out.txt") == "2\r\n4\r\n2\r\n4\r\n5\r\n2\r\n3\r\n6\r\n1\r\n", "out.txt");
  check(r.file("ex.txt") == "2\r\n4\r\n", "ex.txt");
  // The failed load named no file for the resave after it.
  check(r.file("big.txt") == big, "big.txt untouched");
  check(trace.find("movecopy: fstart 2, fend 3, tstart 5\n") != std::string::npos, "copy's block");
  check(trace.find("movecopy: fstart 1, fend 1, tstart 8\n") != std::string::npos, "move's block");
  check(trace.find("get3args: (copy 2 3 5, ") != std::string::npos, "get3args entry");
  check(trace.find("load: returns 1") != std::string::npos, "load's exit");
  return bad;
}

TEST(TracedCommands, EveryEntryHasItsExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(traced_run()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quen::test
