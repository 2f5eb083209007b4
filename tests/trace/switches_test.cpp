// The command-line switches: argument handling, their order rules, disable
// counts, and wildcard matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/trace/child.h"

namespace quen::test {
namespace {

const std::string kBanner = "Wendal support routines version 1.5\n";

TEST(WildcardMatch, Cases) {
  // A pure function: safe to call outside a child.
  const struct {
    // A star accepts whatever is left of the name and ends the comparison, so a*b matches axyz and
    // also a. A question mark needs exactly one character, so ed? does not match ed. Case counts.
    const char* pattern;
    const char* name;
    int matches;
  } cases[] = {
      {"buf*", "bufins", 1},   {"buf*", "buf", 1},     {"buf*", "bu", 0},
      {"a*b", "axyz", 1},      {"a*b", "a", 1},        {"*", "", 1},
      {"??", "ab", 1},         {"??", "a", 0},         {"??", "abc", 0},
      {"ed??", "edup", 1},     {"ed??", "eddel", 0},   {"ed?", "ed", 0},
      {"bufins", "bufins", 1}, {"bufins", "bufin", 0}, {"bufin", "bufins", 0},
      {"Buf*", "buf", 0},      {"?*", "", 0},          {"", "", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wd_match(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

TEST_F(TraceTest, ParseTakesOutTheSwitchesAndKeepsTheRest) {
  ChildRun r = run([] {
    // "+-c" begins with neither prefix, so it is an ordinary argument and keeps its place among
    // those that remain.
    char* argv[] = {(char*)"quen", (char*)"a",   (char*)"--x", (char*)"b",
                    (char*)"++y",  (char*)"+-c", (char*)"++Z", nullptr};
    int argc = 7;
    wd_init(WD_VERSION);
    WD_PARSE(&argc, argv, "++", "--");
    note("argc", argc);
    // Reads all seven original slots and not just the four that count. The kept arguments have
    // moved to the front; slots 4 to 6 still hold ++y, +-c and ++Z.
    for (int i = 0; i < 7; ++i) note(argv[i]);
  });
  EXPECT_EQ(r.status, 0);
  // Past the new count the list is left as it was.
  EXPECT_EQ(r.notes, "argc=4\nquen\na\nb\n+-c\n++y\n+-c\n++Z\n");
  EXPECT_EQ(r.trace, kBanner + "Disabling trace of x\nEnabling trace of y\nEnabling trace of Z\n");
}

TEST_F(TraceTest, FileNameThenSwitch) {
  ChildRun r = run([] {
    char* argv[] = {(char*)"quen", (char*)"file.txt", (char*)"++bufins", nullptr};
    int argc = 3;
    wd_init(WD_VERSION);
    // A switch may follow an ordinary argument; parsing does not stop at the file name.
    WD_PARSE(&argc, argv, "++", "--");
    note("argc", argc);
    note(argv[1]);
  });
  EXPECT_EQ(r.notes, "argc=2\nfile.txt\n");
  EXPECT_EQ(r.trace, kBanner + "Enabling trace of bufins\n");
}

TEST_F(TraceTest, SwitchMessagesAndFailures) {
  // Static, so that the address in the expected message is the one the child prints.
  static const char bad[] = "++bu-fins";
  const struct {
    std::vector<const char*> args;
    int status;
    std::string written;  // after the banner
  } cases[] = {
      {{"++"}, 1, "Lone '++'\n"},
      {{"--"}, 1, "Lone '--'\n"},
      {{"file", "--"}, 1, "Lone '--'\n"},
      {{"++trace"}, 0, "Enabling ALL tracing...\n"},
      {{"--trace"}, 0, "Disabling ALL tracing...\n"},
      {{"--3bufins"}, 0, "Disabling trace of 3bufins\ndisable count ignored after off prefix\n"},
      {{"++3buf*"}, 0, "Enabling trace of 3buf*\ndisable count ignored in wildcard\n"},
      {{"--3buf*"}, 0, "Disabling trace of 3buf*\ndisable count ignored in wildcard\n"},
      {{bad},
       1,
       "Enabling trace of bu-fins\nwd_check: TRACE_ON: bad character: - in bu-fins @ " +
           addr(bad + 5) + "\n"},
      {{"--+x"}, 1, "Disabling trace of +x\nwd_check: TRACE_OFF: bad character: + in +x @ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    ChildRun r = run([&] {
      std::vector<char*> argv{(char*)"quen"};
      for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
      int argc = (int)argv.size();
      wd_init(WD_VERSION);
      WD_PARSE(&argc, argv.data(), "++", "--");
    });
    EXPECT_EQ(r.status, c.status);
    // Compares as far as the expected text goes. The row for "--+x" ends at the @, because the
    // address of that literal is not known here.
    EXPECT_EQ(r.trace.substr(0, kBanner.size() + c.written.size()), kBanner + c.written);
    if (c.status == 0) {
      // A run that succeeds must have written nothing more, so extra messages are caught as well.
      EXPECT_EQ(r.trace.size(), kBanner.size() + c.written.size());
    }
  }
}

TEST_F(TraceTest, TraceCannotBeASinglePoint) {
  ChildRun r = run([] {
    // The second switch undoes the first. Neither makes a record for a point called "trace", so no
    // slot is used.
    start({"--trace", "++trace"});
    note("used", wd_used);
    note("alloff", wd_alloff);
  });
  EXPECT_EQ(r.notes, "used=0\nalloff=0\n");
}

// Which points end up on, for switches in order. Names are looked up after
// the switches (those not named by a switch are registered then).
TEST_F(TraceTest, LaterSwitchesOverrideEarlierOnes) {
  // The position of a name here is the position of its digit in the expected strings. In the row
  // with ++*, --ed* and ++e?, edup and eddel are turned off by the second pattern, and ed is
  // turned on again by the third.
  const std::vector<const char*> names = {"bufins", "bufdel", "buf", "edup", "eddel", "ed"};
  const struct {
    std::vector<const char*> args;
    const char* enabled;  // one digit per name above
  } cases[] = {
      {{"++buf*", "--bufins"}, "011000"},  // a name after a pattern overrides it
      {{"--bufins", "++buf*"}, "111000"},  // a pattern after a name overrides the name
      {{"++bufins", "--buf*"}, "000000"},
      {{"++b*", "--bu?ins"}, "011000"},  // the newest matching pattern decides
      {{"--bu?ins", "++b*"}, "111000"},
      {{"++ed??"}, "000100"},
      {{"++*", "--ed*", "++e?"}, "111001"},
      {{"++bufins", "--bufins", "++bufins"}, "100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enabled);
    std::remove("notes");
    ChildRun r = run([&] {
      std::vector<char*> argv{(char*)"quen"};
      for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
      int argc = (int)argv.size();
      wd_init(WD_VERSION);
      WD_PARSE(&argc, argv.data(), "++", "--");
      std::string on;
      // The lookup registers a name that no switch has mentioned, and the new record takes its
      // setting from the patterns.
      for (const char* n : names) on += std::to_string(wd_lookup("X", n)->enabled);
      note(on);
    });
    EXPECT_EQ(r.notes, std::string(c.enabled) + "\n");
  }
}

// Makes one entry and one exit on the chosen point, which is two passes as far as the disable
// counts go.
void call(const char* which) {
  if (which[0] == 'p') {
    // The paren comes out only when the entry is on, so a silenced entry leaves no stray character
    // behind.
    if (TRACEPB("p")) wd_prpar();
    wd_exits("p");
  } else {
    TICKB("q");
    wd_exits("q");
  }
}

TEST_F(TraceTest, DisableCountSilencesEntriesAndExitsTogether) {
  ChildRun r = run([] {
    // Two calls make four passes. The count goes 3, 2, 1, 0 over the first three, so the second
    // call's entry is silent but its exit is written; the third call writes both.
    start({"++3p"});
    for (int i = 0; i < 3; ++i) call("p");
  });
  EXPECT_EQ(r.trace, kBanner +
                         "Enabling trace of 3p\n"
                         "p: exits\n"  // the fourth pass: the second call's exit
                         "p: )\np: exits\n");
}

TEST_F(TraceTest, GlobalCountSilencesAllAndUsesUpTheirOwnCounts) {
  ChildRun r = run([] {
    start({"++5p", "++q", "--3"});  // either prefix sets the global count
    call("q");                      // both passes silenced by the global count (3 -> 1)
    call("p");  // entry: the global count, which also takes p's 5 -> 4; exit: p's own, 4 -> 3
    call("q");  // on
    // Noted before the last two calls, so the 3 is what p has left after one entry under the
    // global count and one exit under its own.
    note("skip", wd_skip);
    note("disable", wd_lookup("X", "p")->disable);
    call("p");  // 3 -> 1
    call("p");  // 1 -> 0, then the exit writes
  });
  EXPECT_EQ(r.trace, kBanner +
                         "Enabling trace of 5p\n"
                         "Enabling trace of q\n"
                         "Disabling trace of 3\n"
                         "q:\nq: exits\n"
                         "p: exits\n");
  EXPECT_EQ(r.notes, "skip=0\ndisable=3\n");
}

TEST_F(TraceTest, CountsAreReplacedAndHeldAtTheLargest) {
  ChildRun r = run([] {
    // The second global count is too large and is held at the maximum, then 7 replaces it. The
    // count for p is 2 to the power 32, which would become 0 if it wrapped in 32 bits; it is held
    // at INT32_MAX instead.
    start({"++12", "++99999999999999999999", "++4294967296p", "++7"});
    note("skip", wd_skip);
    note("disable", wd_lookup("X", "p")->disable);
    // Once the switches are parsed no count may be left waiting, or a later point could pick it
    // up.
    note("pending", wd_pending);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.notes, "skip=7\ndisable=" + std::to_string(INT32_MAX) + "\npending=0\n");
}

TEST_F(TraceTest, CountWithAKnownNameIsNotApplied) {
  ChildRun r = run([] {
    // The first switch registers p, so the second finds a record already there and leaves its
    // disable count at 0 instead of setting 4.
    start({"++p", "++4p"});
    note("disable", wd_lookup("X", "p")->disable);
  });
  EXPECT_EQ(r.notes, "disable=0\n");
}

}  // namespace
}  // namespace quen::test
