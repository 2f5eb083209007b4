// Work files whose resume header is sound but whose other blocks are not.
#include <gtest/gtest.h>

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

}  // namespace quen::test
