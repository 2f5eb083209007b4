// Files by handle and memory, over POSIX, with the fixed block size, modes
// and limits the editor expects. More than wrappers: each handle's position
// is tracked so that a block read that goes on from the last one comes from
// a read-ahead cache (which writes keep true), and the last run written is
// kept for the writes of its records that follow. Errors come back as values
// and are never reported here.
#include <fcntl.h>
#include <sys/stat.h>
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
// written through sys_keep_written_run. Apart from the read ahead, so that
// the reads between a run's write and its records' later writes leave it in
// place. The run buffer lent by sys_run_buffer becomes the kept copy when it
// is kept, and the old copy the next run buffer: a run is copied once, not
// twice.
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

}  // namespace

// Neither copy of the file's bytes holds any longer.
void drop_copies() {
  ahead_fd = -1;
  kept_fd = -1;
}

namespace {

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

}  // namespace

// A handle closed, failed by the system, or taken over by a stream.
void forget(int fd) {
  drop_ahead(fd);
  if (Where* w = track(fd)) *w = Where{};
}

namespace {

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
}  // namespace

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

namespace {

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

void sys_forget_reads() { drop_copies(); }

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

int sys_file_holds(int16_t fd, int16_t block, const void* buf) {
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

int sys_count_held_write(int16_t fd, int16_t block, int count) {
  // As sysseek and syswrite count and fail, in their order; the bytes are
  // where they would go already.
  wd_count(WD_POINT("TRACEP", "sysseek"), 1);
  if (sys_fault(SysOp::seek) || fd < 0 || block < 0) return -1;
  wd_count(WD_POINT("TRACEP", "syswrite"), 1);
  if (sys_fault(SysOp::write)) return -2;
  return count;
}

void* sys_run_buffer() { return run_spare; }

void sys_keep_written_run(int16_t fd, int16_t block, const void* buf, int count) {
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

}  // namespace quen
