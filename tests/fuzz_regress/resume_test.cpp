// Work files whose resume header is sound but whose other blocks are not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/fuzz_regress/fixture.h"

namespace quen::test {

namespace {

// Offsets in a record: 2 next, 4 lines, 1022 the end of its first line.
constexpr int kNext = 2, kLines = 4, kTotal0 = 1022;

struct Damage {
  const char* what;
  int offset;
  int value;
};

const Damage kDamages[] = {
    {"line table just past the block", kLines, 520},
    {"line table far past the block", kLines, 561},
    {"line count of 32767", kLines, 0x7fff},
    {"negative line count", kLines, -5},
    {"next link outside the file", kNext, 900},
    {"first line ending past the text area", kTotal0, 30840},
    {"first line ending before its start", kTotal0, -40},
};

}  // namespace

// The resume deletes the header line and merges blocks around block 0.
// With lines of 1000 characters the header has block 0 to itself, so
// deleting it empties block 0 and the merging reaches two blocks on.
void FuzzRegress::resume_damaged(int hops) {
  for (const Damage& c : kDamages) {
    SCOPED_TRACE(c.what);
    close_files();
    ::unlink(WORK_FILE);
    new_run();
    suspend_text(4, 1000);
    int d = 0;
    for (int i = 0; i < hops; i++) d = record_field(d, kNext);
    ASSERT_GT(d, 0);
    set_record_field(d, c.offset, c.value);
    const int status = new_run_status();
    // Either the start refuses the file, or what it resumed is consistent.
    if (status == -1) {
      EXPECT_EQ(violation(), "");
    } else {
      EXPECT_EQ(status, 1);
    }
  }
}

TEST_F(FuzzRegress, ResumeDamagedNextBlock) { resume_damaged(1); }

// Found by fuzz_bufinit: combine1 (buffer/insert.cpp), reached from the
// bufdel of the header in bufinit, takes s_avail of the block two links
// after block 0 with its line count unchecked; a count past the line table
// reads before the slot (heap-buffer-overflow under ASan). Mended: swap_in
// refuses such a record, and the start ends as for a garbled file.
TEST_F(FuzzRegress, ResumeDamagedBlockTwoOn) { resume_damaged(2); }

// A damaged block further on is read only when the text reaches it; then
// it must stop the program, not be read or saved as if it were text.
void FuzzRegress::use_damaged_tail() {
  for (const Damage& c : kDamages) {
    SCOPED_TRACE(c.what);
    close_files();
    ::unlink(WORK_FILE);
    new_run();
    suspend_text(80, 60);
    ASSERT_GE(tail, 3);
    set_record_field(tail, c.offset, c.value);
    int status = new_run_status();
    if (status != -1) {
      EXPECT_EQ(status, 1);
      continue;
    }
    try {
      char line[BLOCK_SIZE];
      for (int16_t n = 1; n <= maxline; n++) {
        bufgo(n);
        const int len = bufgetln(line, sizeof line);
        ASSERT_GE(len, 0) << "line " << n;
        ASSERT_LE(len, MAX_STORED) << "line " << n;
      }
      write_file("out.txt");
    } catch (HeadlessExit& e) {
      status = e.status;
    } catch (DiskErrorJump&) {
      wd_depth = 0;
      status = 1;
    }
    if (status == -1) {
      EXPECT_EQ(violation(), "") << "a damaged block was taken as text";
    } else {
      EXPECT_EQ(status, 1);
    }
  }
}

// Found by fuzz_bufinit (a work file not as a suspend writes it): swap_in takes a
// record as it comes; bufgetln (buffer/nav.cpp) then copies a line whose
// end lies past the text area (heap-buffer-overflow in sysmove) or returns
// a negative length, and write_file (buffer/textfile.cpp) overruns too.
// Mended: swap_in refuses the record with "Drive not ready?".
TEST_F(FuzzRegress, ResumeDamagedLaterBlock) { use_damaged_tail(); }

namespace {

// A work file written byte by byte from the layout: 1024-byte records of
// back, next and lines (little-endian 16-bit words at bytes 0, 2 and 4),
// text from byte 6 up, the line table of cumulative ends down from byte 1022,
// and the resume header of 225 bytes as the first line of block 0.
class WorkFileBytes {
 public:
  explicit WorkFileBytes(int records) : bytes_(static_cast<size_t>(records) * BLOCK_SIZE, '\0') {}
  void links(int d, int back, int next, int lines) {
    word(d, 0, back);
    word(d, 2, next);
    word(d, 4, lines);
  }
  void line_end(int d, int i, int total) { word(d, 1022 - 2 * i, total); }
  void header(int tail, int max_diskp, int maxline, int free, const char* name) {
    char h[225];
    std::memset(h, ' ', sizeof h);
    const int values[] = {1234, tail, max_diskp, maxline, free};
    for (int f = 0; f < 5; f++) {
      const std::string v = std::to_string(values[f]);
      std::memcpy(h + 5 * f, v.data(), v.size());
      h[5 * f + v.size()] = '\0';
    }
    std::memcpy(h + 25, name, std::strlen(name) + 1);
    bytes_.replace(6, sizeof h, h, sizeof h);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void word(int d, int at, int v) {
    const size_t p = static_cast<size_t>(d) * BLOCK_SIZE + static_cast<size_t>(at);
    bytes_[p] = static_cast<char>(v & 0xff);
    bytes_[p + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  std::string bytes_;
};

}  // namespace

// Found by fuzz_bufinit (tests/fuzz/corpus/bufinit/unlinked-empty-block): a
// header that claims one text line more than block 0 holds, block 0 linked
// on to an empty block 1 whose own links name nothing. Each record is sound
// on its own, so the resume took it: deleting the header line left the
// position on line 1 in the empty block, and bufgetln (buffer/nav.cpp) read
// the line's end from a table entry no line owns (heap-buffer-overflow in
// sysmove); in the editor the line showed garbage and the next step down
// ended in "buf_gofw 2:can't happen". Mended: the resume first checks the
// header against the blocks (chain_sound, buffer/verify.cpp) and refuses the
// file; bufgetln, bufrepl and buf_d stop on an entry past the block's lines.
TEST_F(FuzzRegress, ResumeOfAHeaderBeforeAnUnlinkedEmptyBlock) {
  close_files();
  WorkFileBytes f(2);
  f.header(1, 1, 2, -1, "text.txt");
  f.links(0, -1, 1, 1);
  f.line_end(0, 0, 225);
  f.links(1, -1, -1, 0);
  f.line_end(1, 0, 0x7000);  // the unused entry
  write_file_bytes(WORK_FILE, f.bytes());
  messages_.clear();
  int status = new_run_status();
  if (status == -1) {
    // What the editor does first with a resumed text.
    try {
      char line[BLOCK_SIZE + 8];
      bufgo(1);
      const int len = bufgetln(line, sizeof line);
      EXPECT_LE(len, MAX_STORED) << "line 1 read from an unused table entry";
    } catch (HeadlessExit& e) {
      status = e.status;
    }
  }
  EXPECT_EQ(status, 1) << "the damaged work file was resumed";
  ASSERT_FALSE(messages_.empty());
  EXPECT_NE(messages_[0].find("Previous work file garbled."), std::string::npos) << messages_[0];
  EXPECT_EQ(read_file_bytes(WORK_FILE), f.bytes()) << "the work file must stay as it was";
}

}  // namespace quen::test
