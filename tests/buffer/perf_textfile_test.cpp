// Loading and saving take whole runs of bytes at once while the per-byte
// trace points can only count. Traced byte by byte or not, a load must leave
// the same work file, text and messages, and a save the same output, after
// the same counted calls, failures included.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/buffer/io_fixture.h"

namespace quen::test {
namespace {

using Lines = std::vector<std::string>;

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// What a load or save leaves that a reader could see.
struct Outcome {
  bool ok = false;
  Lines text;
  int16_t lines = 0;
  std::vector<std::string> messages;
  std::string file;  // the work file after a load, the output after a save
  long reads = 0, writes = 0, seeks = 0;
  long passes = 0;  // of the trace point traced or not
  long seek_passes = 0, write_passes = 0;
};

class TextFileRunsTest : public BufferIoTest {
 protected:
  // Runs f with the per-byte trace point traced (each byte its own pass) or
  // quiet (runs taken at once). The block image starts the same either way:
  // its unused room goes to the work file as it is.
  Outcome run(const char* point, bool traced, const std::function<bool()>& f, const char* file) {
    std::memset(iobuf, 0, sizeof iobuf);
    messages_.clear();
    tracepoint* p = wd_lookup("TICKB", point);
    const long hits = p->hits;
    const long r = sys_calls(SysOp::read), w = sys_calls(SysOp::write), s = sys_calls(SysOp::seek);
    tracepoint* seekp = wd_lookup("TRACEP", "sysseek");
    tracepoint* writep = wd_lookup("TRACEP", "syswrite");
    const long seek_hits = seekp->hits, write_hits = writep->hits;
    if (traced) {
      wd_reset();  // the trace goes to this test's directory
      WD_ON(point);
    }
    Outcome o;
    o.ok = f();
    if (traced) {
      WD_OFF(point);
      wd_close();
    }
    o.reads = sys_calls(SysOp::read) - r;
    o.writes = sys_calls(SysOp::write) - w;
    o.seeks = sys_calls(SysOp::seek) - s;
    o.passes = p->hits - hits;
    o.seek_passes = seekp->hits - seek_hits;
    o.write_passes = writep->hits - write_hits;
    o.text = buffer_text();
    o.lines = maxline;
    o.messages = messages_;
    o.file = file_exists(file) ? read_file_bytes(file) : "(none)";
    return o;
  }

  Outcome load_as(const std::string& bytes, bool traced) {
    return run(
        "read1", traced, [&] { return load(bytes); }, WORK_FILE);
  }

  // A save of the text just loaded: every block clean in the work file and
  // the slots as a load leaves them, so that both saves read the same blocks.
  Outcome save_as(const std::string& text, bool traced, long fail_nth,
                  const char* point = "write1") {
    EXPECT_TRUE(load(text));
    return run(
        point, traced,
        [&] {
          sys_fail_nth(SysOp::write, fail_nth);
          const bool failed = disk_error_in([] { write_file("out.txt"); });
          sys_fail_nth(SysOp::write, 0);
          return !failed;
        },
        "out.txt");
  }

  // The work file's blocks one write each while put_block is traced, in runs
  // of blocks otherwise.
  Outcome load_blocks_as(const std::string& bytes, bool traced) {
    return run(
        "put_block", traced, [&] { return load(bytes); }, WORK_FILE);
  }

  // What a reader of the result and of the statistics report could tell apart.
  static void expect_same_result(const Outcome& quick, const Outcome& slow) {
    EXPECT_EQ(quick.ok, slow.ok);
    EXPECT_EQ(quick.text, slow.text);
    EXPECT_EQ(quick.lines, slow.lines);
    EXPECT_EQ(quick.messages, slow.messages);
    EXPECT_TRUE(quick.file == slow.file)
        << "files differ (sizes " << quick.file.size() << ", " << slow.file.size() << ")";
    EXPECT_EQ(quick.passes, slow.passes);
    EXPECT_EQ(quick.seek_passes, slow.seek_passes);
    EXPECT_EQ(quick.write_passes, slow.write_passes);
  }

  static void expect_same(const Outcome& quick, const Outcome& bytes) {
    expect_same_result(quick, bytes);
    EXPECT_EQ(quick.reads, bytes.reads);
    EXPECT_EQ(quick.writes, bytes.writes);
    EXPECT_EQ(quick.seeks, bytes.seeks);
  }
};

struct Input {
  std::string what;
  std::string bytes;
};

// Texts whose special bytes fall at every place a run can end: inside and at
// the edges of the 16-byte steps, at slot ends, where a block fills exactly,
// and where a long line is cut.
std::vector<Input> inputs() {
  std::vector<Input> v;
  std::string s;
  for (int n = 0; n <= 40; n++) s += rep(static_cast<char>('a' + n % 26), n) + "\r\n";
  v.push_back({"line lengths 0 to 40, CR LF", s + s + s});
  s.clear();
  for (int n = 0; n < 200; n++) s += rep('k', (n * 13) % 37) + (n % 3 == 0 ? "\n" : "\r\r\n");
  v.push_back({"LF and CR CR LF", s});
  v.push_back({"two lines that fill a block exactly",
               rep('p', 507) + "\n" + rep('q', 507) + "\n" + rep('r', 507) + "\n"});
  v.push_back({"a line one short of filling a block", rep('p', 1015) + "\nnext\n"});
  v.push_back({"lines cut at 1016", rep('y', 5000) + "\r\n" + rep('z', 1016) + "\n" + "end"});
  v.push_back({"the top bit: line feed, carriage return and the end inside runs",
               rep('a', 100) + "\x8a" + rep('\xc2', 100) + "\x8d" + rep('c', 40) + "\x8a" +
                   rep('d', 30) + "\x9a" + "never read\n"});
  v.push_back({"ends at the end of a slot", rep('m', 1023) + "\n"});
  v.push_back({"ends at the end of the slots", [] {
                 std::string t;
                 for (int i = 0; i < 160; i++) t += rep('s', 63) + "\n";
                 return t;
               }()});
  v.push_back({"a line feed at each slot's first byte", [] {
                 std::string t;
                 for (int i = 0; i < 25; i++) t += rep('f', 1023) + "\n";
                 return t;
               }()});
  v.push_back({"Ctrl-Z after a full step", rep('g', 32) + "\x1a" + "rest\n"});
  v.push_back({"top-bit bytes only after Ctrl-Z, in its step",
               rep('g', 20) + "\x1a" + rep('\xe9', 40) + "\n"});
  // Random texts: mostly ordinary bytes, some top-bit ones, line ends of
  // both kinds, now and then a line too long for a block, seldom an end mark.
  for (unsigned seed = 1; seed <= 6; seed++) {
    std::mt19937 rng(seed);
    std::string t;
    const int size = 6000 + static_cast<int>(rng() % 30000);
    while (static_cast<int>(t.size()) < size) {
      const unsigned k = rng() % 1000;
      if (k < 60)
        t += '\n';
      else if (k < 90)
        t += '\r';
      else if (k < 140)
        t += static_cast<char>(128 + rng() % 128);
      else if (k < 142)
        t += rep('L', 900 + static_cast<int>(rng() % 400));
      else if (k == 142 && seed % 2 == 0 && t.size() > static_cast<size_t>(size) / 2)
        t += '\x1a';
      else
        t += static_cast<char>(32 + rng() % 95);
    }
    v.push_back({"random text " + std::to_string(seed), t});
  }
  return v;
}

TEST_F(TextFileRunsTest, LoadByRunsLeavesWhatLoadByBytesLeaves) {
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.what);
    const Outcome bytes = load_as(in.bytes, true);
    const Outcome quick = load_as(in.bytes, false);
    ASSERT_TRUE(bytes.ok);
    EXPECT_GT(bytes.passes, 0);
    expect_same(quick, bytes);
    expect_buffer_consistent();
  }
}

// Blocks written 32 at a time leave the work file, the text and the counts of
// the report as one write per block does, in fewer writes.
TEST_F(TextFileRunsTest, LoadByRunsOfBlocksLeavesWhatBlockByBlockLeaves) {
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.what);
    const Outcome single = load_blocks_as(in.bytes, true);
    const Outcome runs = load_blocks_as(in.bytes, false);
    ASSERT_TRUE(single.ok);
    expect_same_result(runs, single);
    EXPECT_EQ(runs.reads, single.reads);
    EXPECT_LE(runs.writes, single.writes);
    if (single.passes > 33) {
      EXPECT_LT(runs.writes, single.writes);
    }
    expect_buffer_consistent();
  }
}

// The writes of a save, and a failed one among them, fall on the same bytes.
TEST_F(TextFileRunsTest, SaveByRunsWritesWhatSaveByBytesWrites) {
  Lines lines;
  for (int i = 0; i < 200; i++)
    lines.push_back(rep(static_cast<char>('!' + i % 90), (i * 97) % 1017));
  const std::string text = crlf(lines);
  ASSERT_NE(text.size() % 1024, 0u) << "the last write should be a short one";
  // Full blocks go out 32 at a time, then the short rest.
  const long writes = static_cast<long>((text.size() / 1024 + 31) / 32) + 1;
  ASSERT_GE(writes, 4);
  for (long nth : {0L, 1L, 2L, writes - 1, writes}) {
    SCOPED_TRACE(nth);
    const Outcome bytes = save_as(text, true, nth);
    const Outcome quick = save_as(text, false, nth);
    EXPECT_EQ(bytes.ok, nth == 0);
    if (nth == 0) {
      EXPECT_TRUE(bytes.file == text);
    } else {
      ASSERT_EQ(bytes.messages.size(), 1u);
      EXPECT_NE(bytes.messages[0].find("Disk or directory full?"), std::string::npos);
    }
    expect_same(quick, bytes);
    if (nth == 0) {
      EXPECT_EQ(quick.writes, writes);
    }
    expect_buffer_consistent();
  }
}

// Output blocks written 32 at a time make the same file, and the same counts
// of the report, as one write per block while syswrite is traced; failures
// end the save the same way.
TEST_F(TextFileRunsTest, SaveByRunsOfBlocksWritesWhatBlockByBlockWrites) {
  Lines lines;
  for (int i = 0; i < 300; i++)
    lines.push_back(rep(static_cast<char>('!' + i % 90), (i * 89) % 700));
  const std::string text = crlf(lines);
  for (long nth : {0L, 1L, 3L}) {
    SCOPED_TRACE(nth);
    const Outcome single = save_as(text, true, nth, "syswrite");
    const Outcome runs = save_as(text, false, nth, "syswrite");
    EXPECT_EQ(single.ok, nth == 0);
    EXPECT_EQ(runs.ok, nth == 0);
    EXPECT_EQ(runs.text, single.text);
    EXPECT_EQ(runs.messages, single.messages);
    if (nth == 0) {
      EXPECT_TRUE(single.file == text);
      EXPECT_TRUE(runs.file == text);
      EXPECT_EQ(runs.passes, single.passes) << "syswrite's passes";
      EXPECT_EQ(single.writes, static_cast<long>(text.size() / 1024) + 1);
      EXPECT_LT(runs.writes, single.writes);
    }
    expect_buffer_consistent();
  }
}

}  // namespace
}  // namespace quen::test
