// The work file's disk full: changed blocks that cannot be written stay in
// their slots, and a save to another disk still reads every line. The work
// file lives on a small tmpfs that the test fills; where mounting is
// refused, a read-only handle on the work file stands in for the full disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/buffer/core_fixture.h"

// Last: the system's mount header defines a BLOCK_SIZE of its own.
#include <sys/mount.h>
#undef BLOCK_SIZE

namespace quen::test {
namespace {

class FullWorkDisk : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    disk_ = dir_ + "/disk";
    ASSERT_EQ(::mkdir(disk_.c_str(), 0700), 0);
    mounted_ = ::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k") == 0;
    if (!mounted_)
      std::printf(
          "NOTE: mounting a tmpfs was refused (%s): a read-only handle on the work"
          " file stands in for the full disk\n",
          std::strerror(errno));
    ASSERT_EQ(chdir(disk_.c_str()), 0);
  }
  void TearDown() override {
    sys_fault_reset();
    buffer_reset();
    (void)!chdir(dir_.c_str());
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    CoreTest::TearDown();
  }

  // From here on no changed block can be written to the work file: the
  // tmpfs is filled to its last page (a record in a page the file already
  // has still goes in, as on any full disk). Without the tmpfs, the work
  // file's handle is swapped for a read-only one on the same file, at the
  // same offset: then no write of the work file goes in at all.
  void fill_disk() {
    if (!mounted_) {
      ASSERT_NE(data_fd, -1);
      const off_t at = ::lseek(data_fd, 0, SEEK_CUR);
      const int ro = ::open(WORK_FILE, O_RDONLY | O_CLOEXEC);
      ASSERT_GE(ro, 0);
      ASSERT_EQ(::lseek(ro, at, SEEK_SET), at);
      ASSERT_EQ(::dup2(ro, data_fd), data_fd);
      ::close(ro);
      return;
    }
    const int fd = ::open("fill", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    static const char zeros[4096] = {};
    while (::write(fd, zeros, sizeof zeros) > 0) {
    }
    while (::write(fd, zeros, 1) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    ::close(fd);
  }

  // The changed blocks as they stand, to be found again after the save.
  struct Changed {
    int16_t d;
    std::vector<uint8_t> image;
  };
  static std::vector<Changed> changed() {
    std::vector<Changed> v;
    for (int i = 0; i < nslots; i++)
      if (slots[i]->status == S_DIRTY)
        v.push_back({slots[i]->diskp, {slots[i]->image, slots[i]->image + BLOCK_SIZE}});
    return v;
  }
  // Each changed block is still resident and dirty with the same image, or
  // went to its record whole. Returns how many stayed in their slots.
  static int still_there(const std::vector<Changed>& before) {
    int kept = 0;
    for (const Changed& c : before) {
      slot* s = inv_detail::resident(c.d);
      if (s != nullptr && s->status == S_DIRTY) {
        EXPECT_EQ(std::memcmp(s->image, c.image.data(), BLOCK_SIZE), 0) << "block " << c.d;
        kept++;
        continue;
      }
      uint8_t rec[BLOCK_SIZE];
      EXPECT_TRUE(inv_detail::record(c.d, rec)) << "block " << c.d << " has left no record";
      EXPECT_EQ(std::memcmp(rec, c.image.data(), BLOCK_SIZE), 0) << "block " << c.d;
    }
    return kept;
  }

  // Saves outside the tmpfs; false when a disk error left the save.
  bool save(const std::string& name) {
    return !disk_error_in([&] { write_file((dir_ + "/" + name).c_str()); });
  }

  // A text of about 30 blocks typed in: the last blocks are changed, in
  // every slot, with no record yet. Block 0 left memory long ago, or was
  // looked at after each line and is one of them.
  static std::vector<std::string> typed_text(bool block0 = false) {
    std::vector<std::string> text = gen_text(600, 50);
    for (const std::string& l : text) {
      append({l});
      if (block0) bufgo(1);
    }
    return text;
  }

  // Room again, and no work file for the next start to resume.
  void fresh() {
    sys_fault_reset();
    buffer_reset();
    (void)std::remove("fill");
    (void)std::remove(WORK_FILE);
  }

  std::string disk_;
  bool mounted_ = false;
};

// Every slot holds a change, block 0 among them or not, and the disk
// refuses those that have no record yet:
// the save reads the other blocks through the spare image and writes the
// whole text, without a message, and the changes stay where they were.
TEST_F(FullWorkDisk, SaveWithEverySlotChanged) {
  for (bool block0 : {false, true}) {
    SCOPED_TRACE(block0 ? "block 0 resident" : "block 0 not resident");
    new_run();
    std::vector<std::string> text = typed_text(block0);
    if (block0) {
      ASSERT_NE(inv_detail::resident(0), nullptr);
    }
    for (int i = 0; i < nslots; i++) ASSERT_EQ(slots[i]->status, S_DIRTY) << "slot " << i;
    const int16_t line = b_line;
    const std::vector<Changed> before = changed();
    fill_disk();
    messages_.clear();
    ASSERT_TRUE(save("out.txt")) << (messages_.empty() ? "" : messages_[0]);
    EXPECT_TRUE(messages_.empty()) << messages_[0];
    EXPECT_TRUE(read_file_bytes(dir_ + "/out.txt") == lf(text)) << "the saved text differs";
    EXPECT_GT(still_there(before), 0) << "no write was refused: the test did not meet a full disk";
    EXPECT_EQ(buffer_violation(), "");
    EXPECT_TRUE(buffer_text() == text);
    // Going to line 1 and back would need room: the position stays.
    EXPECT_EQ(b_line, line);
    EXPECT_EQ(writing, 0);
    // A second save reads the same way.
    messages_.clear();
    ASSERT_TRUE(save("again.txt"));
    EXPECT_TRUE(read_file_bytes(dir_ + "/again.txt") == lf(text));
    (void)std::remove((dir_ + "/out.txt").c_str());
    (void)std::remove((dir_ + "/again.txt").c_str());
    fresh();
  }
}

// A loaded text (every block has its record), edits that split blocks
// near each other, then the disk full: the new halves still in their slots
// have no record and cannot be written, the old halves (on the tmpfs) and
// the untouched blocks can. The save uses the clean slots for the blocks
// it reads, and the current line stays current.
TEST_F(FullWorkDisk, SaveWithChangedAndCleanSlots) {
  std::vector<std::string> text = gen_text(800, 50);
  std::string bytes;
  for (const std::string& l : text) bytes += l + "\n";
  ASSERT_TRUE(load(bytes, (dir_ + "/in.txt").c_str()));
  messages_.clear();
  const std::string wide(300, 'w');
  for (int at = 101; at <= 173; at += 24) {
    bufgo(static_cast<int16_t>(at));
    ins(wide);
    text.insert(text.begin() + at - 1, wide);
  }
  // The last block comes in clean, the last line current.
  bufgo(maxline);
  fill_disk();
  ASSERT_TRUE(messages_.empty()) << messages_[0];
  const std::vector<Changed> before = changed();
  ASSERT_GE(before.size(), 4u);
  ASSERT_LT(before.size(), static_cast<size_t>(nslots)) << "no clean slot: not a mix";
  ASSERT_TRUE(save("out.txt")) << (messages_.empty() ? "" : messages_[0]);
  EXPECT_TRUE(messages_.empty()) << messages_[0];
  EXPECT_TRUE(read_file_bytes(dir_ + "/out.txt") == lf(text)) << "the saved text differs";
  EXPECT_GT(still_there(before), 0) << "no write was refused: the test did not meet a full disk";
  EXPECT_EQ(buffer_violation(), "");
  EXPECT_TRUE(buffer_text() == text);
  // The line from before the save is still current.
  EXPECT_EQ(b_line, maxline);
  EXPECT_EQ(current(), text.back());
}

// A suspend that fails on the full disk leaves the text as it was, without
// the header line, so that the rescue that follows writes it all.
TEST_F(FullWorkDisk, FailedSuspendLeavesTheTextWhole) {
  for (bool block0 : {false, true}) {
    SCOPED_TRACE(block0 ? "block 0 resident" : "block 0 not resident");
    new_run();
    std::vector<std::string> text = typed_text(block0);
    fill_disk();
    messages_.clear();
    int kept = -1;
    (void)disk_error_in([&] { kept = bufsusp(); });
    EXPECT_NE(kept, 1) << "the suspend did not meet the full disk";
    EXPECT_TRUE(shown("Disk or directory full?"));
    EXPECT_EQ(maxline, static_cast<int16_t>(text.size()));
    EXPECT_EQ(buffer_violation(), "");
    EXPECT_TRUE(buffer_text() == text);
    messages_.clear();
    ASSERT_TRUE(save("rescue.txt"));
    EXPECT_TRUE(read_file_bytes(dir_ + "/rescue.txt") == lf(text));
    (void)std::remove((dir_ + "/rescue.txt").c_str());
    fresh();
  }
}

}  // namespace
}  // namespace quen::test
