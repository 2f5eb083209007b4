// New files that take a name's place only when whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/internal.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

// A save writes its text to a temporary file beside the target, user-only
// while written; syscommit flushes it to the disk and renames it over the
// target, or links it under a name that must still be free. Where a rename
// would change what the user has (other hard links to the target) or the
// target's directory cannot hold the temporary file, the text still goes to
// a temporary file first (elsewhere if need be), and only the complete text
// is copied into the target, which is extended first so that a full disk is
// found before a byte of it is overwritten. Only when no temporary file can
// be made at all is the target written directly, as a plain create would.

namespace {

enum class How : uint8_t { rename, copy, direct };

}  // namespace

struct Pending {
  int fd = -1;  // -1: the entry is free
  How how = How::direct;
  bool fresh = false;     // the name must still be free when it is placed
  bool made = false;      // a direct write made target: it goes if not placed
  char target[PATH_MAX];  // the file to replace; a symbolic link resolved
  char temp[PATH_MAX];    // the temporary file; "" for a direct write
};
namespace {

constexpr int NPENDING = 4;
Pending pending[NPENDING];

}  // namespace

// The entry of a handle; of a free one for -1.
Pending* pending_of(int fd) {
  for (auto& p : pending)
    if (p.fd == fd) return &p;
  return nullptr;
}

// The temporary file gone and the entry free; the handle stays open.
void drop_pending(Pending* p) {
  if (p == nullptr) return;
  if (p->temp[0] != '\0') ::unlink(p->temp);
  if (p->made) ::unlink(p->target);
  p->fd = -1;
  p->temp[0] = '\0';
  p->made = false;
}

namespace {

// An entry for a new handle. An entry whose handle was closed behind this
// layer's back (a test's or a crash path's plain close) is stale: given up.
Pending* free_entry() {
  for (auto& p : pending)
    if (p.fd >= 0 && ::fcntl(p.fd, F_GETFD) == -1 && errno == EBADF) drop_pending(&p);
  return pending_of(-1);
}

}  // namespace

// The same once the file is in its place.
void placed(Pending* p) {
  if (p == nullptr) return;
  p->made = false;
  drop_pending(p);
}

namespace {

// Splits a path into its directory ("." for none) and its last part.
bool split_path(const char* path, char* dir, size_t dsize, const char** base) {
  const char* slash = std::strrchr(path, '/');
  int n;
  if (slash == nullptr) {
    n = std::snprintf(dir, dsize, ".");
    *base = path;
  } else {
    const auto len = static_cast<int>(slash - path);
    n = std::snprintf(dir, dsize, "%.*s", len == 0 ? 1 : len, path);
    *base = slash + 1;
  }
  return n > 0 && static_cast<size_t>(n) < dsize && **base != '\0';
}

// A user-only file of a name no other editor uses (the process id is in it)
// in dir; its handle, or -1.
int make_temp(const char* dir, const char* base, char* temp, size_t size) {
  // The target's own name first, so that a reader sees whose it is; a name
  // too long for the suffix gets one that always fits.
  for (int shortname = 0; shortname < 2; shortname++) {
    for (int k = 0; k < 10; k++) {
      const long pid = static_cast<long>(::getpid());
      int n;
      if (shortname != 0)
        n = std::snprintf(temp, size, "%s/.quen-%ld-%d.tmp", dir, pid, k);
      else if (k == 0)
        n = std::snprintf(temp, size, "%s/%s.quen-%ld.tmp", dir, base, pid);
      else
        n = std::snprintf(temp, size, "%s/%s.quen-%ld-%d.tmp", dir, base, pid, k);
      if (n <= 0 || static_cast<size_t>(n) >= size) break;
      const int fd = open_retry(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) return fd;
      if (errno == ENAMETOOLONG && shortname == 0) break;
      if (errno != EEXIST) {
        temp[0] = '\0';
        return -1;
      }
    }
  }
  temp[0] = '\0';
  return -1;
}

// A handle for the text that is to take name's place; -1 when not even the
// target itself can be written.
int create_new(const char* name, bool fresh, int base_flags) {
  Pending* p = free_entry();
  if (p == nullptr) return -1;
  p->fresh = fresh;
  p->made = false;
  p->temp[0] = '\0';
  struct stat st = {};
  bool regular = true;
  // A symbolic link stays and the file it reaches is replaced; a link that
  // reaches nothing, or anything but a plain file, is written directly.
  if (std::snprintf(p->target, sizeof p->target, "%s", name) >= static_cast<int>(sizeof p->target))
    regular = false;
  if (!fresh && regular && ::lstat(name, &st) == 0) {
    if (S_ISLNK(st.st_mode) && ::realpath(name, p->target) == nullptr) regular = false;
    if (regular && (::stat(p->target, &st) != 0 || !S_ISREG(st.st_mode))) regular = false;
  }
  int fd = -1;
  if (regular) {
    char dir[PATH_MAX];
    const char* base = nullptr;
    if (split_path(p->target, dir, sizeof dir, &base)) {
      fd = make_temp(dir, base, p->temp, sizeof p->temp);
      p->how = How::rename;
      // The target's directory refuses a new file: the text for a file that
      // is there waits elsewhere and is copied in whole. One that is not
      // there could not be made either.
      const char* tmpdir = std::getenv("TMPDIR");
      const char* elsewhere[] = {".", tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp",
                                 "/tmp"};
      const bool there = !fresh && ::access(p->target, F_OK) == 0;
      for (const char* e : elsewhere) {
        if (fd >= 0 || !there) break;
        fd = make_temp(e, base, p->temp, sizeof p->temp);
        p->how = How::copy;
      }
      // No directory takes a file (none has an inode left, say): the text
      // waits in memory and is copied in whole, room made first. A write
      // straight into the target would leave a part of it on a full disk.
      if (fd < 0 && there) {
        fd = ::memfd_create("quen-save", MFD_CLOEXEC);
        p->how = How::copy;
        p->temp[0] = '\0';
      }
    }
  }
  // An existing file is never written straight into: that would leave a
  // part of it on a full disk.
  if (fd < 0 && regular && !fresh && ::access(p->target, F_OK) == 0) return -1;
  if (fd < 0) {
    p->how = How::direct;
    p->temp[0] = '\0';
    // Anything but a plain file is refused at once: a FIFO's open would
    // wait for a reader for good.
    fd = open_plain_only(name, base_flags | O_CLOEXEC | O_CREAT | (fresh ? O_EXCL : O_TRUNC), 0666);
    if (fd < 0) return -1;
    // Made here, so no one else's: an unfinished one is removed again.
    p->made = fresh && std::snprintf(p->target, sizeof p->target, "%s", name) <
                           static_cast<int>(sizeof p->target);
  }
  // A stale entry may name the handle just given out again.
  for (auto& q : pending)
    if (q.fd == fd) drop_pending(&q);
  p->fd = fd;
  return fd;
}

}  // namespace

int create_file(const char* name, int base, int priv) {
  if (name == nullptr) return -1;
  if (priv == SYS_REPLACE || priv == SYS_FRESH) return create_new(name, priv == SYS_FRESH, base);
  return open_plain_only(name, open_flags(base | O_CREAT | O_TRUNC, priv), create_mode(priv));
}

namespace {

int fsync_retry(int fd) {
  if (sync_skipped) return 0;
  int r;
  do r = ::fsync(fd);
  while (r != 0 && errno == EINTR);
  return r;
}

// The rename or link is on the disk only once its directory is.
void sync_dir_of(const char* path) {
  char dir[PATH_MAX];
  const char* base = nullptr;
  if (!split_path(path, dir, sizeof dir, &base)) return;
  const int d = open_retry(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (d < 0) return;
  (void)fsync_retry(d);
  ::close(d);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return 0666 & ~mask;
}

// The extended attributes of the file target (its ACLs among them) on the
// new file: 0, or 1 when one of them can't be kept. Security labels are the
// system's to give.
int take_xattrs(const char* target, int fd) {
  static char names[64 * 1024];
  static char value[64 * 1024];
  const ssize_t n = ::listxattr(target, names, sizeof names);
  if (n < 0) return errno == ENOTSUP || errno == ENODATA ? 0 : 1;
  for (ssize_t at = 0; at < n;) {
    const char* key = names + at;
    at += static_cast<ssize_t>(std::strlen(key)) + 1;
    const ssize_t len = ::getxattr(target, key, value, sizeof value);
    const bool label = std::strncmp(key, "security.", 9) == 0;
    if (len < 0 || ::fsetxattr(fd, key, value, static_cast<size_t>(len), 0) != 0) {
      if (!label) return 1;
    }
  }
  return 0;
}

// The permission bits, owner, group and extended attributes of the file
// being replaced: 0 when the new file has them all, 1 when one can't be
// kept (the text is then copied into the file instead), -1 on failure.
int take_attributes(int fd, const struct stat& st, const char* target) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM) return -1;
    // Another user's file: keep at least its group where that is ours.
    if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM) return -1;
  }
  struct stat now = {};
  if (::fstat(fd, &now) != 0) return -1;
  if (now.st_uid != st.st_uid || now.st_gid != st.st_gid) return 1;
  if (::fchmod(fd, st.st_mode & 07777) != 0) return -1;
  return take_xattrs(target, fd);
}

// Copies the size bytes of handle from into the file target (created when
// fresh). The target is first extended to hold them all, so that a full disk
// is found while it is still as it was; then written from its start and cut
// to the new size. 0, -1, or -2 when a fresh name was taken meanwhile.
int copy_into(int from, const char* target, off_t size, bool fresh) {
  if (sys_fault(SysOp::create)) return -1;
  const int t =
      open_retry(target, O_WRONLY | O_CLOEXEC | (fresh ? O_CREAT | O_EXCL | O_NOFOLLOW : 0), 0666);
  if (t < 0) return fresh && errno == EEXIST ? -2 : -1;
  auto fail = [&](off_t restore) {
    if (restore >= 0) (void)::ftruncate(t, restore);
    ::close(t);
    if (fresh) ::unlink(target);
    return -1;
  };
  struct stat st = {};
  if (::fstat(t, &st) != 0 || !S_ISREG(st.st_mode)) return fail(-1);
  const off_t old = st.st_size;
  if (sys_fault(SysOp::write)) return fail(-1);
  if (size > 0 && ::posix_fallocate(t, 0, size) != 0) return fail(size > old ? old : -1);
  static char chunk[64 * 1024];
  for (off_t at = 0; at < size;) {
    const ssize_t n = ::pread(from, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(-1);
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(t, chunk + done, static_cast<size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return fail(-1);
      done += w;
    }
    at += n;
  }
  if ((size < old && ::ftruncate(t, size) != 0) || fsync_retry(t) != 0) return fail(-1);
  ::close(t);
  if (fresh) sync_dir_of(target);
  return 0;
}

// Renames temp to target when target is free; 1 when the system cannot say
// (no such rename, nor links, here), so that the text is copied instead.
int place_fresh(const char* temp, const char* target) {
  if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return -2;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (::link(temp, target) == 0) {
    ::unlink(temp);
    return 0;
  }
  if (errno == EEXIST) return -2;
  return errno == EPERM || errno == ENOTSUP || errno == EXDEV ? 1 : -1;
}

}  // namespace

int place(Pending* p) {
  const int fd = p->fd;
  if (sys_fault(SysOp::sync) || fsync_retry(fd) != 0) return -1;
  if (p->how == How::direct) return 0;
  struct stat own = {};
  if (::fstat(fd, &own) != 0) return -1;
  if (p->fresh) {
    if (p->how == How::rename) {
      if (::fchmod(fd, new_file_mode()) != 0) return -1;
      if (sys_fault(SysOp::create)) return -1;
      const int r = place_fresh(p->temp, p->target);
      if (r <= 0) {
        if (r == 0) {
          p->temp[0] = '\0';
          sync_dir_of(p->target);
        }
        return r;
      }
    }
    return copy_into(fd, p->target, own.st_size, true);
  }
  // What the target is now decides: a file with other names keeps its
  // identity and is copied into.
  struct stat st = {};
  const bool there = ::lstat(p->target, &st) == 0;
  if (there && !S_ISREG(st.st_mode)) return -1;
  if (p->how == How::rename && (!there || st.st_nlink == 1)) {
    const int kept =
        there ? take_attributes(fd, st, p->target) : (::fchmod(fd, new_file_mode()) != 0 ? -1 : 0);
    if (kept < 0) return -1;
    // A file whose owner, group or attributes the new one can't have is
    // copied into, and keeps them.
    if (kept == 0) {
      if (sys_fault(SysOp::create)) return -1;
      if (::rename(p->temp, p->target) == 0) {
        p->temp[0] = '\0';
        sync_dir_of(p->target);
        return 0;
      }
      // A sticky directory may forbid replacing another user's file that we
      // may still write, and a mount point cannot be renamed over.
      if (!there || (errno != EPERM && errno != EACCES && errno != EBUSY)) return -1;
    }
  }
  return copy_into(fd, p->target, own.st_size, !there);
}

int syscommit(int16_t fd) {
  Pending* p = fd < 0 ? nullptr : pending_of(fd);
  const int r = p == nullptr ? 0 : place(p);
  if (r == 0)
    placed(p);
  else
    drop_pending(p);
  if (TRACEP("syscommit")) {
    wd_print("(", fd, ") returns ", r, "\n");
  }
  return r;
}

}  // namespace quen
