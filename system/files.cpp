// Files, memory and names over POSIX, with the fixed block size, modes and
// limits the editor expects. More than wrappers: each handle's position is
// tracked so that a block read that goes on from the last one comes from a
// read-ahead cache (which writes keep true), a file being replaced is written
// under a temporary name and put in its place on commit, and a seam lets the
// tests make the Nth call of a kind fail. Errors come back as values and are
// never reported here.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

namespace {

constexpr int BLOCK = 1024;
constexpr char EOD = 26;  // end-of-data mark

constexpr int NOPS = 7;
long calls[NOPS];
long fail_at[NOPS];    // the call number that fails; 0: none
long fail_from[NOPS];  // the first of the calls that all fail; 0: none
bool sync_skipped = false;

int slot(SysOp op) { return static_cast<int>(op); }

// Where each handle stands, as this layer's own opens, reads, writes and
// seeks left it. The work file is mostly read and written in block order and
// a text file is read from start to end, one block per call: a seek to where
// the handle already is needs no system call, and a read that goes on from
// where the last one ended is served from a larger read ahead. A handle out
// of the table, or one the system has failed, is left to the system.
constexpr int TRACKED = 256;
struct Where {
  off_t pos = -1;       // where the next read or write goes; -1: unknown
  off_t kernel = -1;    // the system's offset: past pos after a read ahead
  off_t read_end = -1;  // where the last read ended
  bool known_id = false;
  dev_t dev = 0;
  ino_t ino = 0;
};
Where where[TRACKED];

Where* track(int fd) { return fd >= 0 && fd < TRACKED ? &where[fd] : nullptr; }

// Bytes [ahead_from, ahead_from + ahead_len) of handle ahead_fd.
constexpr int AHEAD = 64 * 1024;
uint8_t ahead[AHEAD];
int ahead_fd = -1;
off_t ahead_from;
int ahead_len;

// Bytes [kept_from, kept_from + kept_len) of handle kept_fd: the last run
// written through syskeep. Apart from the read ahead, so that the reads
// between a run's write and its records' later writes leave it in place.
// The run buffer lent by sysrunbuf becomes the kept copy when it is kept,
// and the old copy the next run buffer: a run is copied once, not twice.
uint8_t kept_bufs[2][AHEAD];
uint8_t* kept = kept_bufs[0];
uint8_t* run_spare = kept_bufs[1];
int kept_fd = -1;
off_t kept_from;
int kept_len;

void drop_ahead(int fd) {
  if (ahead_fd == fd) ahead_fd = -1;
  if (kept_fd == fd) kept_fd = -1;
}

// Neither copy of the file's bytes holds any longer.
void drop_copies() {
  ahead_fd = -1;
  kept_fd = -1;
}

// A write through any handle of the file the read ahead came from makes it
// stale, except one through the read ahead's own handle at a known place,
// which write_at_pos copies into it once written (keep true). Handles of
// unknown identity may name any file.
void written(int fd, bool keep) {
  const auto stale = [fd, keep](int& copy_fd) {
    if (copy_fd < 0 || (keep && fd == copy_fd)) return;
    const Where* w = track(fd);
    const Where* a = track(copy_fd);
    const bool other_file =
        w != nullptr && w->known_id && a->known_id && (w->dev != a->dev || w->ino != a->ino);
    if (!other_file) copy_fd = -1;
  };
  stale(ahead_fd);
  stale(kept_fd);
}

// The bytes written at pos through the read ahead's handle, in it too: the
// work file's blocks are read and written in turn, and the read ahead then
// outlives the writes.
void write_through(int fd, off_t pos, const void* buf, int count) {
  const auto through = [fd, pos, buf, count](int copy_fd, uint8_t* copy, off_t copy_from,
                                             int copy_len) {
    if (copy_fd != fd) return;
    const off_t from = pos > copy_from ? pos : copy_from;
    const off_t end = copy_from + copy_len;
    const off_t to = pos + count < end ? pos + count : end;
    if (from < to)
      std::memcpy(copy + (from - copy_from), static_cast<const uint8_t*>(buf) + (from - pos),
                  static_cast<size_t>(to - from));
  };
  through(ahead_fd, ahead, ahead_from, ahead_len);
  through(kept_fd, kept, kept_from, kept_len);
}

// A handle closed, failed by the system, or taken over by a stream.
void forget(int fd) {
  drop_ahead(fd);
  if (Where* w = track(fd)) *w = Where{};
}

// A handle just opened: at the start of the file. A file opened to be read
// is read ahead from its first read; one created may have been emptied under
// the read ahead.
void opened(int fd, bool to_read) {
  if (!to_read) drop_copies();
  forget(fd);
  Where* w = track(fd);
  if (w == nullptr) return;
  w->pos = w->kernel = 0;
  w->read_end = to_read ? 0 : -1;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    w->known_id = true;
    w->dev = st.st_dev;
    w->ino = st.st_ino;
  }
}

// Brings the system's offset to pos; false, and the handle forgotten, when
// the seek fails.
bool kernel_to_pos(int fd, Where* w) {
  if (w->kernel == w->pos) return true;
  if (::lseek(fd, w->pos, SEEK_SET) != w->pos) {
    forget(fd);
    return false;
  }
  w->kernel = w->pos;
  return true;
}

bool in_ahead(int fd, off_t pos) {
  return ahead_fd == fd && pos >= ahead_from && pos <= ahead_from + ahead_len;
}

// A block from a handle whose position is known: bytes of the read ahead
// first, then from the system, all but the first block of a run of reads
// in one larger read. The bytes read, or -1 when the system fails, as for
// reads of one block each.
int read_known(int fd, Where* w, uint8_t* p) {
  // A walk forwards reads on from where the last read ended; one backwards
  // (the window filled upwards from the end) reads the block before it.
  const bool run = w->read_end == w->pos;
  const bool behind =
      !run && w->read_end >= 0 && w->pos + static_cast<off_t>(2 * BLOCK) == w->read_end;
  bool filled = false;  // one larger read per call
  int got = 0;
  while (got < BLOCK) {
    if (in_ahead(fd, w->pos) && w->pos < ahead_from + ahead_len) {
      const int at = static_cast<int>(w->pos - ahead_from);
      const int k = BLOCK - got < ahead_len - at ? BLOCK - got : ahead_len - at;
      std::memcpy(p + got, ahead + at, static_cast<size_t>(k));
      got += k;
      w->pos += k;
      continue;
    }
    const off_t pos = w->pos;
    const bool fill = (run || behind) && got == 0 && !filled;
    if (fill && behind) {
      // The read ahead ends with this block.
      const off_t from = pos + BLOCK > AHEAD ? pos + BLOCK - AHEAD : 0;
      w->pos = from;
    }
    if (!kernel_to_pos(fd, w)) return -1;
    uint8_t* into = p + got;
    size_t want = static_cast<size_t>(BLOCK - got);
    if (fill) {
      ahead_fd = -1;
      into = ahead;
      want = static_cast<size_t>(behind ? pos + BLOCK - w->pos : AHEAD);
    }
    ssize_t n = ::read(fd, into, want);
    if (n < 0 && errno == EINTR) {
      w->pos = pos;
      continue;
    }
    if (n < 0) {
      forget(fd);
      return -1;
    }
    if (n == 0) {
      w->pos = pos;
      break;
    }
    w->kernel += n;
    if (fill) {
      filled = true;
      ahead_fd = fd;
      ahead_from = w->pos;
      ahead_len = static_cast<int>(n);
      // A short read behind may stop before the block: the next turn reads
      // it from the system.
      w->pos = pos;
    } else {
      got += static_cast<int>(n);
      w->pos += n;
    }
  }
  w->read_end = w->pos;
  return got;
}

// Reads a block straight from the system; short reads are not the end of the
// file: keep reading until a whole block or the end.
int read_raw(int fd, uint8_t* p) {
  int got = 0;
  while (got < BLOCK) {
    ssize_t n = ::read(fd, p + got, static_cast<size_t>(BLOCK - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  return got;
}

// Opens for reading and writing; the private files are user-only and never
// reached through a symbolic link planted under their name.
int open_flags(int base, int priv) {
  int flags = base | O_CLOEXEC;
  if (priv) flags |= O_NOFOLLOW;
  return flags;
}

mode_t create_mode(int priv) { return priv ? 0600 : 0666; }

// Text to load must be a plain file: a FIFO would hang the reader and a
// device such as /dev/zero would never end.
int open_existing(const char* name, int flags) {
  if (name == nullptr) return -1;
  // Non-blocking only for the open itself, which would wait for a writer
  // on a FIFO.
  int fd;
  do fd = ::open(name, flags | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & O_ACCMODE) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int open_retry(const char* name, int flags, mode_t mode) {
  int fd;
  do fd = ::open(name, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// A file to write must be a plain one: the open of a FIFO would wait for a
// reader for good, and a socket or device would take the text away. Not
// waiting in the open, and refused once it shows what it is; O_TRUNC leaves
// anything but a plain file as it was.
int open_plain_only(const char* name, int flags, mode_t mode) {
  const int fd = open_retry(name, flags | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// --- new files that take a name's place only when whole ---
//
// A save writes its text to a temporary file beside the target, user-only
// while written; syscommit flushes it to the disk and renames it over the
// target, or links it under a name that must still be free. Where a rename
// would change what the user has (other hard links to the target) or the
// target's directory cannot hold the temporary file, the text still goes to
// a temporary file first (elsewhere if need be), and only the complete text
// is copied into the target, which is extended first so that a full disk is
// found before a byte of it is overwritten. Only when no temporary file can
// be made at all is the target written directly, as a plain create would.

enum class How : uint8_t { rename, copy, direct };

struct Pending {
  int fd = -1;  // -1: the entry is free
  How how = How::direct;
  bool fresh = false;     // the name must still be free when it is placed
  bool made = false;      // a direct write made target: it goes if not placed
  char target[PATH_MAX];  // the file to replace; a symbolic link resolved
  char temp[PATH_MAX];    // the temporary file; "" for a direct write
};
constexpr int NPENDING = 4;
Pending pending[NPENDING];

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

// An entry for a new handle. An entry whose handle was closed behind this
// layer's back (a test's or a crash path's plain close) is stale: given up.
Pending* free_entry() {
  for (auto& p : pending)
    if (p.fd >= 0 && ::fcntl(p.fd, F_GETFD) == -1 && errno == EBADF) drop_pending(&p);
  return pending_of(-1);
}

// The same once the file is in its place.
void placed(Pending* p) {
  if (p == nullptr) return;
  p->made = false;
  drop_pending(p);
}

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

int create_file(const char* name, int base, int priv) {
  if (name == nullptr) return -1;
  if (priv == SYS_REPLACE || priv == SYS_FRESH) return create_new(name, priv == SYS_FRESH, base);
  return open_plain_only(name, open_flags(base | O_CREAT | O_TRUNC, priv), create_mode(priv));
}

// A handle must fit the 16-bit handle type; one that does not is unusable.
int16_t as_handle(int fd) {
  if (fd < 0) return -1;
  if (fd > INT16_MAX) {
    drop_pending(pending_of(fd));
    ::close(fd);
    return -1;
  }
  return static_cast<int16_t>(fd);
}

// Writes all count bytes unless the system refuses; the bytes written, or
// -1 when the first write failed.
int write_all(int fd, const void* buf, int count) {
  const char* p = static_cast<const char*>(buf);
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? done : (n < 0 ? -1 : 0);
    done += static_cast<int>(n);
  }
  return done;
}

}  // namespace

// --- the fault seam ---

bool sys_fault(SysOp op) {
  const int i = slot(op);
  calls[i]++;
  if (fail_from[i] != 0 && calls[i] >= fail_from[i]) return true;
  return fail_at[i] != 0 && calls[i] == fail_at[i];
}

void sys_fail_nth(SysOp op, long n) {
  const int i = slot(op);
  fail_at[i] = n > 0 ? calls[i] + n : 0;
}

void sys_fail_from(SysOp op, long n) {
  const int i = slot(op);
  fail_from[i] = n > 0 ? calls[i] + n : 0;
}

long sys_calls(SysOp op) { return calls[slot(op)]; }

void sys_sync_skip(int on) { sync_skipped = on != 0; }

void sys_forget_reads() { drop_copies(); }

void sys_fault_reset() {
  for (int i = 0; i < NOPS; i++) calls[i] = fail_at[i] = fail_from[i] = 0;
}

// --- memory ---

void* sysalloc(int size) {
  void* p = nullptr;
  if (size > 0 && !sys_fault(SysOp::alloc)) p = std::malloc(static_cast<size_t>(size));
  if (TRACEP("sysalloc")) {
    wd_print("(", size, ") returns ", wd_addr(p), "\n");
  }
  return p;
}

void sysmove(const void* src, void* dst, int count) {
  if (count > 0) std::memmove(dst, src, static_cast<size_t>(count));
}

// --- files by handle ---

int16_t syscreat(const char* name, int priv) {
  int16_t fd = -1;
  if (!sys_fault(SysOp::create)) fd = as_handle(create_file(name, O_RDWR, priv));
  if (fd >= 0) opened(fd, false);
  if (TRACEP("syscreat")) {
    wd_print("(", name, ") returns ", fd, "\n");
  }
  return fd;
}

int16_t sysopen(const char* name, int priv) {
  if (sys_fault(SysOp::open)) return -1;
  const int16_t fd = as_handle(open_existing(name, open_flags(O_RDWR, priv)));
  if (fd >= 0) opened(fd, true);
  return fd;
}

int sysread(int16_t fd, void* buf) {
  int got = -1;
  if (!sys_fault(SysOp::read)) {
    uint8_t* p = static_cast<uint8_t*>(buf);
    Where* w = track(fd);
    got = w != nullptr && w->pos >= 0 ? read_known(fd, w, p) : read_raw(fd, p);
    if (got >= 0 && got < BLOCK) p[got] = EOD;
  }
  if (TRACEP("sysread")) {
    wd_print("(", fd, ", ", wd_addr(buf), ") returns ", got, "\n");
  }
  return got;
}

namespace {

// Writes at the handle's position, after any read ahead; the bytes written as
// write_all has them.
int write_at_pos(int fd, const void* buf, int count) {
  Where* w = track(fd);
  const bool known = w != nullptr && w->pos >= 0;
  written(fd, known);
  if (!known) return write_all(fd, buf, count);
  if (!kernel_to_pos(fd, w)) return -1;
  const int done = write_all(fd, buf, count);
  if (done == count) {
    write_through(fd, w->pos, buf, count);
    w->pos += count;
    w->kernel = w->pos;
  } else {
    forget(fd);
  }
  return done;
}

}  // namespace

int syswrite(int16_t fd, const void* buf, int count) {
  int done = -1;
  if (!sys_fault(SysOp::write)) done = write_at_pos(fd, buf, count);
  if (TRACEP("syswrite")) {
    wd_print("(", fd, ", ", wd_addr(buf), ", ", count, ") returns ", done, "\n");
  }
  return done;
}

// Success only when every byte went out: a short write (a full disk) would
// otherwise lose the end of the text silently.
int syswrblk(int16_t fd, const void* buf, int count) {
  if (sys_fault(SysOp::write)) return -1;
  return write_at_pos(fd, buf, count) == count ? 1 : -1;
}

int sysseek(int16_t fd, int16_t block) {
  // The offset is a 32-bit quantity, as the work file's layout has it.
  const int32_t offset = static_cast<int32_t>(block) * BLOCK;
  long pos = -1;
  if (!sys_fault(SysOp::seek) && offset >= 0) {
    Where* w = track(fd);
    if (w != nullptr && w->pos >= 0 && (in_ahead(fd, offset) || w->kernel == offset)) {
      // Already there, or there in the read ahead: nothing for the system.
      w->pos = offset;
      pos = offset;
    } else {
      // The read ahead stays: it holds the file's bytes wherever the
      // handle stands.
      off_t r = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
      pos = r < 0 ? -1 : static_cast<long>(static_cast<int32_t>(r));
      if (w != nullptr && r == offset) {
        w->pos = w->kernel = offset;
      } else {
        forget(fd);
      }
    }
  }
  if (TRACEP("sysseek")) {
    wd_print("(", fd, ", ", block, ") returns ", pos, "\n");
  }
  return pos == offset ? 0 : -1;
}

int sysreadat(int16_t fd, int16_t block, void* buf, int count) {
  if (sys_fault(SysOp::read) || fd < 0 || block < 0 || count < 0) return -1;
  // pread leaves the system's offset as it is, so the handle's tracked
  // position and the read ahead stay right.
  return pread_all(fd, buf, count * BLOCK, static_cast<long>(block) * BLOCK);
}

int sysholds(int16_t fd, int16_t block, const void* buf) {
  const off_t at = static_cast<off_t>(block) * BLOCK;
  const auto holds = [fd, at, buf](int copy_fd, const uint8_t* copy, off_t copy_from,
                                   int copy_len) {
    return copy_fd == fd && at >= copy_from && at + BLOCK <= copy_from + copy_len &&
           std::memcmp(copy + (at - copy_from), buf, BLOCK) == 0;
  };
  return fd >= 0 && block >= 0 &&
                 (holds(kept_fd, kept, kept_from, kept_len) ||
                  holds(ahead_fd, ahead, ahead_from, ahead_len))
             ? 1
             : 0;
}

int sysputheld(int16_t fd, int16_t block, int count) {
  // As sysseek and syswrite count and fail, in their order; the bytes are
  // where they would go already.
  wd_count(WD_POINT("TRACEP", "sysseek"), 1);
  if (sys_fault(SysOp::seek) || fd < 0 || block < 0) return -1;
  wd_count(WD_POINT("TRACEP", "syswrite"), 1);
  if (sys_fault(SysOp::write)) return -2;
  return count;
}

void* sysrunbuf() { return run_spare; }

void syskeep(int16_t fd, int16_t block, const void* buf, int count) {
  const Where* w = track(fd);
  if (w == nullptr || w->pos < 0 || block < 0 || count <= 0 || count > AHEAD) return;
  if (buf == run_spare) {
    run_spare = kept;
    kept = static_cast<uint8_t*>(const_cast<void*>(buf));
  } else {
    std::memcpy(kept, buf, static_cast<size_t>(count));
  }
  kept_fd = fd;
  kept_from = static_cast<off_t>(block) * BLOCK;
  kept_len = count;
}

void sysclose(int16_t fd) {
  if (TRACEP("sysclose")) {
    wd_args(fd);
  }
  forget(fd);
  // A new file closed before syscommit placed it was not written whole.
  if (fd >= 0) {
    drop_pending(pending_of(fd));
    ::close(fd);
  }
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

}  // namespace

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

// --- text streams ---

namespace {

// A text stream moves a whole block through a few large system calls rather
// than stdio's page-sized ones. One buffer for reading and one for writing,
// each lent to one stream at a time; a second stream keeps stdio's own.
constexpr size_t STREAM_BUF = size_t{64} * 1024;
char read_buf[STREAM_BUF];
char write_buf[STREAM_BUF];
sysstream read_owner = nullptr;
sysstream write_owner = nullptr;

void lend_buffer(sysstream s, char* buf, sysstream* owner) {
  if (*owner != nullptr) return;
  if (std::setvbuf(s, buf, _IOFBF, STREAM_BUF) == 0) *owner = s;
}

// The stream that owns read_buf is read straight from its handle, a buffer
// at a time, and its lines are cut from the buffer without a call per byte;
// stdio never reads it. A second stream keeps stdio's own reading.
size_t rd_at = 0;   // the next byte of read_buf
size_t rd_len = 0;  // the bytes read_buf holds
bool rd_end = false;
bool rd_failed = false;

void own_reads(sysstream s) {
  if (read_owner != nullptr) return;
  read_owner = s;
  rd_at = rd_len = 0;
  rd_end = rd_failed = false;
}

// More bytes for the owning stream: true when read_buf holds some.
bool refill() {
  if (rd_at < rd_len) return true;
  if (rd_end || rd_failed) return false;
  ssize_t n;
  do n = ::read(::fileno(read_owner), read_buf, STREAM_BUF);
  while (n < 0 && errno == EINTR);
  rd_at = 0;
  rd_len = n > 0 ? static_cast<size_t>(n) : 0;
  if (n < 0) rd_failed = true;
  if (n == 0) rd_end = true;
  return n > 0;
}

// The bits of a byte that text keeps: all of them in a UTF-8 locale, else 7.
uint8_t text_mask() { return sys_utf8 ? 0xff : 0x7f; }

// How many bytes from p on are ordinary (reduced to the text's bits, not a
// line feed, carriage return or end mark), at most n; sixteen at a time
// where the compiler has vector instructions.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
size_t ordinary_bytes(const char* p, size_t n, uint8_t mask) {
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    Bytes16 v;
    std::memcpy(&v, p + k, 16);
    v &= mask;
    const auto hit = (v == 10) | (v == 13) | (v == EOD);
    uint64_t any[2];
    std::memcpy(any, &hit, 16);
    if ((any[0] | any[1]) != 0) break;
  }
  for (; k < n; k++) {
    const int c = p[k] & mask;
    if (c == 10 || c == 13 || c == EOD) break;
  }
  return k;
}

// The first of the n bytes from p on that is a line feed, carriage return
// or end mark once reduced to the text's bits; n when none is.
size_t first_special(const char* p, size_t n, uint8_t mask) {
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i low7 = _mm_set1_epi8(static_cast<char>(mask));
  const __m128i lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13), eod = _mm_set1_epi8(EOD);
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), low7);
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                     _mm_cmpeq_epi8(v, eod));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; k < n; k++) {
    const int c = p[k] & mask;
    if (c == 10 || c == 13 || c == EOD) break;
  }
  return k;
}

// The n bytes from src reduced to 7 bits into dst, or as they are.
void copy_low7(const char* src, char* dst, size_t n, uint8_t mask) {
  if (mask == 0xff) {
    std::memcpy(dst, src, n);
    return;
  }
  if (n < 16) {
    for (size_t j = 0; j < n; j++) dst[j] = static_cast<char>(src[j] & 127);
    return;
  }
  // Sixteen at a time; the last sixteen may go over some bytes again.
  for (size_t j = 0;; j += 16) {
    if (j + 16 > n) j = n - 16;
    Bytes16 v;
    std::memcpy(&v, src + j, 16);
    v &= 127;
    std::memcpy(dst + j, &v, 16);
    if (j + 16 == n) return;
  }
}

// A line that read_buf holds whole, ended by LF or CR LF, and that fits in
// buf (size - 2 bytes): copied reduced to 7 bits, and its length; -1, with
// nothing taken from read_buf, for any other line.
int whole_line(char* buf, int size, uint8_t mask) {
  const char* p = read_buf + rd_at;
  const size_t n = rd_len - rd_at;
  const size_t room = size > 2 ? static_cast<size_t>(size - 2) : 0;
  const size_t k = first_special(p, n < room + 1 ? n : room + 1, mask);
  if (k > room || k >= n) return -1;
  size_t end;
  if ((p[k] & mask) == 10) {
    end = k + 1;
  } else if (k + 1 < n && (p[k] & mask) == 13 && (p[k + 1] & mask) == 10) {
    end = k + 2;
  } else {
    return -1;
  }
  copy_low7(p, buf, k, mask);
  rd_at += end;
  return static_cast<int>(k);
}

void return_buffer(sysstream s) {
  if (read_owner == s) read_owner = nullptr;
  if (write_owner == s) write_owner = nullptr;
}

}  // namespace

sysstream sysfopen(const char* name) {
  if (sys_fault(SysOp::open)) return nullptr;
  int fd = open_existing(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  forget(fd);  // a stream keeps its own position
  sysstream s = ::fdopen(fd, "rb");
  if (s == nullptr)
    ::close(fd);
  else
    own_reads(s);
  return s;
}

namespace {

void trace_fcreat(const char* name, sysstream s) {
  if (TRACEP("sysfcreat")) {
    wd_print("(", name, ") returns ", wd_addr(s), "\n");
  }
}

}  // namespace

sysstream sysfcreat(const char* name, int priv) {
  sysstream s = nullptr;
  if (!sys_fault(SysOp::create)) {
    int fd = create_file(name, O_WRONLY, priv);
    if (fd >= 0) {
      // A stream keeps its own position, and writes past the read ahead.
      forget(fd);
      drop_copies();
      s = ::fdopen(fd, "wb");
      if (s == nullptr) {
        drop_pending(pending_of(fd));
        ::close(fd);
      } else if (priv != SYS_PLAIN) {
        // The trace file, a plain stream open all the run, keeps stdio's.
        lend_buffer(s, write_buf, &write_owner);
      }
    }
  }
  trace_fcreat(name, s);
  return s;
}

namespace {

// A plain file of one link, opened for writing and emptied; -1 for anything
// else under the name. The open does not empty it: what the name holds is
// known only after it. Non-blocking, so that a FIFO without a reader fails
// at once instead of waiting for one.
int create_plain(const char* name) {
  int fd;
  do fd = ::open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      fcntl(fd, F_SETFL, 0) != 0 || ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

sysstream sysfcreatplain(const char* name) {
  sysstream s = nullptr;
  if (!sys_fault(SysOp::create) && name != nullptr) {
    int fd = create_plain(name);
    if (fd >= 0) {
      forget(fd);
      drop_copies();
      s = ::fdopen(fd, "wb");
      if (s == nullptr) ::close(fd);
    }
  }
  // The same line as sysfcreat's: the trace file has always been made by it.
  trace_fcreat(name, s);
  return s;
}

namespace {

constexpr int GETC_END = -1;
constexpr int GETC_ERROR = -2;

// The stream whose last read the fault seam failed: stdio knows nothing of it.
sysstream failed_stream = nullptr;

// The next byte reduced to the text's bits, GETC_END or GETC_ERROR.
int next_char(sysstream s) {
  if (s == read_owner) {
    if (!refill()) return rd_failed ? GETC_ERROR : GETC_END;
    return read_buf[rd_at++] & text_mask();
  }
  // The stream is this thread's alone: no lock per byte.
  int c = getc_unlocked(s);
  if (c == EOF) return std::ferror(s) ? GETC_ERROR : GETC_END;
  return c & text_mask();
}

// Ctrl-Z bytes of a stream that are text, not its end: those taken while
// looking past them (owed to the line) and, in the stream's buffer, those
// known to come next.
sysstream eod_stream = nullptr;
long eod_owed = 0;
long eod_known = 0;

// A Ctrl-Z just taken from s: GETC_END when only further Ctrl-Z bytes come
// before the stream's end (it then ends there), GETC_ERROR when a read
// failed meanwhile, EOD when it is text (a byte of text follows the run).
int eod_kind(sysstream s) {
  const uint8_t mask = text_mask();
  if (eod_stream != s) {
    eod_stream = s;
    eod_owed = eod_known = 0;
  }
  if (s == read_owner) {
    if (eod_known > 0) {
      eod_known--;
      return EOD;
    }
    long run = 0;
    for (;;) {
      size_t k = rd_at;
      while (k < rd_len && (read_buf[k] & mask) == EOD) k++;
      if (k < rd_len) {
        eod_known = static_cast<long>(k - rd_at);
        eod_owed = run;
        return EOD;
      }
      // The buffer ends in Ctrl-Z: read on, owing those given up.
      run += static_cast<long>(rd_len - rd_at);
      rd_at = rd_len;
      if (!refill()) return rd_failed ? GETC_ERROR : GETC_END;
    }
  }
  long run = 0;
  for (;;) {
    const int c = getc_unlocked(s);
    if (c == EOF) return std::ferror(s) ? GETC_ERROR : GETC_END;
    if ((c & mask) != EOD) {
      std::ungetc(c, s);
      eod_owed = run;
      return EOD;
    }
    run++;
  }
}

}  // namespace

int sysgetc(sysstream s) {
  if (s == failed_stream) failed_stream = nullptr;
  if (sys_fault(SysOp::read)) {
    failed_stream = s;
    return -1;
  }
  int c = next_char(s);
  return c < 0 ? -1 : c;
}

int sysputc(int c, sysstream s) {
  if (sys_fault(SysOp::write)) return EOF;
  return std::fputc(c, s);
}

int sysfwrite(const void* buf, int n, sysstream s) {
  if (sys_fault(SysOp::write)) return EOF;
  if (n <= 0) return 0;
  const auto want = static_cast<size_t>(n);
  return fwrite_unlocked(buf, 1, want, s) == want ? 0 : EOF;
}

int sysfgets(sysstream s, char* buf, int size) {
  int i = 0;
  bool ended = false;  // the input has ended before any line
  if (s == failed_stream) failed_stream = nullptr;
  if (sys_fault(SysOp::read)) {
    failed_stream = s;
    ended = true;
  } else if (s == read_owner && (s != eod_stream || eod_owed == 0) &&
             (i = whole_line(buf, size, text_mask())) >= 0) {
    // The line and its end were in the buffer already.
  } else {
    i = 0;
    const uint8_t mask = text_mask();
    for (;;) {
      int c;
      if (s == eod_stream && eod_owed > 0) {
        // A Ctrl-Z of the text, taken before.
        eod_owed--;
        c = EOD;
      } else {
        if (s == read_owner && refill()) {
          // The ordinary bytes up to the next special one, at once: each would
          // only be stored (while there is room) and counted.
          const size_t k = ordinary_bytes(read_buf + rd_at, rd_len - rd_at, mask);
          const int room = size - 2 - i;
          const int take =
              room <= 0 ? 0 : (k < static_cast<size_t>(room) ? static_cast<int>(k) : room);
          int j = 0;
          for (; j + 16 <= take; j += 16) {
            Bytes16 v;
            std::memcpy(&v, read_buf + rd_at + j, 16);
            v &= mask;
            std::memcpy(buf + i + j, &v, 16);
          }
          for (; j < take; j++) buf[i + j] = static_cast<char>(read_buf[rd_at + j] & mask);
          i += static_cast<int>(k);
          rd_at += k;
          if (rd_at == rd_len) continue;
        }
        c = next_char(s);
        // Only a Ctrl-Z with nothing but more of them after it is the end;
        // the stream is then read to its end, so later calls end too.
        if (c == EOD) c = eod_kind(s);
      }
      if (c == 13) continue;
      if (c == GETC_ERROR) {
        // Part of a line of unknown length: not a line to deliver.
        ended = true;
        break;
      }
      if (c == GETC_END) {
        // An unterminated last line is still a line; the next call ends.
        ended = i == 0;
        break;
      }
      if (c == 10) break;
      if (i < size - 2) buf[i] = static_cast<char>(c);
      i++;
    }
  }
  if (size >= 2) {
    if (i < size - 1) {
      buf[i] = '\0';
    } else {
      buf[size - 2] = '\n';
      buf[size - 1] = '\0';
    }
  } else if (size == 1) {
    buf[0] = '\0';
  }
  if (TRACEP("sysfgets")) {
    wd_print("(", wd_addr(s), ", ", wd_addr(buf), ", ", size);
    if (ended) {
      wd_puts(") returns ERROR\n");
    } else {
      wd_print(") returns ", i, "\n");
    }
  }
  return ended ? -1 : i;
}

int sysferror(sysstream s) {
  return s != nullptr &&
                 (s == failed_stream || std::ferror(s) != 0 || (s == read_owner && rd_failed))
             ? 1
             : 0;
}

int sysfcommit(sysstream s) {
  int r = -1;
  if (s != nullptr) {
    Pending* p = pending_of(::fileno(s));  // a stream's handle is never -1
    if (std::fflush(s) == 0 && std::ferror(s) == 0)
      r = p == nullptr ? 0 : place(p);
    else
      r = -3;
    if (r == 0)
      placed(p);
    else
      drop_pending(p);
  }
  if (TRACEP("sysfcommit")) {
    wd_print("(", wd_addr(s), ") returns ", r, "\n");
  }
  return r;
}

int sysfclose(sysstream s) {
  // Written first: the stream may be the trace file itself.
  if (TRACEP("sysfclose")) {
    wd_args(wd_addr(s));
  }
  if (s == nullptr) return 0;
  // A new file closed before sysfcommit placed it was not written whole.
  drop_pending(pending_of(::fileno(s)));
  // A later stream may get the same address.
  if (s == failed_stream) failed_stream = nullptr;
  if (s == eod_stream) eod_stream = nullptr;
  const bool failed = std::ferror(s) != 0;
  return_buffer(s);  // not lent again before the stream is gone
  return std::fclose(s) != 0 || failed ? EOF : 0;
}

// --- names and existence ---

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
  char da[4096], db[4096];
  const char* la = last_part(a, da, sizeof da);
  const char* lb = last_part(b, db, sizeof db);
  if (std::strcmp(la, lb) != 0) return 0;
  return ::stat(da, &sa) == 0 && ::stat(db, &sb) == 0 && sa.st_dev == sb.st_dev &&
                 sa.st_ino == sb.st_ino
             ? 1
             : 0;
}

int sysfileid(const char* name, SysFileId* id) {
  struct stat st = {};
  if (name == nullptr || ::stat(name, &st) != 0) return 0;
  id->dev = static_cast<long long>(st.st_dev);
  id->ino = static_cast<long long>(st.st_ino);
  id->size = static_cast<long long>(st.st_size);
  id->mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return 1;
}

int sysspecial(const char* name) {
  struct stat st = {};
  return name != nullptr && ::stat(name, &st) == 0 && !S_ISREG(st.st_mode) ? 1 : 0;
}

int sysrename(const char* from, const char* to) {
  if (TRACEP("sysrename")) {
    wd_args(from, to);
  }
  return from != nullptr && to != nullptr && std::rename(from, to) == 0 ? 0 : -1;
}

}  // namespace quen
