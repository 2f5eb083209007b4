// The line buffer's core: navigation, insertion and replacement, deletion.
// Texts of 300-byte lines pack three to a block (3 * 302 = 906 of 1018), so
// a text of n lines has a known layout, and with the minimum of ten slots
// longer texts really swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tests/buffer/core_fixture.h"
#include "tests/buffer/invariants.h"

namespace quen::test {
namespace {

// The line limit these tests meet, lowered from the buffer's own so that
// a text of a few thousand lines reaches it.
constexpr int32_t kLineLimit = 32766;
const bool limit_lowered = (buf_maxlines = kLineLimit, true);

using Lines = std::vector<std::string>;

// --- navigation ---

TEST_F(CoreTest, EmptyBufferStaysOnLineOne) {
  for (int n : {-5, 0, 1, 2, 100}) {
    bufgo(static_cast<int16_t>(n));
    EXPECT_EQ(b_line, 1) << n;
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(bufgetln(buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '\n');
  }
  bufdn();
  EXPECT_EQ(b_line, 1);
  bufup();
  EXPECT_EQ(b_line, 1);
  expect_buffer_consistent();
}

TEST_F(CoreTest, GoClampsAndFindsTheBlock) {
  append(gen_text(40, 300));
  ASSERT_EQ(layout().size(), 14u);
  // Each target reached from where the previous one left the position.
  struct Case {
    int target, line;
  } cases[] = {{1, 1},      {0, 1},   {-7, 1},  {2, 2},   {3, 3},  {4, 4},
               {20, 20},    {41, 41}, {39, 39}, {45, 41}, {7, 7},  {40, 40},
               {32767, 41}, {1, 1},   {37, 37}, {36, 36}, {13, 13}};
  for (const Case& c : cases) {
    bufgo(static_cast<int16_t>(c.target));
    ASSERT_EQ(b_line, c.line) << "bufgo(" << c.target << ")";
    if (c.line <= 40) {
      EXPECT_EQ(b_start, 3 * ((c.line - 1) / 3) + 1) << c.target;
      EXPECT_EQ(current(), gen(c.line, 300)) << c.target;
    } else {
      // Past the end: the last block, with the position just after its lines.
      EXPECT_EQ(b_slot->diskp, tail);
      EXPECT_EQ(b_line - b_start, s_lines(b_slot));
      EXPECT_EQ(current(), "");
    }
    expect_buffer_consistent();
  }
}

TEST_F(CoreTest, StepsUpAndDownAcrossBlocks) {
  append(gen_text(10, 300));
  bufgo(1);
  bufup();
  EXPECT_EQ(b_line, 1);
  for (int i = 2; i <= 10; i++) {
    bufdn();
    ASSERT_EQ(current(), gen(i, 300));
  }
  slot* last = b_slot;
  bufdn();
  EXPECT_EQ(b_line, 11);
  EXPECT_EQ(b_slot, last);  // past the end keeps the block
  bufdn();
  EXPECT_EQ(b_line, 11);
  for (int i = 10; i >= 1; i--) {
    bufup();
    ASSERT_EQ(current(), gen(i, 300));
  }
  expect_buffer_consistent();
}

// A jump starts from whichever of the current, first and last block is
// nearest: with 40 blocks and 10 slots, the number of blocks read shows
// which way it went.
TEST_F(CoreTest, JumpsStartFromTheNearestEnd) {
  append(gen_text(120, 300));
  bufgo(1);
  struct Case {
    int target, max_reads;
  } cases[] = {
      {110, 4},  // far half forward: from the last block back
      {100, 4},  // near, backward: from the current block
      {10, 4},   // first half backward: from the first block
      {40, 10},  // near half forward: from the current block
  };
  for (const Case& c : cases) {
    long before = sys_calls(SysOp::read);
    bufgo(static_cast<int16_t>(c.target));
    EXPECT_LE(sys_calls(SysOp::read) - before, c.max_reads) << "to " << c.target;
    EXPECT_EQ(current(), gen(c.target, 300));
  }
  expect_buffer_consistent();
}

TEST_F(CoreTest, GetLineTruncatesButReportsTheFullLength) {
  append({gen(1, 300), ""});
  bufgo(1);
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(bufgetln(buf, 0), 300);  // no room at all: nothing stored
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(bufgetln(buf, 1), 300);
  EXPECT_EQ(buf[0], '\n');
  EXPECT_EQ(bufgetln(buf, 5), 300);
  EXPECT_EQ(std::string(buf, 5), gen(1, 300).substr(0, 4) + "\n");
  bufgo(2);  // an empty line reads like the past-the-end position
  EXPECT_EQ(bufgetln(buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], '\n');
}

// --- insertion ---

TEST_F(CoreTest, InsertIntoEmptyAndAppend) {
  ins("abc");
  EXPECT_EQ(maxline, 1);
  EXPECT_EQ(b_line, 1);
  EXPECT_EQ(b_slot->diskp, 0);
  EXPECT_EQ(b_cflag, 1);
  bufgo(2);
  ins("def");
  EXPECT_EQ(b_line, 2);
  EXPECT_EQ(current(), "def");
  bufgo(1);
  ins("first");
  EXPECT_EQ(buffer_text(), (Lines{"first", "abc", "def"}));
  EXPECT_EQ(b_line, 1);
  expect_buffer_consistent();
}

TEST_F(CoreTest, LongestLineFillsAnEmptyBlock) {
  std::string big(MAX_STORED, 'q');
  ins(big);
  EXPECT_EQ(s_avail(b_slot), 0);
  EXPECT_EQ(current(), big);
  bufgo(2);
  ins("x");
  bufgo(1);
  ins(big);
  EXPECT_EQ(buffer_text(), (Lines{big, big, "x"}));
  EXPECT_EQ(layout(), (std::vector<int>{1, 1, 1}));
  expect_buffer_consistent();
}

// How a full block makes room: split once (the current line moves on, or
// the lines before it stay), or twice.
TEST_F(CoreTest, InsertSplitsFullBlocks) {
  struct Case {
    const char* name;
    std::vector<int> lens;  // the text before, line lengths
    int at, len;            // where to insert, and how long
    std::vector<int> layout;
    int b_start;
  } cases[] = {
      {"before the first line of a full block", {300, 300, 300}, 1, 200, {1, 3}, 1},
      {"the lines before fill the block", {900, 100}, 2, 200, {1, 2}, 2},
      {"both halves too full: split twice", {900, 100}, 2, 950, {1, 1, 1}, 2},
      {"append to a full block", {300, 300, 300}, 4, 500, {3, 1}, 4},
      {"inside a full block", {300, 300, 300}, 2, 300, {2, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bufnew();
    Lines model;
    for (size_t i = 0; i < c.lens.size(); i++)
      model.push_back(gen(static_cast<int>(i) + 1, c.lens[i]));
    append(model);
    std::string s = gen(99, c.len);
    bufgo(static_cast<int16_t>(c.at));
    ins(s);
    model.insert(model.begin() + (c.at - 1), s);
    EXPECT_EQ(buffer_text(), model);
    EXPECT_EQ(layout(), c.layout);
    EXPECT_EQ(b_line, c.at);
    EXPECT_EQ(b_start, c.b_start);
    EXPECT_EQ(current(), s);
    expect_buffer_consistent();
  }
}

TEST_F(CoreTest, EmptyLinesAtTheEndLeaveTheChangeFlag) {
  struct Case {
    int at;
    const char* text;
    int flag;
  } cases[] = {
      {4, "", 0},               // after the last line
      {3, "", 0},               // before the last line
      {2, "", 1},               // earlier
      {1, "", 1}, {4, "x", 1},  // any text
  };
  for (const Case& c : cases) {
    bufnew();
    append({"a", "b", "c"});
    bufsaved();
    bufgo(static_cast<int16_t>(c.at));
    ins(c.text);
    EXPECT_EQ(b_cflag, c.flag) << "at " << c.at << " \"" << c.text << "\"";
  }
}

// Two short neighbours made by a split merge at the next insertion; tail
// and the position follow the block merged away.
TEST_F(CoreTest, CombineMergesNeighbours) {
  struct Case {
    int at;
    int b_start;
  } cases[] = {{2, 1}, {4, 1}, {5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    bufnew();
    append({"a", "b", "c", "d"});
    bufgo(4);
    slot* s = split_block();  // "d" alone in a new last block
    b_start = 4;
    b_slot = s;
    ASSERT_EQ(layout(), (std::vector<int>{3, 1}));
    ASSERT_EQ(tail, s->diskp);
    int16_t gone = s->diskp;
    bufgo(static_cast<int16_t>(c.at));
    ins("x");
    Lines model = {"a", "b", "c", "d"};
    model.insert(model.begin() + (c.at - 1), "x");
    EXPECT_EQ(buffer_text(), model);
    EXPECT_EQ(layout(), (std::vector<int>{5}));
    EXPECT_EQ(tail, 0);
    EXPECT_EQ(free, gone);
    EXPECT_EQ(b_slot->diskp, 0);
    EXPECT_EQ(b_start, c.b_start);
    EXPECT_EQ(current(), "x");
    expect_buffer_consistent();
  }
}

TEST_F(CoreTest, ReplaceKeepsTheLineNumber) {
  struct Case {
    int at, len;
  } cases[] = {
      {1, 10},   {2, 300},
      {2, 0},    {3, 500},  // last line of a block, longer than the room: split before it
      {1, 1016},            // first line, needs a block of its own: split after it
      {2, 1016},            // middle line: split before and after it
      {6, 1016},            // the last line of the text
      {7, 40},              // past the end: appends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.at << " length " << c.len);
    bufnew();
    Lines model = gen_text(6, 300);
    append(model);
    bufsaved();
    std::string s(c.len, 'r');
    bufgo(static_cast<int16_t>(c.at));
    repl(s);
    if (c.at <= 6)
      model[c.at - 1] = s;
    else
      model.push_back(s);
    EXPECT_EQ(buffer_text(), model);
    EXPECT_EQ(b_line, c.at);
    EXPECT_EQ(current(), s);
    EXPECT_EQ(b_cflag, 1);
    expect_buffer_consistent();
  }
}

// A line count past kLineLimit is refused before anything changes.
TEST_F(CoreTest, TooManyLines) {
  for (int i = 0; i < kLineLimit; i++) {
    bufgo(static_cast<int16_t>(maxline + 1));
    bufins("", 0);
  }
  ASSERT_EQ(maxline, kLineLimit);
  EXPECT_EQ(bufroom(0), 1);
  EXPECT_FALSE(shown("Too many lines."));
  EXPECT_EQ(bufroom(1), 0);
  EXPECT_TRUE(shown("Too many lines."));
  messages_.clear();
  bufgo(100);
  EXPECT_TRUE(disk_error_in([&] { ins("x"); }));
  EXPECT_TRUE(shown("Too many lines."));
  EXPECT_EQ(maxline, kLineLimit);
  EXPECT_EQ(line_at(100), "");
  expect_buffer_consistent();
  bufdel();
  EXPECT_EQ(bufroom(1), 1);
  ins("x");
  EXPECT_EQ(line_at(100), "x");
}

TEST_F(CoreTest, TooManyBlocks) {
  append(gen_text(3, 300));
  std::vector<int> before = layout();
  int16_t saved = max_diskp;
  max_diskp = 32767;  // every block number taken, none free
  bufgo(2);
  EXPECT_TRUE(disk_error_in([&] { ins(gen(9, 300)); }));
  EXPECT_TRUE(shown("Too many blocks."));
  EXPECT_EQ(max_diskp, 32767);
  max_diskp = saved;
  EXPECT_EQ(buffer_text(), gen_text(3, 300));
  EXPECT_EQ(layout(), before);
  expect_buffer_consistent();
}

// --- deletion ---

TEST_F(CoreTest, DeletionEdgeCases) {
  // The only line: an empty buffer.
  ins("only");
  bufdel();
  EXPECT_EQ(maxline, 0);
  EXPECT_EQ(b_line, 1);
  EXPECT_EQ(b_slot->diskp, 0);
  EXPECT_EQ(layout(), (std::vector<int>{0}));
  expect_buffer_consistent();

  // All of block 0 with a block behind it: that block merges into block 0.
  bufnew();
  append(gen_text(6, 300));
  bufgo(1);
  bufdeln(3);
  EXPECT_EQ(b_line, 1);
  EXPECT_EQ(b_slot->diskp, 0);
  EXPECT_EQ(layout(), (std::vector<int>{3}));
  EXPECT_EQ(current(), gen(4, 300));
  EXPECT_EQ(free, 1);
  expect_buffer_consistent();

  // The last lines: past the end, in the last block; tail follows.
  bufnew();
  append(gen_text(9, 300));
  bufgo(4);
  bufdeln(100);
  EXPECT_EQ(maxline, 3);
  EXPECT_EQ(b_line, 4);
  EXPECT_EQ(tail, 0);
  EXPECT_EQ(b_slot->diskp, 0);
  expect_buffer_consistent();

  // Nothing to delete: the change flag stays.
  bufnew();
  append({"a", "b"});
  bufsaved();
  bufgo(1);
  bufdeln(0);
  bufdeln(-3);
  bufgo(3);
  bufdel();
  bufdeln(5);
  EXPECT_EQ(buffer_text(), (Lines{"a", "b"}));
  EXPECT_EQ(b_cflag, 0);
}

// Every start and count over two texts, one of even blocks and one of
// uneven ones, against a plain vector: the text, the position, the flag and
// the whole structure (the free list takes every emptied block).
TEST_F(CoreTest, DeleteRangesAgainstAModel) {
  auto uneven = [] {
    Lines v;
    for (int i = 1; i <= 40; i++) v.push_back(gen(i, 20 + (i * 137) % 700));
    return v;
  };
  const Lines texts[] = {gen_text(40, 300), uneven()};
  for (const Lines& text : texts) {
    for (int start : {1, 2, 3, 4, 5, 6, 7, 20, 38, 39, 40, 41}) {
      for (int count : {0, 1, 2, 3, 4, 5, 6, 9, 10, 17, 39, 40, 100}) {
        SCOPED_TRACE(testing::Message() << "start " << start << " count " << count);
        bufnew();
        append(text);
        bufsaved();
        bufgo(static_cast<int16_t>(start));
        bufdeln(static_cast<int16_t>(count));
        Lines model = text;
        int from = std::min(start, 41) - 1;
        int n = std::max(0, std::min(count, 40 - from));
        model.erase(model.begin() + from, model.begin() + from + n);
        ASSERT_EQ(buffer_text(), model);
        EXPECT_EQ(b_line, start);
        EXPECT_EQ(b_cflag, n > 0 ? 1 : 0);
        std::string v = buffer_violation();
        ASSERT_EQ(v, "");
        for (int i = 1; i <= static_cast<int>(model.size()); i += 5)
          ASSERT_EQ(line_at(i), model[i - 1]);
      }
    }
  }
}

}  // namespace
}  // namespace quen::test
