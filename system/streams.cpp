// Text streams: whole blocks through a few large system calls, lines cut
// from the read buffer, and the end mark told from a Ctrl-Z inside the text.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "system/internal.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

constexpr char EOD = 26;  // end-of-data mark

}  // namespace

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
    for (size_t j = 0; j < n; j++) dst[j] = static_cast<char>(src[j] & mask);
    return;
  }
  // Sixteen at a time; the last sixteen may go over some bytes again.
  for (size_t j = 0;; j += 16) {
    if (j + 16 > n) j = n - 16;
    Bytes16 v;
    std::memcpy(&v, src + j, 16);
    v &= mask;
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

}  // namespace quen
