// What keeping a text safe across crashes needs of the system: one editor
// to a directory, positioned reads and writes that leave a handle's place
// alone, flushes to the disk and a replace that survives a power cut.
// Untraced: these calls are the recovery file's, not the text's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "system/internal.h"
#include "system/system.h"

namespace quen {

namespace {

int lock_fd = -1;
dev_t lock_dev = 0;
ino_t lock_ino = 0;

long raw_fail_at = 0, raw_calls = 0;

bool raw_fault() {
  raw_calls++;
  return raw_fail_at != 0 && raw_calls >= raw_fail_at;
}

// Opens a plain file only: a FIFO, device or directory planted under the
// name is closed again, and so is a handle past the 16-bit numbers.
int16_t open_plain(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fd > INT16_MAX) {
    ::close(fd);
    return -1;
  }
  return static_cast<int16_t>(fd);
}

}  // namespace

int syslockdir() {
  struct stat here;
  if (::stat(".", &here) != 0) return 1;
  // Held already, on this directory: a second start in the same process.
  if (lock_fd >= 0 && here.st_dev == lock_dev && here.st_ino == lock_ino) return 1;
  if (lock_fd >= 0) {
    ::close(lock_fd);
    lock_fd = -1;
  }
  // The lock goes with the process: a crash or kill -9 drops it, so a
  // directory is never left locked by an editor that is gone.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    // A file system without locks can't tell: go on as before locks were kept.
    return e == EWOULDBLOCK ? 0 : 1;
  }
  lock_fd = fd;
  lock_dev = here.st_dev;
  lock_ino = here.st_ino;
  return 1;
}

int16_t sysrawopen(const char* name, int create) {
  if (raw_fault()) return -1;
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  if (create) flags |= O_CREAT;
  return open_plain(name, flags);
}

int16_t sysrawcreat(const char* name) {
  if (raw_fault()) return -1;
  (void)::unlink(name);
  int fd;
  do {
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd > INT16_MAX) {
    ::close(fd);
    return -1;
  }
  return static_cast<int16_t>(fd);
}

int pread_all(int fd, void* buf, int n, long offset) {
  auto* p = static_cast<uint8_t*>(buf);
  int done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, p + done, static_cast<size_t>(n - done), offset + done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<int>(r);
  }
  return done;
}

int sysrdat(int16_t fd, void* buf, int n, long offset) {
  if (raw_fault()) return -1;
  return pread_all(fd, buf, n, offset);
}

int syswrat(int16_t fd, const void* buf, int n, long offset) {
  if (raw_fault()) return -1;
  const auto* p = static_cast<const uint8_t*>(buf);
  int done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, p + done, static_cast<size_t>(n - done), offset + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    done += static_cast<int>(r);
  }
  return done;
}

int syssync(int16_t fd) {
  if (raw_fault()) return -1;
  int r;
  do {
    r = ::fdatasync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : -1;
}

long syssize(int16_t fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

int systrunc(int16_t fd, long size) {
  if (raw_fault()) return -1;
  return ::ftruncate(fd, size) == 0 ? 0 : -1;
}

int sysreplace(const char* from, const char* to) {
  if (raw_fault()) return -1;
  if (::rename(from, to) != 0) return -1;
  // The new name must outlive a power cut as well as the file's bytes.
  const int d = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    (void)::fsync(d);
    ::close(d);
  }
  return 0;
}

int16_t sysrawopenread(const char* name) {
  if (raw_fault()) return -1;
  return open_plain(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

void sysrawclose(int16_t fd) {
  if (fd >= 0) ::close(fd);
}

int sysrawunlink(const char* name) { return ::unlink(name) == 0 || errno == ENOENT ? 0 : -1; }

// Whether the file opens for reading: a name the hang-up's rescue must not
// take, even when sysexists (which opens for writing) calls it absent.
int sysreadable(const char* name) {
  std::FILE* f = std::fopen(name, "r");
  if (f == nullptr) return 0;
  std::fclose(f);
  return 1;
}

// Whether anything at all has the name, a link to nowhere included: only a
// name nothing has may start a new file.
int sysnamed(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 ? 1 : 0;
}

void sys_fail_raw(long n) {
  raw_calls = 0;
  raw_fail_at = n;
}

}  // namespace quen
