// Disk errors in the middle of the buffer's operations. Every read, write,
// seek (and the creation of the work file) that an operation makes is made
// to fail in turn; after the return to the recovery point the buffer must be
// whole, its text either as before the operation or as after it, the change
// flag must say which, and editing must go on normally.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tests/buffer/core_fixture.h"
#include "tests/buffer/invariants.h"

namespace quen::test {
namespace {

using Lines = std::vector<std::string>;

struct Scenario {
  const char* name;
  int lines;                          // the text: this many 300-byte lines (3 to a block)
  std::function<void()> prepare;      // brings the buffer to the starting state
  std::function<void()> act;          // the operation that is interrupted
  std::function<void(Lines&)> model;  // what it does to the text
};

class CoreFailTest : public CoreTest {
 protected:
  // Runs the scenario with the nth call of the kind failing; returns whether
  // the operation ran to its end (the fault was never reached).
  bool run(const Scenario& s, SysOp kind, long n) {
    bufnew();
    append(gen_text(s.lines, 300));
    if (s.prepare) s.prepare();
    bufsaved();
    const Lines before = buffer_text();
    Lines after = before;
    s.model(after);
    messages_.clear();
    sys_fault_reset();
    sys_fail_nth(kind, n);
    const bool done = !disk_error_in([&] { s.act(); });
    sys_fault_reset();
    SCOPED_TRACE(testing::Message() << s.name << ", failing call " << n);
    std::string v = buffer_violation();
    EXPECT_EQ(v, "");
    if (!v.empty()) return true;
    const Lines now = buffer_text();
    if (done) {
      EXPECT_EQ(now, after);
    } else {
      EXPECT_FALSE(messages_.empty()) << "a disk error without a message";
      EXPECT_TRUE(now == before || now == after) << "the text is neither as before nor as after";
    }
    if (now != before) {
      EXPECT_EQ(b_cflag, 1);
    } else if (before != after) {
      EXPECT_EQ(b_cflag, 0);
    }
    // Editing goes on: every line reads back, and a change takes.
    for (int i = 1; i <= static_cast<int>(now.size()); i++) {
      if (line_at(i) != now[i - 1]) {
        ADD_FAILURE() << "line " << i << " reads back wrong";
        break;
      }
    }
    bufgo(1);
    ins("again");
    bufgo(static_cast<int16_t>(maxline / 2 + 1));
    bufdeln(2);
    EXPECT_EQ(buffer_violation(), "");
    return done;
  }

  void sweep(const Scenario& s, SysOp kind) {
    long n = 1;
    while (!run(s, kind, n) && !HasFatalFailure()) {
      if (++n > 400) {
        ADD_FAILURE() << s.name << ": still failing after 400 calls";
        return;
      }
    }
  }
};

const Scenario scenarios[] = {
    {"jump forward to the far half", 120, [] { bufgo(1); }, [] { bufgo(110); }, [](Lines&) {}},
    {"walk forward through many blocks", 120, [] { bufgo(1); }, [] { bufgo(58); }, [](Lines&) {}},
    {"jump back to the first half", 120, [] { bufgo(110); }, [] { bufgo(10); }, [](Lines&) {}},
    {"insert with one split", 120, [] { bufgo(49); },
     [] { bufins(std::string(300, 'i').data(), 300); },
     [](Lines& m) { m.insert(m.begin() + 48, std::string(300, 'i')); }},
    {"insert with two splits", 120, [] { bufgo(50); },
     [] { bufins(std::string(1000, 'i').data(), 1000); },
     [](Lines& m) { m.insert(m.begin() + 49, std::string(1000, 'i')); }},
    {"append to a full last block", 120, [] { bufgo(121); },
     [] { bufins(std::string(500, 'a').data(), 500); },
     [](Lines& m) { m.push_back(std::string(500, 'a')); }},
    {"replace with a line that needs its own block", 120, [] { bufgo(50); },
     [] { bufrepl(std::string(1016, 'r').data(), 1016); },
     [](Lines& m) { m[49] = std::string(1016, 'r'); }},
    {"replace in place, then merge", 120,
     [] {
       bufgo(47);
       bufdeln(2);  // block 15 keeps one line
       bufgo(48);
     },
     [] { bufrepl("short", 5); }, [](Lines& m) { m[47] = "short"; }},
    {"delete across many blocks", 120, [] { bufgo(20); }, [] { bufdeln(60); },
     [](Lines& m) { m.erase(m.begin() + 19, m.begin() + 79); }},
    {"delete whole blocks from a block's first line", 120, [] { bufgo(19); }, [] { bufdeln(30); },
     [](Lines& m) { m.erase(m.begin() + 18, m.begin() + 48); }},
    {"delete to the end", 120, [] { bufgo(61); }, [] { bufdeln(100); },
     [](Lines& m) { m.erase(m.begin() + 60, m.end()); }},
    {"delete all of block 0 and on", 120, [] { bufgo(1); }, [] { bufdeln(5); },
     [](Lines& m) { m.erase(m.begin(), m.begin() + 5); }},
    {"delete a middle block", 120, [] { bufgo(49); }, [] { bufdeln(3); },
     [](Lines& m) { m.erase(m.begin() + 48, m.begin() + 51); }},
    {"delete so that two neighbours merge", 120,
     [] {
       bufgo(49);
       bufdeln(2);
       bufgo(50);
     },
     [] { bufdeln(2); }, [](Lines& m) { m.erase(m.begin() + 49, m.begin() + 51); }},
};

TEST_F(CoreFailTest, FailedReads) {
  for (const Scenario& s : scenarios) sweep(s, SysOp::read);
}

TEST_F(CoreFailTest, FailedWrites) {
  for (const Scenario& s : scenarios) sweep(s, SysOp::write);
}

TEST_F(CoreFailTest, FailedSeeks) {
  for (const Scenario& s : scenarios) sweep(s, SysOp::seek);
}

// The work file is created when the first block must leave memory: here,
// by the split of an insertion into a text that fills all ten slots.
TEST_F(CoreFailTest, WorkFileCannotBeCreated) {
  const Scenario s = {"first eviction", 30, [] { bufgo(14); },
                      [] { bufins(std::string(300, 'n').data(), 300); },
                      [](Lines& m) { m.insert(m.begin() + 13, std::string(300, 'n')); }};
  EXPECT_FALSE(run(s, SysOp::create, 1));
  EXPECT_TRUE(shown("Can not open swap file."));
}

}  // namespace
}  // namespace quen::test
