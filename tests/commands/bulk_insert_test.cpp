// Inject, copy and move fill new blocks one after another and write them to
// the work file several to a write. The work file they leave holds the same
// bytes as one whose blocks went out one at a time, and a disk that fills
// part-way through an inject loses no line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"

// Last: the system's mount header defines a BLOCK_SIZE of its own.
#include <sys/mount.h>
#undef BLOCK_SIZE

namespace quen::test {
namespace {

class BulkInsert : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Few slots, so that the new blocks leave memory while they are filled.
    bufend();
    buf_maxslots = MIN_SLOTS;
    bufinit();
  }
  void TearDown() override {
    CommandTest::TearDown();
    buf_maxslots = MAX_SLOTS;
  }

  static std::vector<std::string> lines(int n, int width, const std::string& tag) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; i++) {
      std::string l = tag + std::to_string(i) + " ";
      while (static_cast<int>(l.size()) < width) l += static_cast<char>('a' + (i + l.size()) % 26);
      out.push_back(l);
    }
    return out;
  }

  static std::string crlf(const std::vector<std::string>& ls) {
    std::string s;
    for (const auto& l : ls) s += l + "\r\n";
    return s;
  }

  // The work file a quit leaves; the buffer starts empty again after it.
  std::string suspended() {
    EXPECT_EQ(bufsusp(), 1);
    std::string bytes = read_file_bytes(WORK_FILE);
    unlink(WORK_FILE);
    bufinit();
    return bytes;
  }

  // The text loaded into slots that hold nothing from before: a new block
  // keeps what its slot held, so both runs must start from the same bytes.
  void fresh_text(const std::vector<std::string>& text) {
    for (int i = 0; i < nslots; i++) std::memset(slots[i]->image, 0, BLOCK_SIZE);
    set_text(text);
  }

  // The command with a trace point of the work file's writes switched on:
  // then every block goes out in a write of its own, as it always did.
  void one_block_a_write(const std::string& line) {
    wd_set("sysseek", 1);
    run(line);
    wd_set("sysseek", 0);
  }
};

TEST_F(BulkInsert, WorkFileAsWithOneBlockAWrite) {
  const struct {
    int text_lines, inject_lines, width;
    int16_t after;
  } cases[] = {
      {300, 2000, 70, 300},  // after the last line
      {300, 2000, 70, 150},  // into the middle of a block
      {300, 1500, 30, 0},    // before line 1
      {50, 400, 200, 25},    // five lines to a block
      {2000, 3000, 5, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.text_lines) + " lines, " + std::to_string(c.inject_lines) +
                 " of " + std::to_string(c.width) + " after " + std::to_string(c.after));
    const auto text = lines(c.text_lines, 60, "text ");
    const auto in = lines(c.inject_lines, c.width, "in ");
    write_file_bytes("in.txt", crlf(in));

    fresh_text(text);
    run("inject in.txt " + std::to_string(c.after));
    std::vector<std::string> want = text;
    want.insert(want.begin() + c.after, in.begin(), in.end());
    ASSERT_TRUE(this->text() == want) << "inject put other lines";
    const std::string runs = suspended();

    fresh_text(text);
    one_block_a_write("inject in.txt " + std::to_string(c.after));
    ASSERT_TRUE(this->text() == want);
    const std::string single = suspended();
    EXPECT_EQ(runs.size(), single.size());
    EXPECT_TRUE(runs == single) << "the work files differ";
  }
}

// A copy and a move: the lines where they belong, the same work file as
// with a write a block, and nothing left of the temporary file.
TEST_F(BulkInsert, CopyAndMoveOfManyBlocks) {
  const auto text = lines(3000, 70, "line ");
  const struct {
    const char* line;
    int from, to, after;
    bool move;
  } cases[] = {
      {"copy 1 2000 3000", 1, 2000, 3000, false},
      {"copy 2500 3000 0", 2500, 3000, 0, false},
      {"move 1 2000 3000", 1, 2000, 3000, true},
      {"move 2001 3000 10", 2001, 3000, 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fresh_text(text);
    run(c.line);
    std::vector<std::string> want = text;
    std::vector<std::string> block(text.begin() + (c.from - 1), text.begin() + c.to);
    if (c.move) {
      want.erase(want.begin() + (c.from - 1), want.begin() + c.to);
      const int at = c.after < c.from ? c.after : c.after - (c.to - c.from + 1);
      want.insert(want.begin() + at, block.begin(), block.end());
    } else {
      want.insert(want.begin() + c.after, block.begin(), block.end());
    }
    EXPECT_TRUE(this->text() == want);
    EXPECT_FALSE(file_exists(TEMP_FILE));
    const std::string runs = suspended();
    fresh_text(text);
    one_block_a_write(c.line);
    EXPECT_TRUE(this->text() == want);
    EXPECT_TRUE(suspended() == runs) << "the work files differ";
  }
}

// A move near the line limit goes in pieces: the later pieces fill the
// blocks the earlier ones emptied, and those go out in runs as well. The
// lines where they belong and, once cut to a length a quit keeps, the same
// work file as with a write a block.
TEST_F(BulkInsert, MoveInPiecesFillsTheFreedBlocks) {
  const auto text = lines(30000, 20, "l");
  const struct {
    const char* line;
    int from, to, after;
  } cases[] = {
      {"move 1 10000 30000", 1, 10000, 30000},
      {"move 20001 29000 5", 20001, 29000, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> want = text;
    std::vector<std::string> block(text.begin() + (c.from - 1), text.begin() + c.to);
    want.erase(want.begin() + (c.from - 1), want.begin() + c.to);
    const int at = c.after < c.from ? c.after : c.after - (c.to - c.from + 1);
    want.insert(want.begin() + at, block.begin(), block.end());
    want.resize(9000);
    std::string work[2];
    for (int traced = 0; traced < 2; traced++) {
      fresh_text(text);
      if (traced == 0)
        run(c.line);
      else
        one_block_a_write(c.line);
      run("delete 9001 32000");
      EXPECT_TRUE(this->text() == want);
      EXPECT_FALSE(file_exists(TEMP_FILE));
      work[traced] = suspended();
    }
    EXPECT_EQ(work[0].size(), work[1].size());
    EXPECT_TRUE(work[0] == work[1]) << "the work files differ";
  }
}

// The work file's disk fills while an inject writes its runs of blocks: the
// command ends with the message and, once there is room again, every line
// of the text is there in its order with the injected lines that went in
// before the failure, and a save writes them all.
TEST_F(BulkInsert, FullDiskPartWayLosesNoLine) {
  const std::string top = dir_;
  const std::string disk = top + "/disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
  const bool mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") == 0;
  if (!mounted)
    std::printf(
        "NOTE: mounting a tmpfs was refused (%s): the fault seam fails the work file's writes"
        " from the 40th on instead\n",
        std::strerror(errno));
  struct Unmount {
    std::string top, disk;
    bool on;
    ~Unmount() {
      (void)!chdir(top.c_str());
      if (on) ::umount2(disk.c_str(), MNT_DETACH);
    }
  } unmount{top, disk, mounted};
  ASSERT_EQ(chdir(disk.c_str()), 0);
  const auto text = lines(2000, 70, "text ");
  const auto in = lines(8000, 70, "in ");
  write_file_bytes(top + "/in.txt", crlf(in));
  set_text(text);  // about 140 KiB of work file
  if (mounted) {
    const int fd = ::open("fill", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Room left for about 100 blocks: the inject's 560 do not fit.
    static const char chunk[4096] = {};
    long room = 0;
    while (::write(fd, chunk, sizeof chunk) > 0) room++;
    ::close(fd);
    ASSERT_EQ(::truncate("fill", (room - 25) * 4096L), 0);
  } else {
    sys_fail_from(SysOp::write, 40);
  }
  run_failing("inject ../in.txt 1000");
  sys_fault_reset();
  EXPECT_TRUE(std::any_of(
      waits.begin(), waits.end(),
      [](const std::string& w) { return w.find("Disk or directory full?") != std::string::npos; }))
      << "the inject did not meet the full disk: " << (waits.empty() ? "" : waits.back());
  // Room again: reading the text evicts changed blocks.
  unlink("fill");
  const auto now = this->text();
  ASSERT_GE(now.size(), text.size());
  const size_t got = now.size() - text.size();
  EXPECT_LT(got, in.size());
  std::vector<std::string> want = text;
  want.insert(want.begin() + 1000, in.begin(), in.begin() + static_cast<long>(got));
  EXPECT_TRUE(now == want) << "lines lost or out of order";
  run("name ../rescue.txt");
  run("save");
  EXPECT_EQ(read_file_bytes(top + "/rescue.txt"), crlf(want));
  // The work file goes before its disk does.
  bufend();
  bufinit();
}

}  // namespace
}  // namespace quen::test
