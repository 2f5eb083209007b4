// Files, memory and names: thin wrappers over POSIX with the fixed block
// size, modes and limits the editor expects. Errors come back as values and
// are never reported here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/internal.h"
#include "system/system.h"
#include "trace/trace.h"

namespace quen {

namespace {

constexpr int BLOCK = 1024;
constexpr char EOD = 26;  // end-of-data mark

constexpr int NOPS = 6;
long calls[NOPS];
long fail_at[NOPS];  // the call number that fails; 0: none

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

void drop_ahead(int fd) {
  if (ahead_fd == fd) ahead_fd = -1;
}

// A write through any handle of the file the read ahead came from makes it
// stale. Handles of unknown identity may name any file.
void written(int fd) {
  if (ahead_fd < 0) return;
  const Where* w = track(fd);
  const Where* a = track(ahead_fd);
  const bool other_file =
      w != nullptr && w->known_id && a->known_id && (w->dev != a->dev || w->ino != a->ino);
  if (!other_file) ahead_fd = -1;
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
  if (!to_read) ahead_fd = -1;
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
  drop_ahead(fd);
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
  const bool run = w->read_end == w->pos;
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
    if (!kernel_to_pos(fd, w)) return -1;
    uint8_t* into = p + got;
    size_t want = static_cast<size_t>(BLOCK - got);
    if (run) {
      ahead_fd = -1;
      into = ahead;
      want = AHEAD;
    }
    ssize_t n = ::read(fd, into, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      forget(fd);
      return -1;
    }
    if (n == 0) break;
    w->kernel += n;
    if (run) {
      ahead_fd = fd;
      ahead_from = w->pos;
      ahead_len = static_cast<int>(n);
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

int create_file(const char* name, int base, int priv) {
  if (name == nullptr) return -1;
  int fd;
  do fd = ::open(name, open_flags(base | O_CREAT | O_TRUNC, priv), create_mode(priv));
  while (fd < 0 && errno == EINTR);
  return fd;
}

// A handle must fit the 16-bit handle type; one that does not is unusable.
int16_t as_handle(int fd) {
  if (fd < 0) return -1;
  if (fd > INT16_MAX) {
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
  return fail_at[i] != 0 && calls[i] == fail_at[i];
}

void sys_fail_nth(SysOp op, long n) {
  const int i = slot(op);
  fail_at[i] = n > 0 ? calls[i] + n : 0;
}

long sys_calls(SysOp op) { return calls[slot(op)]; }

void sys_fault_reset() {
  for (int i = 0; i < NOPS; i++) calls[i] = fail_at[i] = 0;
}

// --- memory ---

void* sysalloc(int size) {
  void* p = nullptr;
  if (size > 0 && !sys_fault(SysOp::alloc)) p = std::malloc(static_cast<size_t>(size));
  if (TRACEP("sysalloc")) {
    wd_plpar();
    wd_pint(size);
    wd_puts(") returns ");
    wd_pptr(p);
    wd_putc('\n');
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
    wd_plpar();
    wd_puts(name);
    wd_puts(") returns ");
    wd_pint(fd);
    wd_putc('\n');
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
    wd_plpar();
    wd_pint(fd);
    wd_pcomma();
    wd_pptr(buf);
    wd_puts(") returns ");
    wd_pint(got);
    wd_putc('\n');
  }
  return got;
}

namespace {

// Writes at the handle's position, after any read ahead; the bytes written as
// write_all has them.
int write_at_pos(int fd, const void* buf, int count) {
  written(fd);
  Where* w = track(fd);
  if (w == nullptr || w->pos < 0) return write_all(fd, buf, count);
  if (!kernel_to_pos(fd, w)) return -1;
  const int done = write_all(fd, buf, count);
  if (done == count) {
    w->pos += count;
    w->kernel = w->pos;
    w->read_end = -1;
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
    wd_plpar();
    wd_pint(fd);
    wd_pcomma();
    wd_pptr(buf);
    wd_pcomma();
    wd_pint(count);
    wd_puts(") returns ");
    wd_pint(done);
    wd_putc('\n');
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
      drop_ahead(fd);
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
    wd_plpar();
    wd_pint(fd);
    wd_pcomma();
    wd_pint(block);
    wd_puts(") returns ");
    wd_plong(pos);
    wd_putc('\n');
  }
  return pos == offset ? 0 : -1;
}

int sysreadat(int16_t fd, int16_t block, void* buf, int count) {
  if (sys_fault(SysOp::read) || fd < 0 || block < 0 || count < 0) return -1;
  // pread leaves the system's offset as it is, so the handle's tracked
  // position and the read ahead stay right.
  auto* p = static_cast<uint8_t*>(buf);
  const off_t at = static_cast<off_t>(block) * BLOCK;
  const int want = count * BLOCK;
  int got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, p + got, static_cast<size_t>(want - got), at + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  return got;
}

void sysclose(int16_t fd) {
  if (TRACEP("sysclose")) {
    wd_plpar();
    wd_pint(fd);
    wd_prpar();
  }
  forget(fd);
  if (fd >= 0) ::close(fd);
}

// --- text streams ---

sysstream sysfopen(const char* name) {
  if (sys_fault(SysOp::open)) return nullptr;
  int fd = open_existing(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  forget(fd);  // a stream keeps its own position
  sysstream s = ::fdopen(fd, "rb");
  if (s == nullptr) ::close(fd);
  return s;
}

sysstream sysfcreat(const char* name, int priv) {
  sysstream s = nullptr;
  if (!sys_fault(SysOp::create)) {
    int fd = create_file(name, O_WRONLY, priv);
    if (fd >= 0) {
      // A stream keeps its own position, and writes past the read ahead.
      forget(fd);
      ahead_fd = -1;
      s = ::fdopen(fd, "wb");
      if (s == nullptr) ::close(fd);
    }
  }
  if (TRACEP("sysfcreat")) {
    wd_plpar();
    wd_puts(name);
    wd_puts(") returns ");
    wd_pptr(s);
    wd_putc('\n');
  }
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
      ahead_fd = -1;
      s = ::fdopen(fd, "wb");
      if (s == nullptr) ::close(fd);
    }
  }
  // The same line as sysfcreat's: the trace file has always been made by it.
  if (TRACEP("sysfcreat")) {
    wd_plpar();
    wd_puts(name);
    wd_puts(") returns ");
    wd_pptr(s);
    wd_putc('\n');
  }
  return s;
}

namespace {

constexpr int GETC_END = -1;
constexpr int GETC_ERROR = -2;

// The stream whose last read the fault seam failed: stdio knows nothing of it.
sysstream failed_stream = nullptr;

// The next byte reduced to 7 bits, GETC_END or GETC_ERROR.
int next_char(sysstream s) {
  int c = std::fgetc(s);
  if (c == EOF) return std::ferror(s) ? GETC_ERROR : GETC_END;
  return c & 127;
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

int sysfgets(sysstream s, char* buf, int size) {
  int i = 0;
  bool ended = false;  // the input has ended before any line
  if (s == failed_stream) failed_stream = nullptr;
  if (sys_fault(SysOp::read)) {
    failed_stream = s;
    ended = true;
  } else {
    for (;;) {
      int c = next_char(s);
      if (c == 13) continue;
      if (c == GETC_ERROR) {
        // Part of a line of unknown length: not a line to deliver.
        ended = true;
        break;
      }
      if (c == EOD) {
        // Put the mark back so that the next call reports the end too,
        // whatever follows it in the file.
        std::ungetc(EOD, s);
        ended = i == 0;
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
    wd_plpar();
    wd_pptr(s);
    wd_pcomma();
    wd_pptr(buf);
    wd_pcomma();
    wd_pint(size);
    if (ended) {
      wd_puts(") returns ERROR\n");
    } else {
      wd_puts(") returns ");
      wd_pint(i);
      wd_putc('\n');
    }
  }
  return ended ? -1 : i;
}

int sysferror(sysstream s) {
  return s != nullptr && (s == failed_stream || std::ferror(s) != 0) ? 1 : 0;
}

int sysfclose(sysstream s) {
  // Written first: the stream may be the trace file itself.
  if (TRACEP("sysfclose")) {
    wd_plpar();
    wd_pptr(s);
    wd_prpar();
  }
  if (s == nullptr) return 0;
  // A later stream may get the same address.
  if (s == failed_stream) failed_stream = nullptr;
  const bool failed = std::ferror(s) != 0;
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
    wd_plpar();
    wd_puts(arg);
    wd_pcomma();
    wd_pptr(dst);
    wd_prpar();
  }
}

int sysexists(const char* name) {
  if (TRACEPB("sysexists")) {
    wd_plpar();
    wd_puts(name);
    wd_prpar();
  }
  int16_t fd = sysopen(name);
  if (fd < 0) return wd_rbool("sysexists", 0);
  sysclose(fd);
  return wd_rbool("sysexists", 1);
}

int sysunlink(const char* name) {
  if (TRACEP("sysunlink")) {
    wd_plpar();
    wd_puts(name);
    wd_prpar();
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

int sysrename(const char* from, const char* to) {
  if (TRACEP("sysrename")) {
    wd_plpar();
    wd_puts(from);
    wd_pcomma();
    wd_puts(to);
    wd_prpar();
  }
  return from != nullptr && to != nullptr && std::rename(from, to) == 0 ? 0 : -1;
}

}  // namespace quen
