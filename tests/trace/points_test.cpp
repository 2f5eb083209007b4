// Trace points: the macros, registration and lookup, the name check, the
// pass, and the trace file itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/trace/child.h"

namespace quen::test {
namespace {

const std::string kBanner = "Wendal support routines version 1.5\n";

// --- the macros ---

struct MacroCase {
  // The label is also tested below: rows that start with "TICK" have no result of their own.
  const char* label;
  int (*pass)();  // its own use site of the macro, on the trace point "p"
  int pushes;
  const char* written;  // at depth 2 before the pass, point on
};

// Each lambda holds a separate macro use, and so a separate cached trace point lookup. The TICK
// rows produce no value, so the comma operator gives 7 as a marker.
const MacroCase kMacros[] = {
    {"TRACE", [] { return TRACE("p"); }, 0, ""},
    {"TRACEP", [] { return TRACEP("p"); }, 0, "p: "},
    {"TRACEPB", [] { return TRACEPB("p"); }, 1, ".p: "},
    {"TICK", [] { return TICK("p"), 7; }, 0, "p:\n"},
    {"TICKB", [] { return TICKB("p"), 7; }, 1, ".p:\n"},
    {"STATB", [] { return STATB("p"); }, 1, ""},
};

using Macros = TraceTest;

TEST_F(Macros, EachWritesCountsAndPushesAsItsRowSays) {
  for (const MacroCase& m : kMacros) {
    for (bool on : {true, false}) {
      SCOPED_TRACE(std::string(m.label) + (on ? " on" : " off"));
      std::remove("notes");
      std::remove("trace");  // a run with nothing traced makes none
      ChildRun r = run([&] {
        if (on)
          start({"++p"});
        else
          start();
        STATB("o1");
        STATB("o2");
        // No file yet when nothing has been traced.
        long written = wd_file != nullptr ? std::ftell(wd_file) : 0;
        int result = m.pass();
        note("result", result);
        note("depth", wd_depth);
        note("hits", wd_lookup("X", "p")->hits);
        std::fflush(wd_file);
        note(read_file_bytes("trace").substr(written));
      });
      ASSERT_EQ(r.status, 0);
      bool returns = std::strncmp(m.label, "TICK", 4) != 0;
      std::string want_result = returns ? std::to_string(on ? 1 : 0) : "7";
      EXPECT_EQ(r.notes, "result=" + want_result + "\ndepth=" + std::to_string(2 + m.pushes) +
                             "\nhits=1\n" + (on ? m.written : "") + "\n");
    }
  }
}

TEST_F(Macros, ReportABadNameUnderTheirOwnLabel) {
  // Static storage lets the captureless lambdas use the array and gives parent and child the same
  // address to print.
  static const char bad[] = "bu-fins";
  const struct {
    const char* label;
    void (*pass)();
  } cases[] = {
      {"TRACE", [] { (void)TRACE(bad); }},     {"TRACEP", [] { (void)TRACEP(bad); }},
      {"TRACEPB", [] { (void)TRACEPB(bad); }}, {"TICK", [] { TICK(bad); }},
      {"TICKB", [] { TICKB(bad); }},           {"STATB", [] { (void)STATB(bad); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ChildRun r = run([&] {
      start();
      c.pass();
    });
    EXPECT_EQ(r.status, 1);
    // The printed address is one past the offending character: the hyphen is at index 2 and the
    // message shows bad + 3.
    EXPECT_EQ(r.trace, kBanner + "wd_check: " + c.label + ": bad character: - in bu-fins @ " +
                           addr(bad + 3) + "\n");
  }
}

TEST_F(Macros, AUseSiteLooksItsNameUpOnceAndSitesShareTheRecord) {
  ChildRun r = run([] {
    start();
    // One lambda is one use site however often it is called, so its second call must use the
    // cached point.
    auto site_a = [] { return TRACE("shared"); };
    site_a();
    TICK("other");  // its lookup leaves the label "TICK"
    site_a();
    // A repeated lookup in site_a would have set the label back to "TRACE".
    note(wd_label);
    (void)TRACEP("shared");  // a second site, the same record
    note("used", wd_used);
    // Two passes by site_a and one by TRACEP add up to 3 on the shared record; "other" is the
    // second record in use.
    note("hits", wd_lookup("X", "shared")->hits);
  });
  EXPECT_EQ(r.notes, "TICK\nused=2\nhits=3\n");
}

// A reset starts the run afresh: the stack empty, the file closed and made
// anew by the next output. The points stay registered with their switches,
// so a use site that looked its point up before still passes the same one.
TEST_F(Macros, AResetKeepsThePointsTheUseSitesHold) {
  ChildRun r = run([] {
    start({"++shared"});
    auto site = [] { TICKB("shared"); };
    site();
    note("depth", wd_depth);
    wd_reset();
    note("depth", wd_depth);
    note(wd_isopen() ? "open" : "closed");
    site();
    TICK("other");  // a point new after the reset takes a record of its own
    note("used", wd_used);
    note("hits", wd_lookup("X", "shared")->hits);
    note("depth", wd_depth);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.notes, "depth=1\ndepth=0\nclosed\nused=2\nhits=2\ndepth=1\n");
  EXPECT_EQ(r.trace, "shared:\n");  // the file made anew, without the banner
}

TEST_F(Macros, PassWhileAllTracingIsOffChangesNothing) {
  ChildRun r = run([] {
    // Sets a count of 3 on p and a global count of 5 before turning everything off, so a pass that
    // still used up either one would show in the notes.
    start({"++3p", "++5", "--trace"});
    (void)TRACEPB("p");
    TICKB("p");
    (void)STATB("p");
    tracepoint* p = wd_lookup("X", "p");
    note("hits", p->hits);
    note("disable", p->disable);
    note("skip", wd_skip);
    note("depth", wd_depth);
  });
  EXPECT_EQ(r.notes, "hits=0\ndisable=3\nskip=5\ndepth=0\n");
}

TEST_F(Macros, OffPointStillCountsAndOpensItsEntry) {
  ChildRun r = run([] {
    start();
    note("result", TRACEPB("bufins"));
    note("depth", wd_depth);
    note("hits", wd_stack[0]->hits);
    note(wd_stack[0]->name);
  });
  // Nothing written: no file, not even the banner.
  EXPECT_EQ(r.trace, "");
  EXPECT_FALSE(file_exists("trace"));
  EXPECT_EQ(r.notes, "result=0\ndepth=1\nhits=1\nbufins\n");
}

TEST_F(Macros, CountSaturatesInsteadOfWrapping) {
  ChildRun r = run([] {
    start();
    auto pass = [] { (void)TRACE("busy"); };
    pass();
    // One below the limit: the next pass reaches INT32_MAX and the one after must leave it there.
    // The first pass above registered the point.
    wd_lookup("X", "busy")->hits = INT32_MAX - 1;
    pass();
    pass();
    note("hits", wd_lookup("X", "busy")->hits);
  });
  EXPECT_EQ(r.notes, "hits=" + std::to_string(INT32_MAX) + "\n");
}

// --- registration ---

TEST_F(TraceTest, HashStaysInRange) {
  // A pure function of the name: safe to call outside a child.
  for (const char* name : {"", "a", "bufins", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "\x80\xff\xfe"}) {
    // The last name has bytes above 0x7f, which are negative where char is signed and could pull a
    // careless hash below zero.
    int h = wd_hash(name);
    EXPECT_GE(h, 0) << name;
    EXPECT_LT(h, WD_BUCKETS) << name;
  }
  // Fixes the formula with a small case: 3 * 97 + 98 is 389, and 389 % 241 is 148.
  EXPECT_EQ(wd_hash("ab"), (3 * 'a' + 'b') % 241);
}

TEST_F(TraceTest, TableOverflowEndsTheRun) {
  // One name more than the table holds. The names are static so that they stay valid for as long
  // as the records may refer to them.
  static char names[WD_TABLE + 1][8];
  for (int i = 0; i <= WD_TABLE; ++i) std::snprintf(names[i], sizeof names[i], "n%d", i);
  for (bool pattern_last : {false, true}) {
    SCOPED_TRACE(pattern_last ? "pattern is the 501st" : "name is the 501st");
    std::remove("notes");
    ChildRun r = run([&] {
      start();
      // Registers 499 names; the pattern that follows takes the last slot, since names and
      // patterns share one table.
      for (int i = 0; i < WD_TABLE - 1; ++i) wd_lookup("X", names[i]);
      WD_ON("x*");  // record 500
      note("used", wd_used);
      if (pattern_last)
        WD_ON("y*");
      else
        wd_lookup("X", names[WD_TABLE]);
      note("not reached");
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.notes, "used=500\n");
    // The switch message comes out before the record is made, so the pattern case has its
    // "Enabling" line ahead of the overflow line.
    const std::string tail = std::string(pattern_last ? "Enabling trace of y*\n" : "") +
                             "wd_new: trace table overflow\n";
    // Guards the subtraction below, which would wrap around on a trace shorter than the tail.
    ASSERT_GE(r.trace.size(), tail.size());
    EXPECT_EQ(r.trace.substr(r.trace.size() - tail.size()), tail);
  }
}

TEST_F(TraceTest, NewPointTakesTheNewestMatchingPattern) {
  ChildRun r = run([] {
    start({"++ed*", "--ed??", "++edz?"});
    for (const char* name : {"edzz", "edup", "edins", "ed", "bufins"})
      note(std::string(name) + "=" + std::to_string(wd_lookup("X", name)->enabled));
  });
  EXPECT_EQ(r.notes, "edzz=1\nedup=0\nedins=1\ned=1\nbufins=0\n");
}

// --- the name check ---

TEST_F(TraceTest, NameCheck) {
  static const char thirty[] = "abcdefghijklmnopqrstuvwxyz_09*";
  static const char thirty_one[] = "abcdefghijklmnopqrstuvwxyz_09*?";
  static const char bad_31st[] = "abcdefghijklmnopqrstuvwxyz_09*-";
  static const char bad_32nd[] = "abcdefghijklmnopqrstuvwxyz_09*?-";
  static const char empty[] = "";
  static const char space[] = "a b";
  static const char high[] = "ab\xe9";
  const struct {
    const char* name;
    std::string message;  // "" when the name is valid
  } cases[] = {
      {thirty, ""},
      {"Az09_?*", ""},
      {empty, "null string @ " + addr(empty)},
      {nullptr, "null string @ " + addr(nullptr)},
      {thirty_one, "run on argument: " + std::string(thirty_one) + " @ " + addr(thirty_one + 31)},
      {bad_32nd, "run on argument: " + std::string(bad_32nd) + " @ " + addr(bad_32nd + 31)},
      {bad_31st, "bad character: - in " + std::string(bad_31st) + " @ " + addr(bad_31st + 31)},
      {space, "bad character:   in a b @ " + addr(space + 2)},
      {high, "bad character: \xe9 in ab\xe9 @ " + addr(high + 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ChildRun r = run([&] {
      start();
      wd_label = "LBL";
      wd_check(c.name);
    });
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.trace, "");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.trace, kBanner + "wd_check: LBL: " + c.message + "\n");
    }
  }
}

// --- the trace file ---

int creations;
const char* failure;

// Called from the creation hook and from the body, so both go through the same use site.
void maker_pass() {
  if (TRACEP("maker")) wd_puts("made\n");
}

TEST_F(TraceTest, FileIsCreatedAtTheFirstCharacterAndTruncated) {
  // Longer than the new output, so leftover bytes would show if the file were overwritten in place
  // and not truncated.
  write_file_bytes("trace", "an old run's trace, longer than the new one\n");
  ChildRun r = run([] {
    wd_putc('x');  // before wd_init: the file is not touched until written
    note(wd_isopen() ? "open" : "closed");
    wd_close();
    wd_putc('y');  // after closing: dropped, not reopened
    note(wd_isopen() ? "open" : "closed");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.trace, "x");
  EXPECT_EQ(r.notes, "open\nclosed\n");
}

TEST_F(TraceTest, FailedCreationIsReportedOnceAndOutputDropped) {
  ChildRun r = run([] {
    wd_set_hooks(
        [](const char* name) -> FILE* {
          ++creations;
          note(name);
          return nullptr;
        },
        [](const char* message) { failure = message; }, nullptr);
    // The banner is the first output and makes the one creation attempt. The switch message, TICK
    // and wd_puts that follow must not call the hook again.
    start({"++p"});
    TICK("p");
    wd_puts("more");
    note("creations", creations);
    note(failure ? failure : "no failure");
  });
  EXPECT_EQ(r.status, 0);
  // The hook replaces the creation, so no file appears and the failure is known only through the
  // notes.
  EXPECT_FALSE(file_exists("trace"));
  EXPECT_EQ(r.notes, "trace\ncreations=1\nCan not create trace\n");
}

TEST_F(TraceTest, CreationsOwnTracingIsDroppedAndItsPointKept) {
  ChildRun r = run([] {
    wd_set_hooks(
        [](const char* name) -> FILE* {
          maker_pass();  // instrumented creation: must not recurse
          return std::fopen(name, "w");
        },
        nullptr, nullptr);
    // The banner triggers the hook before the switch is parsed, so maker is first passed while the
    // file is being created. used=1 shows that this pass, the switch and the later pass share one
    // record.
    start({"++maker"});
    maker_pass();
    note("used", wd_used);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.trace, kBanner + "Enabling trace of maker\nmaker: made\n");
  EXPECT_EQ(r.notes, "used=1\n");
}

TEST_F(TraceTest, VersionMismatchEndsTheRun) {
  ChildRun r = run([] { wd_init("1.4"); });
  EXPECT_EQ(r.status, 1);
  // The banner comes out before the versions are compared, so it stands ahead of the fatal line.
  EXPECT_EQ(r.trace,
            kBanner + "wd_init: Header version 1.4 does not match version of support routines.\n");
}

TEST_F(TraceTest, FatalEndGoesThroughTheExitHookWithStatus1) {
  // A hook that returns anyway: the run still ends, with status 1.
  ChildRun r = run([] {
    wd_set_hooks(nullptr, nullptr, [](int status) {
      note("status", status);
      // The hook runs while the trace file is still open, so it can write to it or close it.
      note(wd_isopen() ? "open" : "closed");
    });
    start({"++"});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.notes, "status=1\nopen\n");
  EXPECT_EQ(r.trace, kBanner + "Lone '++'\n");
}

// The program repeats the fatal message on the terminal: the facility keeps
// its first line, whether or not the trace file could be made.
TEST_F(TraceTest, FatalEndKeepsTheFirstLineOfItsMessage) {
  static const char bad[] = "++bu-fins";
  const struct {
    const char* what;
    std::function<void()> body;
    std::string kept;
  } cases[] = {
      {"lone prefix",
       [] {
         start({"file", "--"});
       },
       "Lone '--'"},
      {"bad character",
       [] {
         start({"++ok", bad});
       },
       "wd_check: TRACE_ON: bad character: - in bu-fins @ " + addr(bad + 5)},
      {"version", [] { wd_init("1.4"); },
       "wd_init: Header version 1.4 does not match version of support routines."},
      {"misnamed exit, with its stack dump after the line",
       [] {
         start();
         TICKB("a");
         wd_exits("b");
       },
       "wd_ret: Entry/Exit mismatch at exit point b"},
      {"a fatal end without a message",
       [] {
         start();
         wd_fatal();
       },
       ""},
  };
  for (bool file : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (file ? "" : ", no trace file"));
      std::remove("notes");
      std::remove("trace");
      ChildRun r = run([&] {
        wd_create_hook none = [](const char*) -> FILE* { return nullptr; };
        wd_set_hooks(file ? nullptr : none, nullptr, [](int status) {
          note(wd_fatal_text());
          wd_close();
          _exit(status);
        });
        c.body();
        note("not reached");
      });
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.notes, c.kept + "\n");
      // A fatal end with nothing to say leaves no file.
      EXPECT_EQ(file_exists("trace"), file && !c.kept.empty());
      if (file && !c.kept.empty()) {
        EXPECT_NE(r.trace.find(c.kept + "\n"), std::string::npos);
      }
    }
  }
}

TEST_F(TraceTest, DefaultFatalEndFlushesTheTraceFile) {
  EXPECT_EXIT(
      {
        wd_init(WD_VERSION);
        wd_puts("last words\n");
        wd_fatal();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file_bytes("trace"), kBanner + "last words\n");
}

// --- output routines ---

TEST_F(TraceTest, OutputRoutines) {
  ChildRun r = run([] {
    // Padding fills up to the width, so "ab" in 5 gets three spaces. A width that is too small or
    // negative adds none and cuts nothing off.
    wd_rjust(5, "ab");
    wd_putc('|');
    wd_rjust(2, "abc");
    wd_putc('|');
    wd_rjust(-1, "x");
    wd_putc('|');
    // wd_indent writes one dot fewer than its argument: none for 0 and 1, three for 4.
    wd_indent(0);
    wd_indent(1);
    wd_indent(4);
    wd_puts2("a", "b");
    wd_puts3("c", "", "d");
  });
  EXPECT_EQ(r.trace, "   ab|abc|x|...abcd");
}

// Bulk passes stand in for per-byte passes only where those could do
// nothing but count: the same switches must give the same counts and output.
TEST_F(TraceTest, QuietPassesCountLikeSinglePasses) {
  struct Case {
    std::initializer_list<const char*> args;
    const char* expect;  // quiet=?, then hits after 5 bulk passes (when quiet)
  };
  // A point is quiet when a pass could neither write nor use up a count. Being on, a count of its
  // own and a global count each rule that out; a switch for another point does not. With
  // everything off it is quiet, but the bulk count adds nothing.
  const Case cases[] = {
      {{}, "quiet=1\nhits=5\n"},          {{"++byte"}, "quiet=0\n"},
      {{"++2byte"}, "quiet=0\n"},         {{"++3"}, "quiet=0\n"},
      {{"--trace"}, "quiet=1\nhits=0\n"}, {{"++other"}, "quiet=1\nhits=5\n"},
  };
  for (const Case& c : cases) {
    std::remove("notes");
    ChildRun r = run([&] {
      start(c.args);
      tracepoint* p = WD_POINT("TICKB", "byte");
      int q = wd_quiet(p);
      note("quiet", q);
      // wd_count adds to the hits without looking at any switch's effect on output, so it is
      // called after wd_quiet has agreed.
      if (q) {
        wd_count(p, 5);
        note("hits", p->hits);
      }
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.notes, c.expect);
  }
}

}  // namespace
}  // namespace quen::test
