// Names and existence: what a name stands for, asked of the system.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "system/internal.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

// Stops at the first space, so "ab cd" gives "ab". dst needs room for 200 bytes: up to 199
// characters and the closing zero. A null arg gives an empty name.
void syscopfn(const char* arg, char* dst) {
  int n = 0;
  if (arg != nullptr)
    while (n < 199 && arg[n] != '\0' && arg[n] != ' ') {
      dst[n] = arg[n];
      n++;
    }
  dst[n] = '\0';
  if (TRACEP("syscopfn")) {
    wd_args(arg, wd_addr(dst));
  }
}

// Existence is tried by opening: a file that is there but that sysopen refuses counts as absent.
int sysexists(const char* name) {
  if (TRACEPB("sysexists")) {
    wd_args(name);
  }
  int16_t fd = sysopen(name);
  if (fd < 0) return wd_rbool("sysexists", 0);
  sysclose(fd);
  return wd_rbool("sysexists", 1);
}

int sysunlink(const char* name) {
  if (TRACEP("sysunlink")) {
    wd_args(name);
  }
  return name != nullptr && ::unlink(name) == 0 ? 0 : -1;
}

// Both calls reach the file itself, so a symbolic link or second hard link to the open file
// matches. Inode numbers repeat between file systems, hence the device check.
int syssamefd(const char* name, int16_t fd) {
  struct stat a = {};
  struct stat b = {};
  if (name == nullptr || fd < 0 || ::stat(name, &a) != 0 || ::fstat(fd, &b) != 0) return 0;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

namespace {

// The directory part of a name ("." when it has none) and where its last
// part starts.
const char* last_part(const char* name, char* dir, size_t size) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::snprintf(dir, size, ".");
    return name;
  }
  const auto len = static_cast<int>(slash - name);
  // For "/x" the length is 0; one character is kept so that the directory is "/" and not empty.
  std::snprintf(dir, size, "%.*s", len == 0 ? 1 : len, name);
  return slash + 1;
}

}  // namespace

int syssamefile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  struct stat sa = {};
  struct stat sb = {};
  if (::stat(a, &sa) == 0 && ::stat(b, &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
  // At least one name can't be reached, so the names are compared by place: "x" and "./x" both
  // split into "." and "x" and match.
  char da[4096], db[4096];
  const char* la = last_part(a, da, sizeof da);
  const char* lb = last_part(b, db, sizeof db);
  if (std::strcmp(la, lb) != 0) return 0;
  return ::stat(da, &sa) == 0 && ::stat(db, &sb) == 0 && sa.st_dev == sb.st_dev &&
                 sa.st_ino == sb.st_ino
             ? 1
             : 0;
}

// On failure id is left untouched.
int sysfileid(const char* name, SysFileId* id) {
  struct stat st = {};
  if (name == nullptr || ::stat(name, &st) != 0) return 0;
  id->dev = static_cast<long long>(st.st_dev);
  id->ino = static_cast<long long>(st.st_ino);
  id->size = static_cast<long long>(st.st_size);
  id->mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return 1;
}

// Directories and devices give 1; a missing name gives 0, just like a plain file.
int sysspecial(const char* name) {
  struct stat st = {};
  return name != nullptr && ::stat(name, &st) == 0 && !S_ISREG(st.st_mode) ? 1 : 0;
}

// An existing file at to is replaced; between file systems the rename fails and nothing is copied.
int sysrename(const char* from, const char* to) {
  if (TRACEP("sysrename")) {
    wd_args(from, to);
  }
  return from != nullptr && to != nullptr && std::rename(from, to) == 0 ? 0 : -1;
}

}  // namespace quen
