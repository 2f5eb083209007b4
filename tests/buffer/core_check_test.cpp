// The buffer's self-checks and dumps: check_block and the internal-error
// stop (exit status 1, the message on the prompt line, the whole-buffer
// trace in "trace"), the slot listing and the formats of the dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "platform/platform.h"
#include "system/system.h"
#include "tests/buffer/core_fixture.h"
#include "tests/support/support.h"
#include "tracing/trace.h"

namespace quen::test {
namespace {

class CoreCheckTest : public CoreTest {
 protected:
  // Runs f with a fresh "trace" file in the test's directory and returns
  // what it wrote there.
  static std::string traced(const std::function<void()>& f) {
    wd_reset();  // the next output creates the file here
    f();
    wd_close();
    return read_file_bytes("trace");
  }

  // Runs f, which must end the program; returns its exit status (-1: it
  // returned).
  static int exit_status(const std::function<void()>& f) {
    try {
      f();
    } catch (const HeadlessExit& e) {
      return e.status;
    }
    return -1;
  }
};

TEST_F(CoreCheckTest, CheckBlockPassesAndFails) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* message;  // "" when the check passes
    const char* trace;
  } cases[] = {
      {"b_line 0", [] { b_line = 0; }, "", ""},
      {"an empty block", [] { set_lines(b_slot->image, 0); }, "", ""},
      {"b_line -1", [] { b_line = -1; }, "In check block 1.", "In check block 1\n"},
      {"b_line past maxline + 1", [] { b_line = static_cast<int16_t>(maxline + 2); },
       "In check block 1.", "In check block 1\n"},
      {"no current block", [] { b_slot = nullptr; }, "In check block 1.", "In check block 1\n"},
      {"lines 1018", [] { set_lines(b_slot->image, 1018); }, "In Check block 2.",
       "In check block 2\n"},
      {"lines too many for the table", [] { set_lines(b_slot->image, 600); }, "In Check block 2.",
       "In check block 2\n"},
      {"negative lines", [] { set_lines(b_slot->image, -1); }, "In Check block 2.",
       "In check block 2\n"},
      {"text beyond the room", [] { set_total(b_slot->image, 2, 1100); }, "In Check block 2.",
       "In check block 2\n"},
      {"a negative total", [] { set_total(b_slot->image, 0, -4); }, "In check block 3.",
       "In check block 3\n"},
      {"a total past the text", [] { set_total(b_slot->image, 1, 900); }, "In check block 3.",
       "In check block 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bufnew();
    append({"abc", "de", "f"});
    messages_.clear();
    c.damage();
    int status = 0;
    std::string trace = traced([&] { status = exit_status([] { check_block("mytag"); }); });
    if (*c.message == '\0') {
      EXPECT_EQ(status, -1);
      EXPECT_TRUE(messages_.empty());
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(shown(c.message));
      EXPECT_TRUE(shown("mytag :can't happen"));
      EXPECT_EQ(trace.find(std::string(c.trace) + "mytag:cant_happen\n\n\nbuftrace...\n"), 0u)
          << trace;
      EXPECT_NE(trace.find("Dump of globals"), std::string::npos);
    }
    b_slot = slots[0];
  }
}

// An internal error stops at once: the message of the tag, two keys, the
// whole-buffer trace, exit status 1.
TEST_F(CoreCheckTest, CantHappenEndsTheProgram) {
  append({"hello"});
  int keys = 0;
  screen_.on_starve = [&] {
    keys++;
    messages_.push_back(prompt_text(screen_));
    screen_.push_key(' ');
  };
  int status = 0;
  std::string trace = traced([&] { status = exit_status([] { cant_happen("swap_in 1"); }); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(keys, 2);
  EXPECT_TRUE(shown("swap_in 1 :can't happen"));
  EXPECT_EQ(trace.find("swap_in 1:cant_happen\n\n\nbuftrace...\n\n\nDump of globals\n\n"), 0u)
      << trace;
  EXPECT_NE(trace.find("\n\nfull dump of slots\n\n"), std::string::npos);
  EXPECT_NE(trace.find("\n\ndump of disk block 0\n\nline 1, offset 0, length 5, total 5: hello\n"),
            std::string::npos);
}

// Lengths the buffer cannot store stop the program before or after the
// splits, never store them.
TEST_F(CoreCheckTest, OverlongLinesAreInternalErrors) {
  struct Case {
    int len;
    const char* tag;
  } cases[] = {{1019, "bufins 1"}, {1017, "bufins 2"}, {-1, "bufins 1"}};
  for (const Case& c : cases) {
    bufnew();
    append({"a", "b"});
    std::string s(c.len > 0 ? c.len : 0, 'x');
    bufgo(2);
    std::string trace = traced(
        [&] { EXPECT_EQ(exit_status([&] { bufins(s.data(), static_cast<int16_t>(c.len)); }), 1); });
    EXPECT_EQ(trace.find(std::string(c.tag) + ":cant_happen\n"), 0u) << trace;
    wd_depth = 0;
  }
}

// A position on a line-table entry past its block's lines (a count that
// says more lines than the blocks hold) is an internal error for the
// operations that read or change the current line: the entry belongs to no
// line, and its ends, left by earlier lines, could lie anywhere.
TEST_F(CoreCheckTest, APositionPastTheBlocksLinesIsAnInternalError) {
  struct Case {
    const char* tag;
    std::function<void()> op;
  } cases[] = {
      {"bufgetln",
       [] {
         char line[BLOCK_SIZE + 8];
         (void)bufgetln(line, sizeof line);
       }},
      {"bufrepl", [] { bufrepl("xyz", 3); }},
      {"buf_d", [] { bufdel(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    bufnew();
    append({"abc", "de"});
    // What a larger count leaves: entries past the lines, as stale as ever.
    set_total(b_slot->image, 2, 30000);
    set_total(b_slot->image, 3, 30900);
    maxline = 4;
    for (const int16_t line : {3, 4}) {
      b_line = line;
      std::string trace = traced([&] { EXPECT_EQ(exit_status(c.op), 1); });
      EXPECT_EQ(trace.find(std::string(c.tag) + ":cant_happen\n"), 0u) << trace;
      wd_depth = 0;
    }
    EXPECT_EQ(s_lines(b_slot), 2);
    maxline = 2;
    b_line = 1;
  }
}

TEST_F(CoreCheckTest, LruListBreaksAfterTenSlots) {
  buf_maxslots = 12;
  new_run();
  ASSERT_EQ(nslots, 12);
  std::string want = "0(0), ";
  for (int i = 1; i < 12; i++) want += "-1(" + std::to_string(i) + (i == 9 ? ")\n" : "), ");
  EXPECT_EQ(traced(lru_list), want);
}

std::string fmt(const char* f, const void* p, int a, int b, int c, int d) {
  char buf[200];
  std::snprintf(buf, sizeof buf, f, p, a, b, c, d);
  return buf;
}

TEST_F(CoreCheckTest, GlobalsAndSlotsDumps) {
  append({"abc", "de"});
  bufgo(2);
  std::string trace = traced(dump_globals);
  EXPECT_EQ(screen_.console_output(),
            "start 1, line 2, maxline 2     \n"
            "head 0, tail 0, free -1, max_diskp 0     \n" +
                fmt("address %p, back %d, diskp %d, next %d, avail %d     \n", b_slot, -1, 0, -1,
                    1018 - 5 - 4) +
                "lines 2, lru 0, status 3     \n\n");
  EXPECT_EQ(
      trace,
      "\n\nDump of globals\n\nstart 1, line 2, maxline 2\nhead 0, tail 0, free -1, max_diskp 0\n" +
          fmt("address %p, back %d, diskp %d, next %d, avail %d\n", b_slot, -1, 0, -1, 1009) +
          "lines 2, lru 0, status 3\n\n");
  EXPECT_EQ(traced(trace_globals), trace);

  std::string before = screen_.console_output();
  trace = traced(dump_slots);
  std::string screen = screen_.console_output().substr(before.size());
  EXPECT_EQ(
      screen.find("slot  0, " +
                  fmt("address %p, back %3d, diskp %3d, next %3d     \n", slots[0], -1, 0, -1, 0) +
                  "lines   2, lru   0, status   3, avail 1009     \n"
                  "slot  1, "),
      0u)
      << screen;
  EXPECT_EQ(trace.find("\n\nfull dump of slots\n\nslot 0, " +
                       fmt("address %p, back %d, diskp %d, next %d\n", slots[0], -1, 0, -1, 0) +
                       "lines 2, lru 0, status 3, avail 1009\nslot 1, "),
            0u)
      << trace;
  EXPECT_EQ(traced(trace_slots), trace);
}

TEST_F(CoreCheckTest, BlockDumps) {
  // 7-bit display: a tab as a blank, a control code as ^ and the letter,
  // the top bit dropped; at most 80 characters; long lines on a new row.
  std::string longline = "\tX\x1b" + std::string(97, 'y');
  append(
      {"a\xc1"
       "c",
       longline, ""});
  std::string shown80 = " X^[" + std::string(77, 'y');
  std::string trace = traced([] { dump_block(b_slot); });
  EXPECT_EQ(trace,
            "\n\ndump of block in slot 0\n\n"
            "line 1, offset 0, length 3, total 3: aAc\n"
            "line 2, offset 3, length 100, total 103: \n" +
                shown80 +
                "\n"
                "line 3, offset 103, length 0, total 103: \n");
  EXPECT_EQ(screen_.console_output(),
            "line   1, offset   0, length   3, total   3:  aAc     \n"
            "line   2, offset   3, length 100, total 103:       \n" +
                shown80 +
                "     \n"
                "line   3, offset 103, length   0, total 103:       \n");
  EXPECT_EQ(traced([] { trace_block(b_slot); }),
            "\n\ndump of disk block 0\n\n"
            "line 1, offset 0, length 3, total 3: aAc\n"
            "line 2, offset 3, length 100, total 103: " +
                shown80 +
                "\n"
                "line 3, offset 103, length 0, total 103: \n");

  // A negative length ends the dump there.
  set_total(b_slot->image, 1, 1);
  EXPECT_EQ(traced([] { trace_block(b_slot); }),
            "\n\ndump of disk block 0\n\n"
            "line 1, offset 0, length 3, total 3: aAc\n"
            "line 2, offset 3, length -2, total 1: ");
  set_total(b_slot->image, 1, 103);

  // An empty block: the heading only.
  bufnew();
  std::string before = screen_.console_output();
  EXPECT_EQ(traced([] { dump_block(b_slot); }), "\n\ndump of block in slot 0\n\n");
  EXPECT_EQ(screen_.console_output(), before);
}

// The dumps of a damaged block stay inside its image.
TEST_F(CoreCheckTest, DumpsOfGarbageStayInTheImage) {
  append({"abc"});
  set_lines(b_slot->image, 30000);
  set_total(b_slot->image, 0, 30000);
  std::string trace = traced(buftrace);
  EXPECT_NE(trace.find("dump of disk block 0"), std::string::npos);
  set_lines(b_slot->image, 1);
  set_total(b_slot->image, 0, 3);
}

TEST_F(CoreCheckTest, DumpCommandWaitsForAKeyAndRedraws) {
  append({"abc", "de"});
  bufgo(1);
  int keys = 0;
  std::string status_row;
  screen_.on_starve = [&] {
    keys++;
    status_row = screen_.row(0);
    screen_.push_key(' ');
  };
  buf_dump();
  EXPECT_EQ(keys, 1);
  std::string out = screen_.console_output();
  EXPECT_EQ(out.find("start 1, line 1, maxline 2     \n"), 0u) << out;
  EXPECT_NE(out.find("slot  9, "), std::string::npos);
  EXPECT_NE(out.find("line   2, offset   3, length   2, total   5:  de     \n"), std::string::npos);
  // While the key is awaited the status row stands over the dumps; after
  // it the window is back at the current line.
  EXPECT_EQ(status_row.rfind("line: 1", 0), 0u) << status_row;
  EXPECT_EQ(screen_.row(1).rfind("abc ", 0), 0u) << screen_.row(1);
}

}  // namespace
}  // namespace quen::test

namespace quen::test {
namespace {

// The trace text of an insertion that splits: each line follows the entry
// of its own trace point, indented by the call depth.
TEST_F(CoreCheckTest, TraceOfAnInsertionThatSplits) {
  append(gen_text(3, 300));
  bufgo(1);
  const char* points[] = {"bufins", "split_block", "new_block"};
  std::string s(300, 's');
  std::string trace = traced([&] {
    for (const char* p : points) WD_ON(p);
    ins(s);
    for (const char* p : points) WD_OFF(p);
  });
  char head[100];
  std::snprintf(head, sizeof head, "bufins: (%p, 300) block: 0, line: 1\n",
                static_cast<const void*>(s.data()));
  const std::string want[] = {
      head,
      "bufins: ***** splitting block\n",
      "split_block: ***** create new block\n",
      ".new_block:\n",
      ".new_block: ***** allocate brand new block \n",
      ".new_block: returns ptr: ",
      "split_block: ***** copy data to new block with sysmove\n",
      "split_block: returns ptr: ",
      "bufins: ***** copy line to empty block\n",
      "bufins: ***** combine at end of insert\n",
      "bufins: exits\n",
  };
  size_t at = 0;
  for (const std::string& w : want) {
    size_t f = trace.find(w, at);
    ASSERT_NE(f, std::string::npos) << "missing, in order: " << w << "\n" << trace;
    at = f + w.size();
  }
  EXPECT_EQ(wd_depth, 0);
}

}  // namespace
}  // namespace quen::test
