// Crash recovery: a run that dies after a quiet moment comes back with that
// moment's text, whatever it wrote over since, and a run whose recovery file
// can't be kept never comes back with another text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <random>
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

class RecoveryTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    rcv_enabled = 1;
  }
  void TearDown() override {
    sys_fail_raw(0);
    CoreTest::TearDown();
  }

  // Random edits spread over the whole text: with ten slots they write
  // blocks of the kept moment over.
  void scramble(std::mt19937& rng, int edits) {
    for (int i = 0; i < edits; i++) {
      const int n = static_cast<int>(rng() % static_cast<unsigned>(maxline)) + 1;
      bufgo(static_cast<int16_t>(n));
      switch (rng() % 3) {
        case 0:
          ins(gen(static_cast<int>(rng() % 1000), static_cast<int>(rng() % 90)));
          break;
        case 1:
          repl(gen(static_cast<int>(rng() % 1000), static_cast<int>(rng() % 200)));
          break;
        default:
          if (maxline > 50) bufdel();
          break;
      }
    }
  }

  // The run dies: nothing is closed or written, the files stay as they are.
  void crash_and_start() {
    messages_.clear();
    new_run();
  }
};

// A moment kept, then more edits, then a crash: the moment comes back,
// with the edit line's text and the file name.
TEST_F(RecoveryTest, TheLastMomentComesBackWhateverWasWrittenSince) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    append(gen_text(400, 60));
    std::strcpy(filename, "notes.txt");
    scramble(rng, 40);
    // The edit line holds a change the buffer does not have yet.
    const int16_t at = static_cast<int16_t>(rng() % static_cast<unsigned>(maxline) + 1);
    const std::string typed = "typed " + std::to_string(seed);
    ASSERT_EQ(bufcheckpoint(typed.data(), static_cast<int16_t>(typed.size()), at), 1);
    Lines want = buffer_text();
    want[static_cast<size_t>(at - 1)] = typed;
    scramble(rng, static_cast<int>(30 + seed * 20));
    crash_and_start();
    EXPECT_EQ(buf_recovered, 1);
    EXPECT_EQ(b_cflag, 1);
    EXPECT_STREQ(filename, "notes.txt");
    EXPECT_EQ(b_line, 1);
    EXPECT_EQ(buffer_text(), want);
    expect_buffer_consistent();
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    // The recovered text is its own moment: a second crash gives it again.
    scramble(rng, 20);
    crash_and_start();
    EXPECT_EQ(buffer_text(), want);
    bufend();
    EXPECT_FALSE(sysexists(WORK_FILE));
    EXPECT_NE(::access(RCV_FILE, F_OK), 0) << "exit leaves the recovery file";
    new_run();
  }
}

// The text's line ends come back with it: a recovered CR LF text saves
// with CR LF, an LF text with LF.
TEST_F(RecoveryTest, TheLineEndStyleComesBack) {
  const struct {
    const char* name;
    const char* bytes;
    int16_t crlf;
    const char* saved;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", 1, "one\r\nTWO\r\n"},
      {"LF", "one\ntwo\n", 0, "one\nTWO\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load(c.bytes, "notes.txt"));
    std::strcpy(filename, "notes.txt");
    ASSERT_EQ(text_crlf, c.crlf);
    bufgo(2);
    repl("TWO");
    ASSERT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
    text_crlf = 1 - c.crlf;  // what a fresh run would not know
    crash_and_start();
    ASSERT_EQ(buf_recovered, 1);
    EXPECT_EQ(text_crlf, c.crlf);
    EXPECT_EQ(buffer_text(), (Lines{"one", "TWO"}));
    write_file("out.txt");
    EXPECT_EQ(read_file_bytes("out.txt"), c.saved);
    bufend();
    new_run();
  }
}

// Nothing changed since the last moment: nothing is written, not even a
// new recovery file.
TEST_F(RecoveryTest, AMomentWithoutChangesWritesNothing) {
  append(gen_text(300, 60));
  ASSERT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(RCV_FILE, &a), 0);
  bufgo(250);
  bufgo(3);
  EXPECT_EQ(bufcheckpoint(nullptr, 0, 0), 0);
  ASSERT_EQ(::stat(RCV_FILE, &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_size, b.st_size);
  // A change, even to the edit line alone, is a new moment.
  EXPECT_EQ(bufcheckpoint("x", 1, 3), 1);
  EXPECT_EQ(bufcheckpoint("x", 1, 3), 0);
  repl("changed");
  EXPECT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
}

// A text the disk has (just loaded or saved): after a crash the next start
// is a fresh one, and the work file the crash left does not stop it.
TEST_F(RecoveryTest, AnUnchangedTextLeavesNothingToRecover) {
  std::string bytes;
  for (const std::string& l : gen_text(300, 60)) bytes += l + "\n";
  write_file_bytes("text.txt", bytes);
  read_file("text.txt");
  bufsaved();
  ASSERT_TRUE(sysexists(WORK_FILE));
  // bufsaved has said so already: a crash right after it finds it said.
  EXPECT_EQ(bufcheckpoint(nullptr, 0, 0), 0);
  crash_and_start();
  EXPECT_EQ(buf_recovered, 0);
  EXPECT_EQ(maxline, 0);
  EXPECT_EQ(b_cflag, 0);
  EXPECT_FALSE(sysexists(WORK_FILE));
  EXPECT_TRUE(messages_.empty());
}

// Quit leaves exactly the work file a quit writes, and no recovery file.
TEST_F(RecoveryTest, QuitLeavesOnlyTheWorkFile) {
  append(gen_text(300, 60));
  std::strcpy(filename, "a.txt");
  ASSERT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
  const Lines want = buffer_text();
  ASSERT_EQ(bufsusp(), 1);
  EXPECT_NE(::access(RCV_FILE, F_OK), 0);
  crash_and_start();
  EXPECT_EQ(buf_recovered, 0);
  EXPECT_EQ(b_cflag, 1);
  EXPECT_EQ(buffer_text(), want);
}

// A crash right after a save never brings back the text from before it:
// the save says the text is clean before it returns. And when the named
// file changed after the moment kept (a save cut short by the crash, or
// another writer), the start says so and resave will ask.
TEST_F(RecoveryTest, NothingOlderThanTheSavedFileComesBack) {
  append(gen_text(300, 60));
  std::strcpy(filename, "text.txt");
  ASSERT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
  repl("changed after the moment");
  write_file("text.txt", 1);
  bufsaved();
  const std::string saved = read_file_bytes("text.txt");
  crash_and_start();
  EXPECT_EQ(buf_recovered, 0);
  EXPECT_EQ(maxline, 0);
  EXPECT_EQ(read_file_bytes("text.txt"), saved);

  append(gen_text(300, 60));
  std::strcpy(filename, "text.txt");
  ASSERT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
  const Lines kept = buffer_text();
  // The file is written after the moment; the crash comes before the
  // save could say so.
  timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
  write_file_bytes("text.txt", "newer\r\n");
  ASSERT_EQ(::utimensat(AT_FDCWD, "text.txt", later, 0), 0);
  crash_and_start();
  EXPECT_EQ(buf_recovered, 2);
  EXPECT_EQ(buffer_text(), kept);
  EXPECT_EQ(bufchanged(), 1);

  // Recovered over a file older than the moment: nothing to say, nothing
  // to ask until the file changes.
  timespec earlier[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "text.txt", earlier, 0), 0);
  crash_and_start();
  EXPECT_EQ(buf_recovered, 1);
  EXPECT_EQ(bufchanged(), 0);
}

// A recovery that can't give the text back writes nothing: the work file
// and the recovery file stay byte for byte as the crash left them (for
// whoever looks at them), and no copy is left beside them.
TEST_F(RecoveryTest, AFailedRecoveryWritesNothing) {
  append(gen_text(400, 60));
  std::mt19937 rng(7);
  ASSERT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
  scramble(rng, 40);
  ASSERT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
  scramble(rng, 40);
  ::close(data_fd);
  data_fd = -1;
  // The work file cut short (a disk that lost its end): the moment's
  // images can't make it whole.
  std::string work = read_file_bytes(WORK_FILE);
  ASSERT_GT(work.size(), 4u * 1024);
  work.resize(2 * 1024);
  write_file_bytes(WORK_FILE, work);
  const std::string rcv = read_file_bytes(RCV_FILE);
  messages_.clear();
  try {
    new_run();
    ADD_FAILURE() << "the start went on";
  } catch (HeadlessExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  wd_depth = 0;
  EXPECT_TRUE(shown("Previous work file garbled."));
  EXPECT_TRUE(read_file_bytes(WORK_FILE) == work) << "the work file was written";
  EXPECT_TRUE(read_file_bytes(RCV_FILE) == rcv) << "the recovery file was written";
  EXPECT_NE(::access("@@DATA@@.RCW", F_OK), 0);
  ::unlink(WORK_FILE);
  ::unlink(RCV_FILE);
  new_run();
}

// Quit flushes the work file to the disk before the recovery file goes: a
// flush that fails keeps the recovery file, and the quit fails.
TEST_F(RecoveryTest, QuitFlushesTheWorkFileBeforeTheRecoveryFileGoes) {
  // The recovery file's calls fail from the nth on; the last of them in a
  // quit is the flush. Where only it fails, the recovery file must stay.
  bool flush_failed = false;
  for (long n = 1; n < 200; n++) {
    SCOPED_TRACE("failing from call " + std::to_string(n));
    ::unlink(WORK_FILE);
    ::unlink(RCV_FILE);
    new_run();
    append(gen_text(100, 60));
    std::strcpy(filename, "a.txt");
    ASSERT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
    const Lines want = buffer_text();
    sys_fail_raw(n);
    const bool failed = disk_error_in([] { (void)bufsusp(); });
    sys_fail_raw(0);
    if (!failed) break;  // past the quit's last call
    EXPECT_EQ(buffer_text(), want);
    flush_failed = ::access(RCV_FILE, F_OK) == 0;
  }
  EXPECT_TRUE(flush_failed) << "no quit failed at its flush with the recovery file kept";
}

// The recovery file's own calls fail from the nth on, while moments are
// kept and the text is written over: a crash then gives back one of the
// moments kept, whole, or stops the start as garbled; never another text.
TEST_F(RecoveryTest, AFailingRecoveryFileNeverGivesAnotherText) {
  int recovered = 0, refused = 0, fresh = 0;
  for (long n = 1; n <= 60; n += 3) {
    SCOPED_TRACE("failing from call " + std::to_string(n));
    std::mt19937 rng(static_cast<unsigned>(n));
    append(gen_text(400, 60));
    ASSERT_EQ(bufcheckpoint(nullptr, 0, 0), 1);
    const Lines first = buffer_text();
    sys_fail_raw(n);
    scramble(rng, 40);
    const int kept = bufcheckpoint(nullptr, 0, 0);
    const Lines second = buffer_text();
    scramble(rng, 40);
    sys_fail_raw(0);
    try {
      crash_and_start();
      // The recovery file given up and the work file without a header:
      // nothing to give back, and a fresh start.
      if (buf_recovered == 0 && maxline == 0 && messages_.empty()) {
        fresh++;
      } else {
        ASSERT_EQ(buf_recovered, 1);
        const Lines got = buffer_text();
        EXPECT_TRUE(got == second || (kept != 1 && got == first));
        expect_buffer_consistent();
        recovered++;
      }
    } catch (HeadlessExit& e) {
      EXPECT_EQ(e.status, 1);
      EXPECT_TRUE(shown("Previous work file garbled."));
      refused++;
    }
    wd_depth = 0;
    buffer_reset();
    ::unlink(WORK_FILE);
    ::unlink(RCV_FILE);
    new_run();
  }
  EXPECT_GT(recovered, 0);
  std::printf("recovery file failing: %d recovered, %d refused, %d fresh\n", recovered, refused,
              fresh);
}

}  // namespace
}  // namespace quen::test
