// Lines moved by relinking their blocks: every kind of place (the first
// lines, before line 1, after the last, inside one block, across many),
// the text as a plain rotation of the model, the chain sound, only the
// cuts' few blocks taken; and a disk error at any call leaves the text as
// it was or as moved, each line once.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/buffer/core_fixture.h"

namespace quen::test {
namespace {

using Lines = std::vector<std::string>;

class RelinkTest : public CoreTest {
 protected:
  // Lines of uneven lengths, so that blocks hold different counts.
  void load_text(int count) {
    lines_.clear();
    for (int i = 1; i <= count; i++) lines_.push_back(gen(i, 5 + (i * 37) % 290));
    std::string bytes;
    for (const std::string& l : lines_) bytes += l + "\n";
    ASSERT_TRUE(load(bytes));
  }
  // The model: the n lines from line `from` put after line `to`.
  Lines moved(int32_t from, int32_t n, int32_t to) const {
    Lines v = lines_;
    const auto f = v.begin() + (from - 1), e = f + n;
    if (to < from)
      std::rotate(v.begin() + to, f, e);
    else
      std::rotate(f, e, v.begin() + to);
    return v;
  }
  Lines lines_;
};

struct MoveCase {
  int32_t from, n, to;
};

std::vector<MoveCase> move_cases(int32_t lines) {
  std::vector<MoveCase> v = {
      {1, 10, 100},           // the first lines down
      {1, 1, 2},              // line 1 one down
      {1, lines - 1, lines},  // all but the last after it
      {50, 30, 0},            // before line 1
      {2, 1, 0},              // line 2 before line 1
      {lines - 9, 10, 0},     // the last lines to the top
      {lines - 9, 10, 40},    // the last lines up
      {40, 2, 45},            // inside one block, down
      {45, 3, 41},            // up by a little
      {3, lines - 3, 1},      // nearly everything up, behind line 1
      {20, 150, lines},       // across many blocks to the end
      {100, 1, lines},        // one line to the end
      {30, 5, 34},            // onto itself: nothing moves
      {30, 5, 29},            // after the line before it: nothing moves
  };
  std::mt19937 rng(7);
  for (int i = 0; i < 40; i++) {
    const int32_t from = 1 + static_cast<int32_t>(rng() % lines);
    const int32_t n = 1 + static_cast<int32_t>(rng() % (lines - from + 1));
    int32_t to = static_cast<int32_t>(rng() % (lines + 1));
    if (to >= from && to < from + n - 1) to = from - 1;
    v.push_back({from, n, to});
  }
  return v;
}

TEST_F(RelinkTest, MovesAreRotationsOfTheText) {
  constexpr int32_t kLines = 400;
  for (const MoveCase& c : move_cases(kLines)) {
    SCOPED_TRACE("move " + std::to_string(c.from) + " +" + std::to_string(c.n) + " after " +
                 std::to_string(c.to));
    load_text(kLines);
    const int16_t blocks = max_diskp;
    const Lines want = moved(c.from, c.n, c.to);
    bufmove(c.from, c.n, c.to);
    EXPECT_EQ(maxline, kLines);
    expect_buffer_consistent();
    EXPECT_EQ(buffer_text(), want);
    // The cuts take three blocks at most; nothing is copied.
    EXPECT_LE(max_diskp, blocks + 3);
    EXPECT_EQ(wd_depth, 0);
    // The position is valid: every line reads back from it.
    EXPECT_EQ(line_at(kLines), want.back());
    EXPECT_EQ(line_at(1), want.front());
    // A second move on the moved text still works from what the merges left.
    bufmove(1, 1, kLines);
    Lines again = want;
    std::rotate(again.begin(), again.begin() + 1, again.end());
    EXPECT_EQ(buffer_text(), again);
    expect_buffer_consistent();
  }
}

// Every read, write and seek the moves make fails in turn: the text is the
// old one or the moved one, and the buffer stays sound.
TEST_F(RelinkTest, ADiskErrorLeavesEachLineOnce) {
  constexpr int32_t kLines = 300;
  const MoveCase cases[] = {{1, 100, 250}, {200, 90, 0}, {40, 3, 120}, {150, 151, 10}};
  for (const MoveCase& c : cases) {
    for (SysOp op : {SysOp::read, SysOp::write, SysOp::seek}) {
      for (long k = 1;; k++) {
        SCOPED_TRACE("move " + std::to_string(c.from) + ", call " + std::to_string(k));
        load_text(kLines);
        const Lines want = moved(c.from, c.n, c.to);
        sys_fail_nth(op, k);
        const bool failed = disk_error_in([&] { bufmove(c.from, c.n, c.to); });
        sys_fault_reset();
        recovered();
        expect_buffer_consistent();
        const Lines got = buffer_text();
        EXPECT_TRUE(got == lines_ || got == want) << "lines lost or doubled";
        if (!failed) {
          EXPECT_EQ(got, want);
          // The move reads blocks that are not resident: some call failed.
          if (op == SysOp::read) {
            EXPECT_GT(k, 1);
          }
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quen::test
