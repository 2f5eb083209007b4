// Entry and exit reporting: the reporters, the printers, indentation by
// depth, and the call stack's failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/trace/child.h"

namespace quen::test {
namespace {

const std::string kBanner = "Wendal support routines version 1.5\n";

// The "leaf" entry stays open until wd_rint closes it, while "probe" opens none: TRACEP begins a
// line that the inner TRACE finishes, so wd_rint still finds "leaf" innermost.
int leaf(int a, long b) {
  if (TRACEPB("leaf")) {
    wd_plpar();
    wd_pint(a);
    wd_pcomma();
    wd_plong(b);
    wd_prpar();
  }
  if (TRACEP("probe")) {
    wd_plpar();
    wd_pint(a);
    if (TRACE("probe")) wd_puts(") returns 1\n");
  }
  return wd_rint("leaf", a * 2);
}

// wd_rbool hands a back unchanged and reduces it to a truth value just in the trace: mid(3) is
// reported as TRUE, mid(0) as FALSE.
int mid(int a) {
  TICKB("mid");
  leaf(a, -70000);
  return wd_rbool("mid", a);
}

void top() {
  TICKB("main");
  mid(3);
  mid(0);
  wd_exits("main");
}

TEST_F(TraceTest, NestedCallsIndentByDepth) {
  ChildRun r = run([] {
    start({"++*"});
    top();
  });
  EXPECT_EQ(r.status, 0);
  // An entry or exit line gets one dot fewer than the entries open around it: main (none around
  // it) and mid (one) start at the margin, leaf (two) has one dot. The probe line stands in leaf's
  // column.
  EXPECT_EQ(r.trace, kBanner +
                         "Enabling trace of *\n"
                         "main:\n"
                         "mid:\n"
                         ".leaf: (3, (long) -70000)\n"
                         ".probe: (3) returns 1\n"
                         ".leaf: returns 6\n"
                         "mid: returns TRUE\n"
                         "mid:\n"
                         ".leaf: (0, (long) -70000)\n"
                         ".probe: (0) returns 1\n"
                         ".leaf: returns 0\n"
                         "mid: returns FALSE\n"
                         "main: exits\n");
}

TEST_F(TraceTest, Reporters) {
  // Static, so that the captureless lambdas below, which must convert to plain function pointers,
  // can still name it.
  static int target;
  const struct {
    const char* what;
    long long (*report)();  // at depth 3, on the open entry "r"
    long long returns;
    std::string line;  // when on
  } cases[] = {
      {"exits", [] { return wd_exits("r"), 0LL; }, 0, "..r: exits\n"},
      {"rvoid", [] { return wd_rvoid("r"), 0LL; }, 0, "..r: returns void\n"},
      {"rbool 5", [] { return (long long)wd_rbool("r", 5); }, 5, "..r: returns TRUE\n"},
      {"rbool 0", [] { return (long long)wd_rbool("r", 0); }, 0, "..r: returns FALSE\n"},
      {"rint", [] { return (long long)wd_rint("r", -32768); }, -32768, "..r: returns -32768\n"},
      {"rptr", [] { return (long long)(wd_rptr("r", &target) == &target); }, 1,
       "..r: returns ptr: " + addr(&target) + "\n"},
      {"rptr null", [] { return (long long)(wd_rptr("r", nullptr) == nullptr); }, 1,
       "..r: returns ptr: " + addr(nullptr) + "\n"},
  };
  for (const auto& c : cases) {
    for (bool on : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (on ? " on" : " off"));
      // note() appends and the runs of this loop share a directory, so an earlier run's notes
      // would spoil the comparison.
      std::remove("notes");
      std::remove("trace");  // a run with nothing traced makes none
      ChildRun r = run([&] {
        if (on)
          start({"++r"});
        else
          start();
        (void)STATB("a");
        (void)STATB("b");
        (void)STATB("c");
        (void)STATB("r");
        // The file position before the report marks where its text starts, which keeps the banner
        // and the enabling line out of the note.
        std::fflush(wd_file);
        // No file yet when nothing has been traced.
        long at = wd_file != nullptr ? std::ftell(wd_file) : 0;
        note("value", c.report());
        note("depth", wd_depth);
        std::fflush(wd_file);
        note(read_file_bytes("trace").substr(at));
      });
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.notes,
                "value=" + std::to_string(c.returns) + "\ndepth=3\n" + (on ? c.line : "") + "\n");
    }
  }
}

TEST_F(TraceTest, QuietExitClosesSilentlyAndGivesTheDecision) {
  ChildRun r = run([] {
    start({"++s"});
    // The comma expression opens the entry, then closes it; wd_rquiet answers whether that point
    // is traced and writes no line either way.
    note("on", (STATB("s"), wd_rquiet("s")));
    note("off", (STATB("t"), wd_rquiet("t")));
    note("depth", wd_depth);
  });
  EXPECT_EQ(r.trace, kBanner + "Enabling trace of s\n");
  EXPECT_EQ(r.notes, "on=1\noff=0\ndepth=0\n");
}

TEST_F(TraceTest, Printers) {
  static int target;
  // Without start() no point is enabled and no banner is expected: the printers write
  // unconditionally, leaving the decision to the macros around them.
  ChildRun r = run([] {
    wd_plpar();
    wd_pint(-5);
    wd_pcomma();
    wd_plong(2147483647L);
    wd_pcomma();
    wd_pptr(&target);
    wd_prpar();
  });
  EXPECT_EQ(r.trace, "(-5, (long) 2147483647, " + addr(&target) + ")\n");
}

TEST_F(TraceTest, ExitWithAnEmptyStackWritesTheUnderflowLineAndGoesOn) {
  ChildRun r = run([] {
    start({"++x"});
    // Nothing has been entered, so the underflow line takes the place of "x: returns 42" although
    // x is traced, and the value still passes through.
    note("value", wd_rint("x", 42));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.trace,
            kBanner + "Enabling trace of x\nWendal call stack underflow at exit point x\n");
  EXPECT_EQ(r.notes, "value=42\n");
}

TEST_F(TraceTest, MisnamedExitDumpsTheStackAndEndsTheRun) {
  ChildRun r = run([] {
    start();
    TICKB("main");
    TICKB("edins");
    TICKB("bufins");
    // The innermost entry is bufins, so this name cannot match. The call itself ends the child
    // with status 1; a body that returned would give 0.
    wd_exits("bufdel");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.trace, kBanner +
                         "wd_ret: Entry/Exit mismatch at exit point bufdel\n"
                         "Check for missing or misnamed exit macros.\n"
                         "Dump of call stack: \n\n"
                         "bufins\nedins\nmain\n\n");
}

TEST_F(TraceTest, EntriesBeyondTheDepthLimitAreNotRecorded) {
  // A different point beyond the limit: its exit meets the innermost one.
  ChildRun other = run([] {
    start();
    // These fill the stack to its 100 entries, so "over" leaves the depth at 100 and its exit is
    // compared with the innermost "deep".
    for (int i = 0; i < WD_STACK; ++i) (void)STATB("deep");
    (void)STATB("over");
    note("depth", wd_depth);
    wd_rquiet("over");
  });
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.notes, "depth=100\n");
  std::string dump;
  for (int i = 0; i < WD_STACK; ++i) dump += "deep\n";
  EXPECT_EQ(other.trace, kBanner +
                             "wd_ret: Entry/Exit mismatch at exit point over\n"
                             "Check for missing or misnamed exit macros.\n"
                             "Dump of call stack: \n\n" +
                             dump + "\n");

  // A recursion beyond the limit: the entries run out one exit early.
  std::remove("trace");
  ChildRun same = run([] {
    start();
    for (int i = 0; i <= WD_STACK; ++i) (void)STATB("deep");
    // Of 101 entries 100 were recorded: the first 100 exits pop one each and the last finds the
    // stack empty, which is reported but does not end the run.
    for (int i = 0; i <= WD_STACK; ++i) wd_rquiet("deep");
  });
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.trace, kBanner + "Wendal call stack underflow at exit point deep\n");
}

// Only the deepest call reaches the throw, which unwinds its callers before they get there;
// dive(4) thus leaves four entries open on the trace stack.
void dive(int levels) {
  TICKB("dive");
  if (levels > 1) dive(levels - 1);
  throw 1;  // the non-local return: no exit lines
}

TEST_F(TraceTest, LongjumpCutsTheStackBackWithoutExitLines) {
  ChildRun r = run([] {
    // With "++2main" the first two entries of main print nothing, so the expected trace has no
    // "main:" line before the dives yet does show the exit.
    start({"++*", "++2main"});
    TICKB("main");
    TICKB("main");  // the innermost "main" is the one kept
    note("disable", wd_lookup("X", "main")->disable);
    try {
      dive(4);
    } catch (int) {
    }
    // Six entries are open here, two mains and four dives; the cut drops the dives and leaves
    // main's own exit still to be made.
    wd_longjump("main");
    note("depth", wd_depth);
    note("disable", wd_lookup("X", "main")->disable);
    wd_exits("main");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.notes, "disable=0\ndepth=2\ndisable=0\n");
  EXPECT_EQ(r.trace, kBanner +
                         "Enabling trace of *\n"
                         "Enabling trace of 2main\n"
                         ".dive:\n..dive:\n...dive:\n....dive:\n"
                         "main: exits\n");
}

TEST_F(TraceTest, LongjumpToANameNotOnTheStackEndsTheRun) {
  ChildRun r = run([] {
    start();
    TICKB("load");
    TICKB("read_file");
    wd_longjump("main");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.trace, kBanner +
                         "wd_longjump: main is not on call stack\n"
                         "Dump of call stack: \n\n"
                         "read_file\nload\n\n");
}

TEST_F(TraceTest, AllTracingOffLeavesTheStackAlone) {
  ChildRun r = run([] {
    // The later argument overrides "++*". With everything off no entry is recorded, so the
    // longjump to an absent name does not end the run and the unmatched exit reports no underflow,
    // though it still returns its 9.
    start({"++*", "--trace"});
    top();
    wd_longjump("main");
    note("exit", wd_rint("nothing_open", 9));
    note("depth", wd_depth);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.trace, kBanner + "Enabling trace of *\nDisabling ALL tracing...\n");
  EXPECT_EQ(r.notes, "exit=9\ndepth=0\n");
}

}  // namespace
}  // namespace quen::test
