// A save puts its file in place whole or not at all: the shapes a target
// can have (a plain file, one with other hard links, one reached through a
// symbolic link, one in a directory that takes no new file), what each keeps,
// and a failure at every call leaving the old file byte for byte and no
// temporary file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/buffer/io_fixture.h"

// After the buffer's headers: it defines a BLOCK_SIZE of its own.
#include <sys/mount.h>

namespace quen::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kOld = "the old text\r\nof the file\r\n";

// 400 lines: more blocks than the slots hold, so the walk reads the work file.
Lines big_text() {
  Lines l;
  for (int i = 0; i < 400; i++) l.push_back("line " + std::to_string(i) + std::string(40, 'x'));
  return l;
}

struct stat stat_of(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Names a save may leave behind in a directory.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> v;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().find(".quen-") != std::string::npos)
      v.push_back(e.path().string());
  return v;
}

class ReplaceTest : public BufferIoTest {
 protected:
  void SetUp() override {
    BufferIoTest::SetUp();
    ::mkdir("d", 0755);
    ::mkdir("tmp", 0777);
    ::setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    BufferIoTest::TearDown();
  }

  // Writes the text to name; false when a disk error ended the save.
  bool save(const char* name, int fresh = 0) {
    return !disk_error_in([&] { write_file(name, fresh); });
  }

  void expect_no_leftovers() {
    for (const char* d : {".", "d", "tmp"})
      EXPECT_EQ(leftovers(d), std::vector<std::string>{}) << d;
  }
};

// How a target is made, which name the save goes to, and what must hold.
struct Shape {
  const char* what;
  std::function<void()> make;  // leaves d/t.txt holding kOld
  const char* save_to;
  std::function<void(const struct stat& before)> check;
};

std::vector<Shape> shapes() {
  return {
      {"a plain file keeps its mode and owner",
       [] {
         write_file_bytes("d/t.txt", kOld);
         ASSERT_EQ(::chmod("d/t.txt", 0640), 0);
         ASSERT_EQ(::chown("d/t.txt", 1234, 4321), 0);
       },
       "d/t.txt",
       [](const struct stat& before) {
         const struct stat now = stat_of("d/t.txt");
         EXPECT_EQ(now.st_mode, before.st_mode);
         EXPECT_EQ(now.st_uid, 1234u);
         EXPECT_EQ(now.st_gid, 4321u);
         EXPECT_NE(now.st_ino, before.st_ino) << "a new file is renamed into place";
       }},
      {"a file with another hard link is written in place",
       [] {
         write_file_bytes("d/t.txt", kOld + kOld + kOld);  // longer: cut to the new size
         ASSERT_EQ(::link("d/t.txt", "d/other.txt"), 0);
       },
       "d/t.txt",
       [](const struct stat& before) {
         const struct stat now = stat_of("d/t.txt");
         EXPECT_EQ(now.st_ino, before.st_ino);
         EXPECT_EQ(now.st_nlink, 2u);
         EXPECT_EQ(read_file_bytes("d/other.txt"), read_file_bytes("d/t.txt"));
       }},
      {"a symbolic link stays and the file it reaches gets the text",
       [] {
         write_file_bytes("d/t.txt", kOld);
         ASSERT_EQ(::chmod("d/t.txt", 0604), 0);
         ASSERT_EQ(::symlink("d/t.txt", "link.txt"), 0);
       },
       "link.txt",
       [](const struct stat& before) {
         const struct stat link = stat_of("link.txt");
         EXPECT_TRUE(S_ISLNK(link.st_mode));
         EXPECT_EQ(fs::read_symlink("link.txt").string(), "d/t.txt");
         EXPECT_EQ(stat_of("d/t.txt").st_mode, before.st_mode);
       }},
  };
}

TEST_F(ReplaceTest, EveryShapeOfTargetGetsTheTextAndKeepsWhatItHad) {
  const Lines lines = big_text();
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.what);
    fs::remove_all("d");
    fs::remove("link.txt");
    ::mkdir("d", 0755);
    s.make();
    const struct stat before = stat_of("d/t.txt");
    bufnew();
    append(lines);
    ASSERT_TRUE(save(s.save_to));
    EXPECT_TRUE(read_file_bytes("d/t.txt") == lf(lines));
    s.check(before);
    expect_no_leftovers();
    expect_buffer_consistent();
  }
}

// Each call of each kind a save makes fails in turn, until a save goes
// through: every failure leaves the target byte for byte and shaped as it
// was, and no temporary file.
TEST_F(ReplaceTest, AFailureAtEveryCallLeavesTheOldFile) {
  const Lines lines = big_text();
  for (const Shape& s : shapes()) {
    for (SysOp kind : {SysOp::read, SysOp::write, SysOp::seek, SysOp::create, SysOp::sync}) {
      SCOPED_TRACE(std::string(s.what) + ", " + sysop_name(kind));
      long failed = 0;
      // A changed block the work file refuses is kept in memory and the save
      // goes on: every call of the kind a whole save makes is failed in turn.
      long calls = 0;
      for (long n = 1; n < 500 && (calls == 0 || n <= calls); n++) {
        fs::remove_all("d");
        fs::remove("link.txt");
        ::mkdir("d", 0755);
        s.make();
        const std::string old = read_file_bytes("d/t.txt");
        const struct stat before = stat_of("d/t.txt");
        bufnew();
        append(lines);
        bufgo(1);
        messages_.clear();
        const long before_calls = sys_calls(kind);
        sys_fail_nth(kind, n);
        const bool ok = save(s.save_to);
        sys_fail_nth(kind, 0);
        expect_no_leftovers();
        if (ok) {
          EXPECT_TRUE(read_file_bytes("d/t.txt") == lf(lines));
          if (calls == 0) calls = sys_calls(kind) - before_calls;
          continue;
        }
        failed++;
        SCOPED_TRACE(n);
        const std::string now = read_file_bytes("d/t.txt");
        EXPECT_TRUE(now == old) << now.size() << " bytes, " << old.size() << " before";
        EXPECT_EQ(stat_of("d/t.txt").st_ino, before.st_ino);
        EXPECT_EQ(stat_of("d/t.txt").st_nlink, before.st_nlink);
        EXPECT_EQ(stat_of("d/t.txt").st_mode, before.st_mode);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(buffer_text(), lines);
      }
      // Every kind but seek is met by a save of a swapped text; seeks only
      // when the slots must be written on the way.
      if (kind != SysOp::seek) {
        EXPECT_GT(failed, 0) << "no call of this kind was failed";
      }
    }
  }
}

// save never replaces a file: one that appears while the text is written
// stays as it is, and the save says so.
TEST_F(ReplaceTest, SaveNeverReplacesAFileThatAppeared) {
  const int16_t fd = syscreat("new.txt", SYS_FRESH);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(syswrite(fd, "mine\r\n", 6), 6);
  write_file_bytes("new.txt", "theirs");
  EXPECT_EQ(syscommit(fd), -2);
  sysclose(fd);
  EXPECT_EQ(read_file_bytes("new.txt"), "theirs");
  expect_no_leftovers();

  append({"mine"});
  EXPECT_FALSE(save("new.txt", 1));
  EXPECT_EQ(messages_, std::vector<std::string>{" Error:  File exists."});
  EXPECT_EQ(read_file_bytes("new.txt"), "theirs");
  expect_no_leftovers();
  // A dangling symbolic link is a name taken too.
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  EXPECT_FALSE(save("dangling", 1));
  EXPECT_FALSE(file_exists("nowhere"));

  ASSERT_TRUE(save("fresh.txt", 1));
  EXPECT_EQ(read_file_bytes("fresh.txt"), "mine\n");
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(stat_of("fresh.txt").st_mode & 0777, 0666 & ~mask);
  expect_no_leftovers();
}

// A name too long for a temporary file beside it is written directly; a
// save (never over a file) that fails then removes what it made.
TEST_F(ReplaceTest, ADirectSaveThatFailsLeavesNoFile) {
  const std::string name(250, 'n');
  append(big_text());
  sys_fail_from(SysOp::write, 1);
  EXPECT_FALSE(save(name.c_str(), 1));
  sys_fail_from(SysOp::write, 0);
  EXPECT_FALSE(file_exists(name));
  EXPECT_TRUE(save(name.c_str(), 1));
  EXPECT_TRUE(read_file_bytes(name) == lf(big_text()));
  expect_no_leftovers();
}

// A handle closed before its commit (the way every failure leaves a save)
// leaves the name as it was; an extract's stream likewise.
TEST_F(ReplaceTest, ClosedBeforeItsCommitNothingChanges) {
  write_file_bytes("t.txt", kOld);
  int16_t fd = syscreat("t.txt", SYS_REPLACE);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(syswrite(fd, "new", 3), 3);
  EXPECT_EQ(read_file_bytes("t.txt"), kOld);
  sysclose(fd);
  EXPECT_EQ(read_file_bytes("t.txt"), kOld);
  sysstream s = sysfcreat("t.txt", SYS_REPLACE);
  ASSERT_NE(s, nullptr);
  sysputc('n', s);
  sysfclose(s);
  EXPECT_EQ(read_file_bytes("t.txt"), kOld);
  s = sysfcreat("new.txt", SYS_REPLACE);
  ASSERT_NE(s, nullptr);
  sysfclose(s);
  EXPECT_FALSE(file_exists("new.txt"));
  expect_no_leftovers();

  s = sysfcreat("t.txt", SYS_REPLACE);
  ASSERT_NE(s, nullptr);
  sysputc('n', s);
  EXPECT_EQ(sysfcommit(s), 0);
  EXPECT_EQ(sysfclose(s), 0);
  EXPECT_EQ(read_file_bytes("t.txt"), "n");
  expect_no_leftovers();
}

// Handles closed behind the system layer's back (a run cut short) do not
// use up the new files it can keep track of, nor leave their temporary files
// once it notices.
TEST_F(ReplaceTest, HandlesClosedElsewhereAreGivenUp) {
  for (int round = 0; round < 3; round++) {
    std::vector<int16_t> open;
    for (int i = 0; i < 4; i++) {
      open.push_back(syscreat("t.txt", SYS_REPLACE));
      ASSERT_GE(open.back(), 0) << round << " " << i;
    }
    for (int16_t fd : open) ::close(fd);
  }
  const int16_t fd = syscreat("t.txt", SYS_REPLACE);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(syswrite(fd, "x", 1), 1);
  EXPECT_EQ(syscommit(fd), 0);
  sysclose(fd);
  EXPECT_EQ(read_file_bytes("t.txt"), "x");
  expect_no_leftovers();
}

// The target's directory takes no new file, but the file may be written:
// the text waits in a temporary file elsewhere and is copied in whole; the
// file keeps its identity and owner. A failure before the copy leaves it.
TEST_F(ReplaceTest, ADirectoryThatTakesNoNewFileIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a part as another user";
  write_file_bytes("d/t.txt", kOld + kOld);
  ASSERT_EQ(::chmod("d/t.txt", 0666), 0);
  ASSERT_EQ(::chmod(".", 0755), 0);
  const struct stat before = stat_of("d/t.txt");
  const Lines lines = big_text();
  bufnew();
  append(lines);
  bufgo(1);
  // Both children start from this buffer: the second fails the last call of
  // the kind write the first made, the extension of the target.
  const int writes = as_unprivileged([this] {
    if (::creat("d/x", 0600) >= 0) return 200;  // the premise: no new file in d
    const long w = sys_calls(SysOp::write);
    return save("d/t.txt") ? static_cast<int>(sys_calls(SysOp::write) - w) : 201;
  });
  ASSERT_GT(writes, 0);
  ASSERT_LT(writes, 200);
  EXPECT_TRUE(read_file_bytes("d/t.txt") == lf(lines));
  const struct stat now = stat_of("d/t.txt");
  EXPECT_EQ(now.st_ino, before.st_ino);
  EXPECT_EQ(now.st_uid, 0u);
  EXPECT_EQ(now.st_mode, before.st_mode);
  expect_no_leftovers();

  write_file_bytes("d/t.txt", kOld + kOld);
  const int failed = as_unprivileged([this, writes] {
    sys_fail_nth(SysOp::write, writes);
    return save("d/t.txt") ? 1 : 0;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(read_file_bytes("d/t.txt"), kOld + kOld);
  expect_no_leftovers();
}

// In a sticky directory another user's file may be written but not
// replaced: the text is copied in, and the file keeps its owner.
TEST_F(ReplaceTest, AnotherUsersFileInAStickyDirectoryIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a part as another user";
  ASSERT_EQ(::chmod(".", 0755), 0);
  ASSERT_EQ(::chmod("d", 01777), 0);
  write_file_bytes("d/t.txt", kOld);
  ASSERT_EQ(::chmod("d/t.txt", 0666), 0);
  const struct stat before = stat_of("d/t.txt");
  const Lines lines = big_text();
  bufnew();
  append(lines);
  EXPECT_EQ(as_unprivileged([this] { return save("d/t.txt") ? 0 : 1; }), 0);
  EXPECT_TRUE(read_file_bytes("d/t.txt") == lf(lines));
  const struct stat now = stat_of("d/t.txt");
  EXPECT_EQ(now.st_ino, before.st_ino);
  EXPECT_EQ(now.st_uid, 0u);
  expect_no_leftovers();
}

// Saved by a user who can't give the new file the old one's owner or group
// (another user's group-writable file, a setgid directory's group), the
// text is written into the file itself, which keeps them.
TEST_F(ReplaceTest, AFileWhoseOwnerOrGroupCantBeKeptIsWrittenInPlace) {
  ASSERT_EQ(::chmod(".", 0755), 0);
  const struct {
    const char* what;
    mode_t dir_mode;
    gid_t dir_gid;
    uid_t uid;
    gid_t gid;
  } cases[] = {
      {"root's file, writable by nobody's group", 0777, 0, 0, 65534},
      {"nobody's file of a group nobody is not in, in a setgid directory", 02777, 4321, 65534,
       1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("g");
    ASSERT_EQ(::mkdir("g", 0777), 0);
    ASSERT_EQ(::chown("g", 0, c.dir_gid), 0);
    ASSERT_EQ(::chmod("g", c.dir_mode), 0);
    write_file_bytes("g/t.txt", kOld);
    ASSERT_EQ(::chown("g/t.txt", c.uid, c.gid), 0);
    ASSERT_EQ(::chmod("g/t.txt", 0664), 0);
    const struct stat before = stat_of("g/t.txt");
    const Lines lines = big_text();
    bufnew();
    append(lines);
    EXPECT_EQ(as_unprivileged([this] { return save("g/t.txt") ? 0 : 1; }), 0);
    EXPECT_TRUE(read_file_bytes("g/t.txt") == lf(lines));
    const struct stat now = stat_of("g/t.txt");
    EXPECT_EQ(now.st_uid, c.uid);
    EXPECT_EQ(now.st_gid, c.gid);
    EXPECT_EQ(now.st_mode, before.st_mode);
    EXPECT_EQ(leftovers("g"), std::vector<std::string>{});
  }
}

// The new file gets the old one's extended attributes, its access ACL
// among them, whether the save renames a new file into place or another
// user's save writes into it.
TEST_F(ReplaceTest, ExtendedAttributesAndAclsAreKept) {
  // user:65534:rw-, the owner rw-, the group r--, mask rw-, others r--.
  const auto acl_entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
    std::string e(8, '\0');
    e[0] = static_cast<char>(tag & 0xff);
    e[1] = static_cast<char>(tag >> 8);
    e[2] = static_cast<char>(perm);
    for (int i = 0; i < 4; i++) e[4 + i] = static_cast<char>(id >> (8 * i));
    return e;
  };
  const uint32_t none = 0xffffffffu;
  const std::string acl = std::string("\x02\0\0\0", 4) + acl_entry(0x01, 6, none) +
                          acl_entry(0x02, 6, 65534) + acl_entry(0x04, 4, none) +
                          acl_entry(0x10, 6, none) + acl_entry(0x20, 4, none);
  ASSERT_EQ(::chmod(".", 0755), 0);
  ASSERT_EQ(::chmod("d", 0777), 0);
  write_file_bytes("d/probe", "");
  if (::setxattr("d/probe", "user.quen", "1", 1, 0) != 0 ||
      ::setxattr("d/probe", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    std::printf("no user attributes or ACLs on this file system: nothing to keep\n");
    GTEST_SKIP() << "the file system keeps no extended attributes or ACLs";
  }
  const auto attr = [](const char* name) {
    char v[256];
    const ssize_t n = ::getxattr("d/t.txt", name, v, sizeof v);
    return n < 0 ? std::string("(none)") : std::string(v, static_cast<size_t>(n));
  };
  for (bool other_user : {false, true}) {
    SCOPED_TRACE(other_user ? "saved by nobody through the ACL" : "saved by the owner");
    write_file_bytes("d/t.txt", kOld);
    ASSERT_EQ(::chmod("d/t.txt", 0644), 0);
    ASSERT_EQ(::setxattr("d/t.txt", "user.note", "kept", 4, 0), 0);
    ASSERT_EQ(::setxattr("d/t.txt", "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    const Lines lines = big_text();
    bufnew();
    append(lines);
    if (other_user)
      EXPECT_EQ(as_unprivileged([this] { return save("d/t.txt") ? 0 : 1; }), 0);
    else
      EXPECT_TRUE(save("d/t.txt"));
    EXPECT_TRUE(read_file_bytes("d/t.txt") == lf(lines));
    EXPECT_EQ(attr("user.note"), "kept");
    EXPECT_EQ(attr("system.posix_acl_access"), acl);
    EXPECT_EQ(stat_of("d/t.txt").st_uid, 0u);
    expect_no_leftovers();
  }
}

// A name too long for the temporary file's suffix (255 bytes is the most a
// name may have) still gets a temporary file beside it: a save that fails
// part-way leaves the old file whole, on a full disk as well.
TEST_F(ReplaceTest, ANameTooLongForTheSuffixIsStillReplacedWhole) {
  const std::string name = "d/" + std::string(250, 'n');
  const Lines lines = big_text();
  write_file_bytes(name, kOld);
  bufnew();
  append(lines);
  const ino_t old_ino = stat_of(name).st_ino;
  ASSERT_TRUE(save(name.c_str()));
  EXPECT_TRUE(read_file_bytes(name) == lf(lines));
  EXPECT_NE(stat_of(name).st_ino, old_ino) << "a new file renamed into place";
  expect_no_leftovers();
  for (SysOp op : {SysOp::write, SysOp::sync}) {
    SCOPED_TRACE(std::string("the first ") + sysop_name(op) + " fails");
    write_file_bytes(name, kOld);
    sys_fail_nth(op, 1);
    EXPECT_FALSE(save(name.c_str()));
    sys_fault_reset();
    EXPECT_EQ(read_file_bytes(name), kOld);
    expect_no_leftovers();
  }
  ::mkdir("full", 0755);
  if (::mount("tmpfs", "full", "tmpfs", 0, "size=64k") != 0) {
    std::printf("mount of a tmpfs refused: the failing writes above stand in for a full disk\n");
    return;
  }
  struct Unmount {
    ~Unmount() { ::umount2("full", MNT_DETACH); }
  } unmount;
  const std::string full = "full/" + std::string(250, 'n');
  write_file_bytes(full, kOld);
  Lines more;  // 120 KiB: more than the disk holds
  for (int i = 0; i < 2400; i++) more.push_back("line " + std::to_string(i) + std::string(44, 'y'));
  bufnew();
  append(more);
  EXPECT_FALSE(save(full.c_str()));
  EXPECT_EQ(read_file_bytes(full), kOld);
  EXPECT_EQ(leftovers("full"), std::vector<std::string>{});
}

// Fills the disk under dir, then frees room bytes of it again.
void fill_but(const std::string& dir, off_t room) {
  const std::string name = dir + "/filler";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  static const char block[4096] = {};
  off_t size = 0;
  for (ssize_t n; (n = ::write(fd, block, sizeof block)) > 0;) size += n;
  ASSERT_EQ(::ftruncate(fd, size > room ? size - room : 0), 0);
  ::close(fd);
}

// A real full disk: a small tmpfs. A resave that does not fit fails with
// the disk's message and leaves the old file, whether it was to be renamed
// over or copied into (a hard link keeps it in place); in the last case also
// when the temporary file fits and the target's extension does not.
TEST_F(ReplaceTest, AFullDiskLeavesTheOldFile) {
  ::mkdir("full", 0755);
  if (::mount("tmpfs", "full", "tmpfs", 0, "size=64k") != 0) {
    std::printf("mount of a tmpfs refused: the fault seam's cases stand in for a full disk\n");
    GTEST_SKIP() << "no tmpfs; AFailureAtEveryCallLeavesTheOldFile covers the failures";
  }
  struct Unmount {
    ~Unmount() { ::umount2("full", MNT_DETACH); }
  } unmount;
  Lines lines;  // 20 KiB
  for (int i = 0; i < 400; i++) lines.push_back("line " + std::to_string(i) + std::string(40, 'y'));
  struct Case {
    const char* what;
    bool linked;
    off_t room;  // free bytes when the save starts
  } cases[] = {{"plain", false, 8192},
               {"hard-linked", true, 8192},
               {"hard-linked, room for the temporary file only", true, 28672}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("full/x");
    fs::remove("full/filler");
    ::mkdir("full/x", 0755);
    write_file_bytes("full/x/t.txt", kOld);
    if (c.linked) {
      ASSERT_EQ(::link("full/x/t.txt", "full/x/other.txt"), 0);
    }
    fill_but("full", c.room);
    bufnew();
    append(lines);
    messages_.clear();
    EXPECT_FALSE(save("full/x/t.txt"));
    EXPECT_EQ(messages_, std::vector<std::string>{" Error:  Disk or directory full?"});
    EXPECT_EQ(read_file_bytes("full/x/t.txt"), kOld);
    EXPECT_EQ(stat_of("full/x/t.txt").st_size, static_cast<off_t>(kOld.size()));
    EXPECT_EQ(leftovers("full/x"), std::vector<std::string>{});
    expect_no_leftovers();
    // With the room back, the same save goes through.
    fs::remove("full/filler");
    EXPECT_TRUE(save("full/x/t.txt"));
    EXPECT_TRUE(read_file_bytes("full/x/t.txt") == lf(lines));
  }
}

}  // namespace
}  // namespace quen::test
