// The statistics report: its layout, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/trace/child.h"

namespace quen::test {
namespace {

const std::string kHead =
    "\n\nReport of statistics:\n\n"
    "         tracepoints        ticks     tracing\n\n";

// The report alone: what the trace file holds after the switches.
std::string report_of(const ChildRun& r, const std::string& before) {
  // Returning the whole trace with a note makes the caller's comparison fail and show what was
  // written, rather than cutting at the wrong place.
  if (r.trace.compare(0, before.size(), before) != 0) return "missing prefix: " + r.trace;
  return r.trace.substr(before.size());
}

TEST_F(TraceTest, ReportWithNothingPassed) {
  ChildRun r = run([] {
    wd_init(WD_VERSION);
    wd_stats();
  });
  // With no hits the total is 0 and its percentage is 0 as well, so the report must not divide by
  // the total. Both lists are empty but keep their headings.
  EXPECT_EQ(report_of(r, "Wendal support routines version 1.5\n"),
            kHead +
                "             TOTALS:        0     0%TIME_ADJUST is 0\n\n"
                "           Wildcards  tracing\n\n");
}

TEST_F(TraceTest, ReportOfThreeEqualPointsSumsTo99) {
  ChildRun r = run([] {
    start({"++beta"});
    (void)TRACE("gamma");
    (void)TRACE("beta");
    (void)TRACE("alpha");
    wd_stats();
  });
  // The points are passed in reverse order and listed by name. 1 of 3 is rounded down to 33, and
  // the total adds up the printed figures, which gives 99 and not 100.
  EXPECT_EQ(report_of(r, "Wendal support routines version 1.5\nEnabling trace of beta\n"),
            kHead +
                "               alpha        1 =  33%      OFF\n"
                "                beta        1 =  33%       ON\n"
                "               gamma        1 =  33%      OFF\n"
                "             TOTALS:        3    99%TIME_ADJUST is 0\n\n"
                "           Wildcards  tracing\n\n");
}

TEST_F(TraceTest, ReportListsSortedNamesLongNamesAndPatternsNewestFirst) {
  ChildRun r = run([] {
    // Of these switches the three plain names become points at once and are listed even if they
    // are not passed, as never_passed shows with 0 hits. The two patterns go in the list of
    // wildcards.
    start({"++never_passed", "--a_name_of_twenty_chr", "++zz*", "--q?", "++dump"});
    for (int i = 0; i < 7; ++i) (void)TRACE("a_name_of_twenty_chr");
    for (int i = 0; i < 3; ++i) (void)TRACE("Bufins");  // upper case sorts first
    (void)TRACE("zzz");
    (void)TRACE("a_name_longer_than_twenty");
    // The pass through dump is counted before the report is written, so the report includes its
    // own trigger.
    if (TRACE("dump")) wd_stats();
  });
  const std::string switches =
      "Wendal support routines version 1.5\n"
      "Enabling trace of never_passed\n"
      "Disabling trace of a_name_of_twenty_chr\n"
      "Enabling trace of zz*\n"
      "Disabling trace of q?\n"
      "Enabling trace of dump\n";
  // 13 hits in all: 7 of 13 is 53.8 and prints as 53, 1 of 13 is 7.6 and prints as 7, and the
  // column adds up to 97. The name of 20 characters fills its field exactly, while the longer one
  // is written whole and pushes its line to the right.
  EXPECT_EQ(report_of(r, switches), kHead +
                                        "              Bufins        3 =  23%      OFF\n"
                                        "a_name_longer_than_twenty        1 =   7%      OFF\n"
                                        "a_name_of_twenty_chr        7 =  53%      OFF\n"
                                        "                dump        1 =   7%       ON\n"
                                        "        never_passed        0 =   0%       ON\n"
                                        "                 zzz        1 =   7%       ON\n"
                                        "             TOTALS:       13    97%TIME_ADJUST is 0\n\n"
                                        "           Wildcards  tracing\n\n"
                                        "                  q?      OFF\n"
                                        "                 zz*       ON\n");
}

TEST_F(TraceTest, ReportWrittenTwiceListsEachPointOnce) {
  ChildRun r = run([] {
    start();
    (void)TRACE("b");
    (void)TRACE("a");
    wd_stats();
    // A second report must neither change the counts nor list a point again, so the trace is the
    // same text twice.
    wd_stats();
  });
  const std::string report = kHead +
                             "                   a        1 =  50%      OFF\n"
                             "                   b        1 =  50%      OFF\n"
                             "             TOTALS:        2   100%TIME_ADJUST is 0\n\n"
                             "           Wildcards  tracing\n\n";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(report_of(r, "Wendal support routines version 1.5\n"), report + report);
}

TEST_F(TraceTest, ReportOfLargeCountsDoesNotOverflow) {
  ChildRun r = run([] {
    start();
    (void)TRACE("a");
    (void)TRACE("b");
    // Sets the counts directly to the most a point can hold. Their sum, 4294967294, does not fit
    // in a signed 32-bit integer, and neither does a count multiplied by 100 for the percentage.
    wd_lookup("X", "a")->hits = INT32_MAX;
    wd_lookup("X", "b")->hits = INT32_MAX;
    wd_stats();
  });
  EXPECT_EQ(report_of(r, "Wendal support routines version 1.5\n"),
            kHead +
                "                   a 2147483647 =  50%      OFF\n"
                "                   b 2147483647 =  50%      OFF\n"
                "             TOTALS: 4294967294   100%TIME_ADJUST is 0\n\n"
                "           Wildcards  tracing\n\n");
}

}  // namespace
}  // namespace quen::test
