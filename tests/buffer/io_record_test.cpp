// Records of the work file that no run could have written: refused when
// they are read, at the start (the resume ends as for a garbled file, which
// stays as it was) and while editing (a message, and the text in memory is
// kept).
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/buffer/io_fixture.h"

namespace quen::test {
namespace {

using Lines = std::vector<std::string>;

// Lines of 1000 characters: one per block, and the resume header one of
// its own, so that taking it out merges the blocks after block 0.
Lines block_lines(int n) {
  Lines l;
  for (int i = 0; i < n; i++)
    l.push_back(std::to_string(i) + std::string(990, static_cast<char>('a' + i % 26)));
  return l;
}

slot* resident(int d) {
  for (int i = 0; i < nslots; i++)
    if (slots[i]->status != S_FREE && slots[i]->diskp == d) return slots[i];
  return nullptr;
}

int16_t field(int d, int offset) {
  uint8_t b[2] = {0, 0};
  const int fd = ::open(WORK_FILE, O_RDONLY);
  EXPECT_EQ(::pread(fd, b, 2, static_cast<off_t>(d) * BLOCK_SIZE + offset), 2);
  ::close(fd);
  return get16(b);
}

void set_field(int d, int offset, int v) {
  uint8_t b[2];
  put16(b, v);
  const int fd = ::open(WORK_FILE, O_WRONLY);
  EXPECT_EQ(::pwrite(fd, b, 2, static_cast<off_t>(d) * BLOCK_SIZE + offset), 2);
  ::close(fd);
  // Written behind the editor's back: what it read ahead of the file is old.
  sys_forget_reads();
}

// Offsets in a record: 0 back, 2 next, 4 lines; the ends of lines 0 and 1.
constexpr int kBack = 0, kNext = 2, kLines = 4, kTotal0 = 1022, kTotal1 = 1020;

// Where a value is relative to the file, so that one table serves files
// of any size.
enum Rel { ABS, MAXD_PLUS, SELF };

struct Damage {
  const char* what;
  int offset;
  Rel rel;
  int value;
  int offset2 = -1;  // a second field, for damage that needs two
  int value2 = 0;
};

const Damage kDamages[] = {
    {"line table one entry past the text area", kLines, ABS, 510},
    {"line count of 32767", kLines, ABS, 0x7fff},
    {"line count of -1", kLines, ABS, -1},
    {"line count of -32768", kLines, ABS, -32768},
    {"back below -1", kBack, ABS, -2},
    {"back past the last block", kBack, MAXD_PLUS, 1},
    {"back to the block itself", kBack, SELF, 0},
    {"next below -1", kNext, ABS, -2},
    {"next past the last block", kNext, MAXD_PLUS, 1},
    {"next far outside the file", kNext, ABS, 30000},
    {"next to the block itself", kNext, SELF, 0},
    {"first line ending before its start", kTotal0, ABS, -1},
    {"first line one byte too long for the block", kTotal0, ABS, 1017},
    {"first line ending far past the text area", kTotal0, ABS, 30840},
    {"second line ending before the first", kLines, ABS, 2, kTotal1, 0},
};

int value_of(const Damage& c, int d) {
  switch (c.rel) {
    case MAXD_PLUS:
      return max_diskp + c.value;
    case SELF:
      return d;
    case ABS:
      break;
  }
  return c.value;
}

class RecordTest : public BufferIoTest {
 protected:
  void damage(int d, const Damage& c) {
    set_field(d, c.offset, value_of(c, d));
    if (c.offset2 != -1) set_field(d, c.offset2, c.value2);
  }
  // A start that must be refused: no text taken, the file as it was.
  void expect_refused_start(const std::string& file) {
    messages_.clear();
    EXPECT_EQ(new_run_status(), 1) << "the start went on";
    EXPECT_TRUE(shown("Previous work file garbled."))
        << (messages_.empty() ? "(none)" : messages_.back());
    EXPECT_EQ(messages_.size(), 1U);
    EXPECT_EQ(read_file_bytes(WORK_FILE), file);
    EXPECT_EQ(resuming, 0);
  }
};

// The resume reads block 0 and, while it takes the header line out, the
// next two blocks of the chain: a damaged one among them ends the start.
TEST_F(RecordTest, DamagedRecordNearTheStartEndsTheResume) {
  for (int hops = 1; hops <= 2; hops++) {
    for (const Damage& c : kDamages) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(hops) + " on");
      if (data_fd != -1) ::close(data_fd);
      data_fd = -1;
      ::unlink(WORK_FILE);
      new_run();
      append(block_lines(6));
      std::strcpy(filename, "text.txt");
      ASSERT_EQ(bufsusp(), 1);
      int d = 0;
      for (int i = 0; i < hops; i++) d = field(d, kNext);
      ASSERT_GT(d, 0);
      ASSERT_LE(d, max_diskp);
      damage(d, c);
      expect_refused_start(read_file_bytes(WORK_FILE));
      // Without the file the next start begins empty.
      ::close(data_fd);
      data_fd = -1;
      ::unlink(WORK_FILE);
      new_run();
      EXPECT_EQ(maxline, 0);
    }
  }
}

// Every record the header reaches is checked before the resume trusts any:
// a damaged block at the far end of the chain, or on the free list, ends
// the start as one next to block 0 does.
TEST_F(RecordTest, DamagedRecordFarOnEndsTheResume) {
  for (const bool on_free_list : {false, true}) {
    for (const Damage& c : kDamages) {
      // A free block holds no lines: a line table it does not use is not damage.
      if (on_free_list && c.offset == kTotal0) continue;
      SCOPED_TRACE(std::string(c.what) + (on_free_list ? ", on the free list" : ", the tail"));
      if (data_fd != -1) ::close(data_fd);
      data_fd = -1;
      ::unlink(WORK_FILE);
      new_run();
      append(block_lines(20));
      bufgo(5);
      bufdeln(8);
      std::strcpy(filename, "text.txt");
      ASSERT_EQ(bufsusp(), 1);
      const int d = on_free_list ? free : tail;
      ASSERT_GT(d, 0);
      damage(d, c);
      expect_refused_start(read_file_bytes(WORK_FILE));
    }
  }
}

// Records each sound, but not the text the header describes: the counts,
// the chain's links both ways and the free list are checked against each
// other before the resume.
class ChainTest : public RecordTest {
 protected:
  // 20 lines of a block each, 8 of them deleted: a chain and a free list.
  void SetUp() override {
    RecordTest::SetUp();
    append(block_lines(20));
    bufgo(5);
    bufdeln(8);
    std::strcpy(filename, "text.txt");
    ASSERT_EQ(bufsusp(), 1);
    chain_ = walk(0);
    free_ = walk(free);
    lines_ = maxline;  // with the header line
    md_ = max_diskp;
    ASSERT_GE(chain_.size(), 4U);
    ASSERT_GE(free_.size(), 3U);
  }
  // The blocks from d on, following next in the file.
  static std::vector<int> walk(int d) {
    std::vector<int> out;
    for (; d != -1 && out.size() < 100; d = field(d, kNext)) out.push_back(d);
    return out;
  }
  // A numeric field of the resume header as a suspend writes it.
  static void set_header(int at, int v) {
    char text[5];
    std::memset(text, ' ', sizeof text);
    const std::string digits = std::to_string(v);
    std::memcpy(text, digits.data(), digits.size());
    text[digits.size()] = '\0';
    const int fd = ::open(WORK_FILE, O_WRONLY);
    EXPECT_EQ(::pwrite(fd, text, sizeof text, 6 + at), 5);
    ::close(fd);
  }

 public:
  // The file as the suspend left it: the spoilers read these.
  std::vector<int> chain_, free_;
  int lines_ = 0, md_ = 0;
};

constexpr int kHdrTail = 5, kHdrMaxDiskp = 10, kHdrMaxLine = 15, kHdrFree = 20;

TEST_F(ChainTest, AFileThatDisagreesWithItsHeaderEndsTheResume) {
  struct Case {
    const char* what;
    std::function<void(const ChainTest&)> spoil;
  } cases[] = {
      {"one line more in the header than in the blocks",
       [](const ChainTest& t) { set_header(kHdrMaxLine, t.lines_ + 1); }},
      {"one line fewer in the header",
       [](const ChainTest& t) { set_header(kHdrMaxLine, t.lines_ - 1); }},
      {"the tail inside the chain",
       [](const ChainTest& t) { set_header(kHdrTail, t.chain_[t.chain_.size() - 2]); }},
      {"the tail on the free list", [](const ChainTest& t) { set_header(kHdrTail, t.free_[0]); }},
      {"the free list starting in the chain",
       [](const ChainTest& t) { set_header(kHdrFree, t.chain_[1]); }},
      {"the free list starting at block 0", [](const ChainTest&) { set_header(kHdrFree, 0); }},
      {"a block more than the file holds",
       [](const ChainTest& t) { set_header(kHdrMaxDiskp, t.md_ + 1); }},
      {"a back link to the wrong block",
       [](const ChainTest& t) { set_field(t.chain_[2], kBack, t.chain_[0]); }},
      {"block 0 linked back to another",
       [](const ChainTest& t) { set_field(0, kBack, t.chain_[1]); }},
      {"the chain looping back to block 0",
       [](const ChainTest& t) { set_field(t.chain_.back(), kNext, 0); }},
      {"the chain running into the free list",
       [](const ChainTest& t) {
         set_field(t.chain_.back(), kNext, t.free_[0]);
         set_field(t.free_[0], kBack, t.chain_.back());
       }},
      {"an empty block in the chain",
       [](const ChainTest& t) { set_field(t.chain_[1], kLines, 0); }},
      {"the free list looping",
       [](const ChainTest& t) { set_field(t.free_.back(), kNext, t.free_[0]); }},
      {"the free list running into the chain",
       [](const ChainTest& t) { set_field(t.free_.back(), kNext, t.chain_[1]); }},
  };
  const std::string good = read_file_bytes(WORK_FILE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes(WORK_FILE, good);
    c.spoil(*this);
    ASSERT_NE(read_file_bytes(WORK_FILE), good);
    expect_refused_start(read_file_bytes(WORK_FILE));
  }
  // The same file unspoilt resumes.
  write_file_bytes(WORK_FILE, good);
  messages_.clear();
  new_run();
  EXPECT_TRUE(messages_.empty());
  expect_buffer_consistent();
}

// The check reads the records like any other read: one that fails ends the
// start with the read failure's message, and the file stays as it was.
TEST_F(ChainTest, AFailedReadOfTheCheckEndsTheStart) {
  const std::string good = read_file_bytes(WORK_FILE);
  messages_.clear();
  sys_fault_reset();
  sys_fail_nth(SysOp::read, 2);  // record 0 is the first read
  EXPECT_EQ(new_run_status(), 1);
  EXPECT_TRUE(shown("Drive not ready?")) << (messages_.empty() ? "(none)" : messages_.back());
  EXPECT_EQ(read_file_bytes(WORK_FILE), good);
}

class DamagedWhileEditing : public RecordTest {
 protected:
  // Resumes 30 lines of a block each, changes line 2 (dirty, in memory),
  // then the record of the last block is damaged on disk.
  void start(const Damage& c) {
    if (data_fd != -1) ::close(data_fd);
    data_fd = -1;
    ::unlink(WORK_FILE);
    new_run();
    expected_ = block_lines(30);
    append(expected_);
    std::strcpy(filename, "text.txt");
    ASSERT_EQ(bufsusp(), 1);
    new_run();
    bufgo(2);
    bufrepl("changed", 7);
    expected_[1] = "changed";
    ASSERT_EQ(resident(tail), nullptr);
    damaged_ = tail;
    good_ =
        read_file_bytes(WORK_FILE).substr(static_cast<size_t>(damaged_) * BLOCK_SIZE, BLOCK_SIZE);
    damage(damaged_, c);
    messages_.clear();
  }
  void restore() {
    const int fd = ::open(WORK_FILE, O_WRONLY);
    ASSERT_EQ(::pwrite(fd, good_.data(), BLOCK_SIZE, static_cast<off_t>(damaged_) * BLOCK_SIZE),
              BLOCK_SIZE);
    ::close(fd);
    sys_forget_reads();
  }
  // Whether an operation left through the recovery point.
  template <typename F>
  bool fails(F f) {
    return disk_error_in(f);
  }
  std::string line_here() {
    char buf[BLOCK_SIZE];
    const int n = bufgetln(buf, sizeof buf);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, MAX_STORED);
    return std::string(buf, static_cast<size_t>(n < 0 ? 0 : n));
  }

  Lines expected_;
  std::string good_;
  int damaged_ = -1;
};

TEST_F(DamagedWhileEditing, MessageAndTheTextInMemoryKept) {
  for (const Damage& c : kDamages) {
    SCOPED_TRACE(c.what);
    start(c);
    // Reaching the damaged block is refused like a failed read, each time:
    // no slot is left holding what was read.
    for (int attempt = 1; attempt <= 2; attempt++) {
      EXPECT_TRUE(fails([] { bufgo(maxline); }));
      EXPECT_EQ(count_shown("Drive not ready?"), attempt);
      EXPECT_EQ(resident(damaged_), nullptr);
      EXPECT_GE(b_line, 1);
      EXPECT_LE(b_line, maxline);
      EXPECT_EQ(line_here(), expected_[static_cast<size_t>(b_line - 1)]);
    }
    EXPECT_EQ(b_cflag, 1);
    // Everything before the damaged block can still be read and changed.
    bufgo(2);
    EXPECT_EQ(line_here(), "changed");
    bufgo(15);
    EXPECT_EQ(line_here(), expected_[14]);
    bufrepl("fifteen", 7);
    expected_[14] = "fifteen";
    // A save stops at the damaged block with the message, and the text is
    // still unsaved.
    EXPECT_TRUE(fails([] { write_file("out.txt"); }));
    EXPECT_EQ(count_shown("Drive not ready?"), 3);
    EXPECT_EQ(writing, 0);
    EXPECT_EQ(text_fd, -1);
    EXPECT_EQ(b_cflag, 1);
    // Once the record is readable again nothing has been lost.
    restore();
    bufgo(maxline);
    EXPECT_EQ(line_here(), expected_.back());
    EXPECT_EQ(buffer_text(), expected_);
    expect_buffer_consistent();
    write_file("out.txt");
    EXPECT_EQ(read_file_bytes("out.txt"), lf(expected_));
    EXPECT_EQ(count_shown("Drive not ready?"), 3);
  }
}

// At the limits a record is sound: a line that fills its block to the last
// byte, an empty one.
TEST_F(DamagedWhileEditing, RecordsAtTheLimitsAreTaken) {
  struct Case {
    const char* what;
    int total0;
  } cases[] = {
      {"a line of 1016 bytes: no room left", MAX_STORED},
      {"an empty line", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(Damage{"the first line's end", kTotal0, ABS, c.total0});
    ASSERT_EQ(field(damaged_, kNext), -1);
    ASSERT_LE(field(damaged_, kBack), max_diskp);
    bufgo(maxline);
    EXPECT_TRUE(messages_.empty());
    const std::string got = line_here();
    EXPECT_EQ(got.size(), static_cast<size_t>(c.total0));
    EXPECT_EQ(got, good_.substr(6, static_cast<size_t>(c.total0)));
  }
}

}  // namespace
}  // namespace quen::test
