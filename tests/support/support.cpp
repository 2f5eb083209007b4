/*
 * Gives each test a temporary working directory of its own, and supplies byte-exact file access
 * and a way to run code without root's rights. SetUp records the old directory before it enters
 * the new one, and TearDown relies on those records to go back and delete.
 */
#include "tests/support/support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef QUEN_COVERAGE
extern "C" void __gcov_dump();  // libgcov's: the counts so far, to their files
#endif

namespace quen::test {

void flush_coverage() {
#ifdef QUEN_COVERAGE
  // Needed before _exit, which skips the exit handlers that normally write the counts.
  __gcov_dump();
#endif
}

void TempDirTest::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_ = cwd;
  std::string tmpl = (std::filesystem::temp_directory_path() / "quen-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void TempDirTest::TearDown() {
  // An empty old_ means SetUp failed before recording it. The directory is left before it is
  // removed.
  if (!old_.empty()) (void)!chdir(old_.c_str());
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// A file that cannot be opened reads as empty, just like an empty one; file_exists tells them
// apart.
std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string lf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

const char* sysop_name(SysOp op) {
  switch (op) {
    case SysOp::read:
      return "read";
    case SysOp::write:
      return "write";
    case SysOp::seek:
      return "seek";
    case SysOp::open:
      return "open";
    case SysOp::create:
      return "create";
    case SysOp::alloc:
      return "alloc";
    case SysOp::sync:
      return "sync";
  }
  return "?";
}

int as_unprivileged(const std::function<int()>& body) {
  // Without root the body runs in this process and its changes to memory last; in the forked child
  // they are lost.
  if (::geteuid() != 0) return body();
  (void)::chmod(".", 0755);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, since after setuid the process may no longer change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace quen::test
