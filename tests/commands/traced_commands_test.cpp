// The commands in the whole editor with every trace point on: each entry
// has its exit (a missing or misnamed one ends the program with status 1),
// also when a load ends in a disk error, and movecopy's second line shows
// the parsed block.
#include <algorithm>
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
  // The refused load leaves big.txt as it was, and the text its own name.
  check(r.file("big.txt") == big, "big.txt untouched");
  check(trace.find("movecopy: fstart 2, fend 3, tstart 5\n") != std::string::npos, "copy's block");
  check(trace.find("movecopy: fstart 1, fend 1, tstart 8\n") != std::string::npos, "move's block");
  check(trace.find("get3args: (copy 2 3 5, ") != std::string::npos, "get3args entry");
  check(trace.find("load: returns 1") != std::string::npos, "load's exit");
  return bad;
}

// A move that relinks its blocks (the copy would not find them free), with
// every trace point on: each entry has its exit and the text is as moved.
int traced_relink() {
  std::string text, want;
  std::vector<std::string> lines;
  for (int i = 1; i <= 120; i++) lines.push_back(std::to_string(i) + std::string(66, 'r'));
  for (const std::string& l : lines) text += l + "\r\n";
  // move 1 100 120, then move 90 119 0: lines 101..120 and 1..100, then
  // the moved lines 90..119 first.
  std::vector<std::string> v(lines.begin() + 100, lines.end());
  v.insert(v.end(), lines.begin(), lines.begin() + 100);
  std::rotate(v.begin(), v.begin() + 89, v.begin() + 119);
  for (const std::string& l : v) want += l + "\r\n";
  Scenario s;
  s.files = {{"in.txt", text}};
  s.args = {"++*", "in.txt"};
  // Nine blocks of text, five more to spare: too few for a copy.
  s.before = [] { buf_maxblocks = 14; };
  s.keys =
      cmd("move 1 100 120") + cmd("move 90 119 0") + cmd("name out.txt") + cmd("save") + cmd("x");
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
  check(r.file("out.txt") == want, "out.txt");
  check(trace.find("bufmove: (1, 100, 120)") != std::string::npos, "the first move relinks");
  check(trace.find("bufmove: (90, 30, 0)") != std::string::npos, "the second move relinks");
  check(trace.find("bufmove: exits") != std::string::npos, "its exit");
  return bad;
}

TEST(TracedCommands, ARelinkingMoveHasItsExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(traced_relink()), ::testing::ExitedWithCode(0), "");
}

TEST(TracedCommands, EveryEntryHasItsExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(traced_run()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quen::test
