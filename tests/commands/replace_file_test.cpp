// extract, save and resave through the command line: the file written takes
// the old one's place whole, keeping what the user had (mode, a symbolic
// link, other hard links), and a failed write leaves it byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public CommandTest {};

const std::string kOld = "old 1\r\nold 2\r\n";

struct stat stat_of(const char* path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path, &st), 0) << path;
  return st;
}

bool leftover() {
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().find(".quen-") != std::string::npos) return true;
  return false;
}

TEST_F(ReplaceFile, ExtractKeepsTheModeTheLinkAndTheOtherNames) {
  numbered(5);
  write_file_bytes("a.txt", kOld);
  ASSERT_EQ(::chmod("a.txt", 0751), 0);
  ASSERT_EQ(::symlink("a.txt", "via.txt"), 0);
  ASSERT_EQ(::link("a.txt", "b.txt"), 0);
  const struct stat before = stat_of("a.txt");

  run("extract via.txt 2 3");
  EXPECT_EQ(waits, std::vector<std::string>{});
  EXPECT_EQ(read_file_bytes("a.txt"), "2\r\n3\r\n");
  EXPECT_EQ(read_file_bytes("b.txt"), "2\r\n3\r\n");
  EXPECT_TRUE(S_ISLNK(stat_of("via.txt").st_mode));
  EXPECT_EQ(stat_of("a.txt").st_ino, before.st_ino);
  EXPECT_EQ(stat_of("a.txt").st_mode, before.st_mode);

  // Without the other name the file is replaced, its mode kept.
  ASSERT_EQ(::unlink("b.txt"), 0);
  run("extract a.txt 4");
  EXPECT_EQ(read_file_bytes("a.txt"), "4\r\n");
  EXPECT_NE(stat_of("a.txt").st_ino, before.st_ino);
  EXPECT_EQ(stat_of("a.txt").st_mode, before.st_mode);
  EXPECT_FALSE(leftover());
}

// A failed write of any line, or of the flush to the disk, leaves the old
// file as it was and says so.
TEST_F(ReplaceFile, AFailedExtractLeavesTheOldFile) {
  numbered(5);
  for (SysOp kind : {SysOp::write, SysOp::sync, SysOp::create}) {
    int failed = 0;
    for (long n = 1; n <= 3; n++) {
      SCOPED_TRACE(std::string(sysop_name(kind)) + " " + std::to_string(n));
      write_file_bytes("a.txt", kOld);
      waits.clear();
      sys_fail_nth(kind, n);
      run("extract a.txt 1 5");
      sys_fault_reset();
      if (waits.empty()) {
        EXPECT_EQ(read_file_bytes("a.txt"), "1\r\n2\r\n3\r\n4\r\n5\r\n");
      } else {
        failed++;
        EXPECT_EQ(read_file_bytes("a.txt"), kOld);
      }
      EXPECT_FALSE(leftover());
    }
    EXPECT_GT(failed, 0) << sysop_name(kind);
  }
}

// resave of a file reached through a symbolic link writes the file it
// reaches; the link stays.
TEST_F(ReplaceFile, ResaveThroughALink) {
  ::mkdir("d", 0755);
  write_file_bytes("d/real.txt", kOld);
  ASSERT_EQ(::symlink("d/real.txt", "link.txt"), 0);
  numbered(2);
  run("name link.txt");
  run("resave");
  EXPECT_EQ(waits, std::vector<std::string>{});
  EXPECT_EQ(read_file_bytes("d/real.txt"), "1\r\n2\r\n");
  EXPECT_TRUE(S_ISLNK(stat_of("link.txt").st_mode));
  EXPECT_FALSE(leftover());
}

}  // namespace
}  // namespace quen::test
