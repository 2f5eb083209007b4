// Reading and writing text files: the byte rules, the packing of blocks,
// the work file a load leaves, and the failures of load and save.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/buffer/io_fixture.h"

namespace quen::test {
namespace {

// The line limit these tests meet, lowered from the buffer's own so that
// a text of a few thousand lines reaches it.
constexpr int32_t kLineLimit = 32766;
const bool limit_lowered = (buf_maxlines = kLineLimit, true);

using Lines = std::vector<std::string>;

class TextFileTest : public BufferIoTest {};

struct ReadCase {
  const char* what;
  std::string bytes;
  Lines lines;
  int splits;  // lines cut: one notice for the load ("Line split." or "N lines split.")
  // "8-bit characters cleared." reports: one a load, whatever the count of
  // such bytes, and none for bytes after the end mark (never loaded).
  int cleared = 0;
};

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

std::vector<ReadCase> read_cases() {
  std::vector<ReadCase> v = {
      {"empty file", "", {}, 0},
      {"only carriage returns", "\r\r\r", {}, 0},
      {"last line without line feed", "a\nb", {"a", "b"}, 0},
      {"line feed at the end adds no line", "a\nb\n", {"a", "b"}, 0},
      {"two line feeds give an empty line", "a\n\n", {"a", ""}, 0},
      {"CR LF line ends", "a\r\nb\r\n", {"a", "b"}, 0},
      {"CR inside a line is dropped", "a\rb\n", {"ab"}, 0},
      // Only a Ctrl-Z that the file ends with, or a run of them, ends it; one
      // inside is text.
      {"Ctrl-Z inside is text", "ab\nc\x1a\nd\n", {"ab", "c\x1a", "d"}, 0},
      {"Ctrl-Z at the start is text",
       "\x1a"
       "abc\n",
       {"\x1a"
        "abc"},
       0},
      {"a last Ctrl-Z ends the input", "ab\nc\n\x1a", {"ab", "c"}, 0},
      {"a run of Ctrl-Z ends the input", "ab\nc\x1a\x1a\x1a", {"ab", "c"}, 0},
      {"a run of Ctrl-Z before text is text",
       "a\x1a\x1a\x1a"
       "b\n",
       {"a\x1a\x1a\x1a"
        "b"},
       0},
      {"only Ctrl-Z gives no line", "\x1a\x1a", {}, 0},
      {"top bit cleared: 138 is a line feed",
       "a\x8a"
       "b",
       {"a", "b"},
       0,
       1},
      {"top bit cleared: 141 is a carriage return",
       "a\x8d"
       "b\n",
       {"ab"},
       0,
       1},
      {"top bit cleared: 154 is Ctrl-Z, text inside the file",
       "a\x9a"
       "b",
       {"a\x1a"
        "b"},
       0,
       1},
      {"top bit cleared: 154 at the end ends it", "a\n\x9a", {"a"}, 0, 1},
      {"top bit cleared on letters", "\xe1\xe2\n", {"ab"}, 0, 1},
      {"many top-bit bytes, reported once",
       rep('\xe9', 100) + "\n" + rep('\xe9', 37),
       {rep('i', 100), rep('i', 37)},
       0,
       1},
      {"a top-bit byte after a Ctrl-Z inside",
       "ab\x1a\xe9\xe9"
       "cd\xe9",
       {"ab\x1a"
        "iicdi"},
       0,
       1},
      {"a top-bit byte in the 16 bytes that hold a Ctrl-Z",
       rep('a', 20) + "\x1a" + rep('\xe9', 20),
       {rep('a', 20) + "\x1a" + rep('i', 20)},
       0,
       1},
      {"a top-bit line cut at 1016", rep('\xe1', 1100), {rep('a', 1016), rep('a', 84)}, 1, 1},
      {"a top-bit carriage return alone gives no line", "\x8d", {}, 0, 1},
      {"tabs and control bytes are kept", "a\tb\x01\x1b\n", {"a\tb\x01\x1b"}, 0},
      {"1015 characters are not cut", rep('x', 1015) + "\n", {rep('x', 1015)}, 0},
      {"1016 characters and a line feed", rep('x', 1016) + "\n", {rep('x', 1016), ""}, 1},
      {"1016 characters at the end", rep('x', 1016), {rep('x', 1016)}, 1},
      {"a long line is cut every 1016, said once",
       rep('y', 2500) + "\nz\n",
       {rep('y', 1016), rep('y', 1016), rep('y', 468), "z"},
       1},
      {"two long lines: one notice with the count",
       rep('y', 1100) + "\nz\n" + rep('w', 2100),
       {rep('y', 1016), rep('y', 84), "z", rep('w', 1016), rep('w', 1016), rep('w', 68)},
       2},
      {"600 empty lines fill blocks without a cut", rep('\n', 600), Lines(600, ""), 0},
      {"empty lines then a long line", rep('\n', 300) + rep('q', 1000) + "\n",
       [] {
         Lines l(300, "");
         l.push_back(rep('q', 1000));
         return l;
       }(),
       0},
  };
  // Sizes that end exactly at a refill: one slot, and all ten slots, and twice that.
  for (int lines : {16, 160, 320}) {
    Lines l;
    std::string bytes;
    for (int i = 0; i < lines; i++) {
      std::string s = rep(static_cast<char>('a' + i % 26), 63);
      l.push_back(s);
      bytes += s + "\n";
    }
    v.push_back({"size a multiple of 1024", bytes, l, 0});
  }
  {
    Lines l(400, rep('w', 60));
    std::string bytes;
    for (const std::string& line : l) bytes += line + "\n";
    l.push_back("x");
    v.push_back({"a top-bit byte in a later refill of the slots", bytes + "\xf8", l, 0, 1});
  }
  return v;
}

TEST_F(TextFileTest, ReadRules) {
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    ASSERT_TRUE(load(c.bytes));
    EXPECT_EQ(buffer_text(), c.lines);
    EXPECT_EQ(maxline, static_cast<int16_t>(c.lines.size()));
    EXPECT_EQ(b_line, 1);
    EXPECT_EQ(b_cflag, 0);
    EXPECT_EQ(loading, 0);
    const std::string notice =
        c.splits == 1 ? "Line split." : std::to_string(c.splits) + " lines split.";
    EXPECT_EQ(count_shown(notice), c.splits > 0 ? 1 : 0);
    EXPECT_EQ(count_shown("8-bit characters cleared."), c.cleared);
    EXPECT_EQ(static_cast<int>(messages_.size()), (c.splits > 0 ? 1 : 0) + c.cleared);
    expect_buffer_consistent();
    // A text with no line leaves no work file.
    EXPECT_EQ(file_exists(WORK_FILE), !c.lines.empty());
    EXPECT_EQ(wd_depth, 0);
  }
}

// Random files of the bytes the rules treat apart (line ends, Ctrl-Z, top
// bits, UTF-8 leads and continuations), in runs short and long, so that
// lines of every length fall at every place of a block.
std::vector<std::string> random_files(int count, int most) {
  std::mt19937 rng(24);
  const char bytes[] = {'a',    '\n',   '\r',   '\x1a', '\x8a', '\x8d', '\x9a',
                        '\xe9', '\xc3', '\xa9', '\xe2', '\x82', '\xac', '\xf0'};
  std::vector<std::string> files;
  for (int i = 0; i < count; i++) {
    std::string s;
    const size_t n = rng() % static_cast<unsigned>(most);
    while (s.size() < n) {
      const char b = bytes[rng() % sizeof bytes];
      const unsigned run = rng() % 4 == 0 ? rng() % 1100 : 1 + rng() % 3;
      s.append(b == 'a' || b == '\xe9' ? run : 1 + run % 3, b);
    }
    files.push_back(s);
  }
  return files;
}

// A load's blocks and lines are known before it runs, in either locale,
// for every rule's file and for random ones; and a limit that the count
// says the file passes is the one the load meets part-way.
TEST_F(TextFileTest, ALoadIsMeasuredBeforeItRuns) {
  std::vector<std::string> files = random_files(150, 12000);
  for (const ReadCase& c : read_cases()) files.push_back(c.bytes);
  // A line of 1,014 after an empty one: two blocks for 1,016 bytes.
  std::string worst;
  for (int i = 0; i < 40; i++) worst += "\n" + rep('w', 1014) + "\n";
  files.push_back(worst);
  // Runs of end marks longer than a block: text before more text, the end
  // at the file's end (154 is one too where the top bit is cleared).
  for (const char z : {'\x1a', '\x9a'}) {
    files.push_back("x\n" + rep(z, 1100));
    files.push_back("x\n" + rep(z, 1100) + "y");
  }
  // Long lines of characters of two, three and four bytes, from every
  // offset: a cut keeps each character whole.
  // Lengths near two cuts, where a character kept whole takes a third piece.
  for (const std::string ch : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"})
    for (size_t lead = 0; lead < 4; lead++) {
      std::string file;
      for (size_t len = 2028; len <= 2036; len++) {
        std::string line = rep('a', static_cast<int>(lead));
        while (line.size() + ch.size() <= len) line += ch;
        file += line + rep('a', static_cast<int>(len - line.size())) + "\n";
      }
      files.push_back(file);
    }
  for (int16_t utf8 : {0, 1}) {
    sys_utf8 = utf8;
    for (size_t i = 0; i < files.size(); i++) {
      SCOPED_TRACE("file " + std::to_string(i) + (utf8 ? " in UTF-8" : ""));
      write_file_bytes("p.txt", files[i]);
      const BufFilePacking told = buf_file_packing("p.txt");
      ASSERT_EQ(told.over, 0);
      read_file("p.txt");
      ASSERT_EQ(told.lines, maxline);
      ASSERT_EQ(told.blocks, maxline == 0 ? 0 : max_diskp + 1);
      // No file takes more than a block for each 500 bytes, and a few.
      EXPECT_LE(told.blocks, static_cast<long>(files[i].size()) / 500 + 4);
      if (told.blocks < 2) continue;
      // One block fewer: refused before the load, and the load itself
      // would meet the limit. (A text with a name: an empty buffer without
      // one has nothing to keep, and the load goes ahead.)
      buf_maxblocks = static_cast<int16_t>(told.blocks - 1);
      filename[0] = '\0';
      bufnew();
      const bool by_size = files[i].size() <= static_cast<size_t>(buf_maxblocks) * MAX_STORED;
      EXPECT_EQ(buf_file_fits("p.txt", static_cast<long long>(files[i].size())), by_size ? 1 : 0);
      std::snprintf(filename, sizeof filename, "kept.txt");
      EXPECT_EQ(buf_file_packing("p.txt").over, 2);
      messages_.clear();
      EXPECT_EQ(buf_file_fits("p.txt", static_cast<long long>(files[i].size())), 0);
      EXPECT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_.empty() ? "" : messages_[0].substr(0, 25), " Error:  File too large: ");
      EXPECT_FALSE(load(files[i], "p.txt"));
      recovered();
      // Lines: one fewer than the file has.
      buf_maxblocks = MAX_BLOCKS;
      buf_maxlines = told.lines - 1;
      EXPECT_EQ(buf_file_packing("p.txt").over, 1);
      messages_.clear();
      EXPECT_EQ(buf_file_fits("p.txt", static_cast<long long>(files[i].size())), 0);
      EXPECT_TRUE(shown("File too large."));
      EXPECT_FALSE(load(files[i], "p.txt"));
      recovered();
      buf_maxlines = kLineLimit;
      filename[0] = '\0';
    }
  }
  system_reset();
}

// Each block a load writes holds as many whole lines as fit; only block 0
// is resident afterwards; each block is written once, 32 to a write, and the
// last once more.
TEST_F(TextFileTest, LoadPacksBlocksAndWritesEachOnce) {
  Lines lines;
  for (int i = 0; i < 3000; i++)
    lines.push_back(rep(static_cast<char>('A' + i % 50), (i * 37) % 300));
  write_file_bytes("big.txt", crlf(lines));
  const long writes = sys_calls(SysOp::write);
  read_file("big.txt");
  EXPECT_EQ(buffer_text(), lines);
  const long runs = (max_diskp + 1L + 31) / 32;
  EXPECT_EQ(sys_calls(SysOp::write) - writes, runs + 1);
  EXPECT_EQ(max_written, max_diskp);
  EXPECT_EQ(tail, max_diskp);
  for (int i = 0; i < nslots; i++) {
    if (slots[i] == b_slot) {
      EXPECT_EQ(slots[i]->diskp, 0);
      EXPECT_EQ(slots[i]->status, S_CLEAN);
    } else {
      EXPECT_EQ(slots[i]->status, S_FREE);
    }
  }
  // Walk the records: a block's successor starts with a line that did not
  // fit, or that fitted exactly (the loader decides before it sees the line
  // feed that would have completed it).
  uint8_t b[BLOCK_SIZE], nb[BLOCK_SIZE];
  for (int d = 0; d < max_diskp; d++) {
    ASSERT_EQ(pread(data_fd, b, BLOCK_SIZE, d * BLOCK_SIZE), BLOCK_SIZE);
    ASSERT_EQ(blk_next(b), d + 1);
    ASSERT_EQ(pread(data_fd, nb, BLOCK_SIZE, (d + 1) * BLOCK_SIZE), BLOCK_SIZE);
    EXPECT_LE(blk_avail(b), blk_total(nb, 0) + 2) << "block " << d << " could hold one more line";
  }
  expect_buffer_consistent();
}

// The work file after a load, parsed record by record with a reader of its own.
TEST_F(TextFileTest, WorkFileRecordsAfterLoad) {
  Lines lines;
  for (int i = 0; i < 40; i++) lines.push_back(std::to_string(i) + rep('-', 200));
  ASSERT_TRUE(load(crlf(lines)));
  sysclose(data_fd);  // flushes nothing: every record was written
  data_fd = -1;
  const std::string wf = read_file_bytes(WORK_FILE);
  ASSERT_EQ(wf.size() % 1024, 0u);
  auto word = [&](size_t rec, size_t off) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(wf.data()) + rec * 1024 + off;
    return static_cast<int16_t>(p[0] | (p[1] << 8));
  };
  Lines got;
  int prev = -1, rec = 0, guard = 0;
  while (rec != -1 && guard++ < 1000) {
    ASSERT_LT(static_cast<size_t>(rec) * 1024, wf.size());
    EXPECT_EQ(word(rec, 0), prev);
    const int n = word(rec, 4);
    int start = 0;
    for (int i = 0; i < n; i++) {
      const int end = word(rec, 1022 - 2 * i);
      got.push_back(wf.substr(static_cast<size_t>(rec) * 1024 + 6 + start, end - start));
      start = end;
    }
    prev = rec;
    rec = word(rec, 2);
  }
  EXPECT_EQ(got, lines);
  EXPECT_EQ(prev, tail);
  EXPECT_EQ(wf.size(), (tail + 1) * 1024u);
  bufnew();
}

TEST_F(TextFileTest, WriteRules) {
  struct Case {
    const char* what;
    Lines lines;
    std::string bytes;
  } cases[] = {
      {"empty buffer gives an empty file", {}, ""},
      {"a line and an empty line", {"a", ""}, "a\r\n\r\n"},
      {"bytes written as stored", {"a\tb\x01", "c"}, "a\tb\x01\r\nc\r\n"},
      {"longest lines",
       {rep('m', 1016), rep('n', 1016)},
       rep('m', 1016) + "\r\n" + rep('n', 1016) + "\r\n"},
  };
  // Each case in both line-end styles: CR LF as above, or LF alone.
  for (const Case& c : cases)
    for (int16_t style : {1, 0}) {
      SCOPED_TRACE(std::string(c.what) + (style ? ", CR LF" : ", LF"));
      bufnew();
      append(c.lines);
      text_crlf = style;
      bufgo(static_cast<int16_t>(maxline));
      write_file("out.txt");
      std::string want = c.bytes;
      if (!style) want.erase(std::remove(want.begin(), want.end(), '\r'), want.end());
      EXPECT_EQ(read_file_bytes("out.txt"), want);
      EXPECT_EQ(b_line, 1);
      EXPECT_EQ(writing, 0);
      EXPECT_EQ(buffer_text(), c.lines);
      expect_buffer_consistent();
      EXPECT_EQ(wd_depth, 0);
    }
}

// A text larger than the slots goes out whole and in order, its full blocks
// of 1024 bytes 32 to a write.
TEST_F(TextFileTest, SaveOfASwappedText) {
  Lines lines;
  for (int i = 0; i < 400; i++) lines.push_back(std::to_string(i) + rep('.', i % 120));
  append(lines);
  bufgo(200);
  ASSERT_TRUE(file_exists(WORK_FILE)) << "the text should exceed the slots";
  const long writes = sys_calls(SysOp::write);
  write_file("out.txt");
  const std::string out = read_file_bytes("out.txt");
  EXPECT_EQ(out, lf(lines));
  // Work-file writes may come from evictions during the walk: at least the
  // text's own writes, one per 32 full blocks and the rest.
  const long full = static_cast<long>(out.size() / 1024);
  EXPECT_GE(sys_calls(SysOp::write) - writes, (full + 31) / 32 + 1);
  EXPECT_EQ(b_line, 1);
  EXPECT_EQ(b_start, 1);
  EXPECT_EQ(b_slot->diskp, 0);
  expect_buffer_consistent();
  ASSERT_TRUE(load(out, "out.txt"));
  EXPECT_EQ(buffer_text(), lines);
}

TEST_F(TextFileTest, LoadFailuresLeaveAnEmptyBuffer) {
  struct Case {
    const char* what;
    SysOp op;
    long nth;
    const char* message;
  } cases[] = {
      {"text file cannot be opened", SysOp::open, 1, "File not found."},
      {"work file cannot be created", SysOp::create, 1, "Can not open swap file."},
      {"read error on the text file", SysOp::read, 1, "Drive not ready?"},
      {"read error on a later refill", SysOp::read, 11, "Drive not ready?"},
      {"write error on the first run of blocks", SysOp::write, 1, "Disk or directory full?"},
      {"write error on a later run", SysOp::write, 2, "Disk or directory full?"},
      {"write error on the last block", SysOp::write, -1, "Disk or directory full?"},
      {"seek error on the work file", SysOp::seek, 2, "Bad Seek"},
      {"read error swapping in block 0", SysOp::read, -1, "Drive not ready?"},
  };
  Lines lines;
  for (int i = 0; i < 2000; i++) lines.push_back(rep(static_cast<char>('a' + i % 26), i % 40));
  write_file_bytes("in.txt", crlf(lines));
  // The last read of a load brings block 0 in; its last write ends the chain.
  // An nth of -1 stands for the last call.
  const long reads = sys_calls(SysOp::read), writes = sys_calls(SysOp::write);
  read_file("in.txt");
  const long last_read = sys_calls(SysOp::read) - reads;
  const long last_write = sys_calls(SysOp::write) - writes;
  ASSERT_GE(last_write, 3) << "two runs of blocks and the last block";
  for (Case& c : cases)
    if (c.nth == -1) c.nth = c.op == SysOp::read ? last_read : last_write;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bufnew();
    append({"old text"});
    messages_.clear();
    sys_fault_reset();
    sys_fail_nth(c.op, c.nth);
    const bool failed = disk_error_in([&] { read_file("in.txt"); });
    sys_fault_reset();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(shown(c.message)) << (messages_.empty() ? "" : messages_.back());
    EXPECT_EQ(maxline, 0);
    EXPECT_EQ(b_line, 1);
    EXPECT_EQ(loading, 0);
    EXPECT_EQ(text_fd, -1);
    EXPECT_EQ(data_fd, -1);
    EXPECT_FALSE(file_exists(WORK_FILE));
    expect_buffer_consistent();
    // The buffer works on.
    append({"x", "y"});
    EXPECT_EQ(buffer_text(), (Lines{"x", "y"}));
  }
}

// Root ignores the modes: as root, the case runs as nobody.
TEST_F(TextFileTest, ReadOnlyFileIsNotFound) {
  write_file_bytes("ro.txt", "a\n");
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  EXPECT_EQ(as_unprivileged([this] {
              int bad = 0;
              if (load("a\n", "missing.txt")) bad |= 1;
              if (!shown("File not found.")) bad |= 2;
              messages_.clear();
              if (!disk_error_in([] { read_file("ro.txt"); })) bad |= 4;  // loaded it
              if (!shown("File not found.")) bad |= 8;
              if (maxline != 0) bad |= 16;
              return bad;
            }),
            0);
}

// Line numbers are 16-bit: a file of more lines is refused, not wrapped.
TEST_F(TextFileTest, TooManyLinesAreRefused) {
  ASSERT_TRUE(load(rep('\n', kLineLimit)));
  EXPECT_EQ(maxline, kLineLimit);
  expect_buffer_consistent();
  EXPECT_FALSE(load(rep('\n', kLineLimit + 1)));
  EXPECT_TRUE(shown("File too large."));
  EXPECT_EQ(maxline, 0);
  EXPECT_FALSE(file_exists(WORK_FILE));
  expect_buffer_consistent();
}

TEST_F(TextFileTest, SaveFailures) {
  struct Case {
    const char* what;
    SysOp op;
    long nth;
    const char* message;
    bool walked;  // the walk had begun: the position is line 1 afterwards
  } cases[] = {
      {"output cannot be created", SysOp::create, 1, "Disk or directory full?", false},
      {"first full buffer not written", SysOp::write, 1, "Disk or directory full?", true},
      {"a later run of buffers not written", SysOp::write, 3, "Disk or directory full?", true},
      {"a block cannot be read", SysOp::read, 2, "Drive not ready?", true},
      {"a block cannot be reached", SysOp::seek, 3, "Drive not ready?", true},
  };
  Lines lines;
  for (int i = 0; i < 1000; i++) lines.push_back(std::to_string(i) + rep('#', 90));
  ASSERT_TRUE(load(crlf(lines)));
  bufgo(10);
  bufrepl("changed", 7);  // a dirty block in the slots
  lines[9] = "changed";
  bufgo(150);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    sys_fault_reset();
    sys_fail_nth(c.op, c.nth);
    const bool failed = disk_error_in([&] { write_file("out.txt"); });
    sys_fault_reset();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(shown(c.message)) << (messages_.empty() ? "" : messages_.back());
    EXPECT_EQ(writing, 0);
    EXPECT_EQ(text_fd, -1);
    if (c.walked) {
      EXPECT_EQ(b_line, 1);
      EXPECT_EQ(b_slot->diskp, 0);
    } else {
      EXPECT_EQ(b_line, 150);
    }
    EXPECT_EQ(buffer_text(), lines);
    expect_buffer_consistent();
    bufgo(150);
  }
  write_file("out.txt");
  EXPECT_EQ(read_file_bytes("out.txt"), crlf(lines));
}

// A disk error can stop the merge that follows the deletion of line 1,
// leaving block 0 empty ahead of the others. What puts the position on line
// 1 (a save, whole or failed; a long move back) must put it in the block
// after it, never on block 0's missing first line, and a move that fails
// must leave it valid.
TEST_F(TextFileTest, BlockZeroLeftEmptyAhead) {
  struct Case {
    const char* what;
    std::function<void()> act;
    SysOp op;
    long nth;    // 0: nothing fails; -1: every call from the next on
    bool line1;  // the position is line 1 afterwards
    bool fails;  // the operation leaves through the recovery point
  } cases[] = {
      {"save goes through", [] { write_file("out.txt"); }, SysOp::write, 0, true, false},
      {"save: output cannot be created", [] { write_file("out.txt"); }, SysOp::create, 1, false,
       true},
      // A changed block the work file refuses stays in memory; the save goes on.
      {"save: the work file refuses the changed block 0", [] { write_file("out.txt"); },
       SysOp::write, 1, false, false},
      // Every write fails: the output's too.
      {"save: no full buffer written", [] { write_file("out.txt"); }, SysOp::write, -1, true, true},
      {"save: a block cannot be read", [] { write_file("out.txt"); }, SysOp::read, 2, true, true},
      {"save: a later block cannot be read", [] { write_file("out.txt"); }, SysOp::read, 6, true,
       true},
      {"move back to line 2", [] { bufgo(2); }, SysOp::read, 0, false, false},
      {"move back to line 2: the first read fails", [] { bufgo(2); }, SysOp::read, 1, false, true},
      {"move back to line 3: the second read fails", [] { bufgo(3); }, SysOp::read, 2, false, true},
  };
  // One line to a block, many more blocks than slots.
  Lines lines;
  for (int i = 0; i < 40; i++) lines.push_back(std::to_string(i) + rep('-', 600));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bufnew();
    append(lines);
    bufgo(2);
    bufgo(1);
    // Blocks 0 and that of line 2 are in, line 3's is not: the merge fails
    // on its read, after the deletion emptied block 0.
    sys_fault_reset();
    sys_fail_nth(SysOp::read, 1);
    EXPECT_TRUE(disk_error_in([&] { bufdel(); }));
    sys_fault_reset();
    Lines text(lines.begin() + 1, lines.end());
    ASSERT_EQ(buffer_text(), text);
    uint8_t b0[BLOCK_SIZE];
    ASSERT_EQ(inv_detail::image(head, b0), "");
    ASSERT_EQ(blk_lines(b0), 0) << "the fixture should leave block 0 empty";
    expect_buffer_consistent();

    // Far from the front, with the slots full of the blocks there.
    bufgo(30);
    messages_.clear();
    if (c.nth > 0) sys_fail_nth(c.op, c.nth);
    if (c.nth < 0) sys_fail_from(c.op, 1);
    const bool failed = disk_error_in([&] { c.act(); });
    sys_fault_reset();
    EXPECT_EQ(failed, c.fails);
    EXPECT_EQ(buffer_text(), text);
    expect_buffer_consistent();
    EXPECT_EQ(writing, 0);
    // The current line reads back as the text's line at the position.
    char line[1100];
    const int16_t n = bufgetln(line, sizeof line);
    ASSERT_GE(b_line, 1);
    ASSERT_LE(b_line, static_cast<int>(text.size()));
    EXPECT_EQ(std::string(line, static_cast<size_t>(std::max<int16_t>(n, 0))).substr(0, 8),
              text[static_cast<size_t>(b_line - 1)].substr(0, 8));
    if (c.line1) {
      EXPECT_EQ(b_line, 1);
    }
    // Editing goes on from there, and the next merge at the front takes the
    // empty block.
    bufgo(1);
    bufins("new", 3);
    text.insert(text.begin(), "new");
    EXPECT_EQ(buffer_text(), text);
    expect_buffer_consistent();
  }
}

// When the way back to line 1 fails as well, a failed save leaves the
// position where the walk had got to (or where it was), never on a slot that
// has been given to another block.
TEST_F(TextFileTest, SaveFailureAndNoWayBackToLineOne) {
  struct Case {
    const char* what;
    SysOp op;
    long nth;
  } cases[] = {
      {"output not written", SysOp::write, 1},
      {"a later run of output not written", SysOp::write, 3},
      {"a block not read", SysOp::read, 30},
  };
  Lines lines;
  for (int i = 0; i < 1000; i++) lines.push_back(std::to_string(i) + rep('#', 90));
  lines[9] = "changed";
  auto prepare = [&] {
    ASSERT_TRUE(load(crlf(lines)));
    bufgo(10);
    bufrepl("changed", 7);  // a dirty block in the slots
    bufgo(150);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last seek of the failed save is the one that brings block 0 back.
    prepare();
    sys_fault_reset();
    sys_fail_nth(c.op, c.nth);
    EXPECT_TRUE(disk_error_in([&] { write_file("out.txt"); }));
    const long seeks = sys_calls(SysOp::seek);
    ASSERT_EQ(b_line, 1);

    prepare();
    sys_fault_reset();
    sys_fail_nth(c.op, c.nth);
    sys_fail_nth(SysOp::seek, seeks);
    messages_.clear();
    EXPECT_TRUE(disk_error_in([&] { write_file("out.txt"); }));
    sys_fault_reset();
    EXPECT_TRUE(shown("Drive not ready?"));
    EXPECT_NE(b_line, 1) << "line 1 should have been out of reach";
    EXPECT_EQ(writing, 0);
    EXPECT_EQ(text_fd, -1);
    EXPECT_EQ(buffer_text(), lines);
    expect_buffer_consistent();
    char line[200];
    const int16_t n = bufgetln(line, sizeof line);
    EXPECT_EQ(std::string(line, static_cast<size_t>(std::max<int16_t>(n, 0))),
              lines[static_cast<size_t>(b_line - 1)]);
    write_file("out.txt");
    EXPECT_EQ(read_file_bytes("out.txt"), crlf(lines));
  }
}

}  // namespace
}  // namespace quen::test
