// Text files in and out. Loading uses every slot as one input buffer and
// packs lines straight into block images written in chain order; saving
// walks the chain and sends the lines out through a 1024-byte buffer. Both
// write their blocks in runs where the trace allows it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

constexpr int EOD = 26;  // Ctrl-Z: the end of the input

// Records the end of line b_line at rd_used. The count must not pass what
// line numbers can address: a larger file is refused, not wrapped.
void end_line() {
  if (b_line > buf_maxlines) disk_error("File too large.");
  set_total(iobuf, b_line - b_start, rd_used);
  b_line++;
}

// Block d brought in, without writing when it can be helped: with no slot
// free, the least recently used clean one is given up (its record is
// current), so that no dirty slot is written to make room.
slot* swap_in_unwritten(int16_t d) {
  bool resident = false;
  bool have_free = false;
  slot* clean = nullptr;
  for (int i = 0; i < nslots; i++) {
    slot* s = slots[i];
    if (s->status == S_FREE) have_free = true;
    if (s->status != S_FREE && s->diskp == d) resident = true;
    if (s->status == S_CLEAN && (clean == nullptr || s->lru > clean->lru)) clean = s;
  }
  if (!resident && !have_free && clean != nullptr) {
    clean->status = S_FREE;
    clean->diskp = -1;
  }
  return swap_in(d);
}

// The block that holds line 1. Block 0 is empty ahead of the others when a
// disk error stopped the merge that follows a deletion: line 1 is then the
// first line of the block after it (b_start stays 1).
slot* line1_block(bool unwritten) {
  slot* s = unwritten ? swap_in_unwritten(head) : swap_in(head);
  const int16_t next = s_nextlink(s);
  if (s_lines(s) == 0 && next != -1) s = unwritten ? swap_in_unwritten(next) : swap_in(next);
  return s;
}

// A valid position while its block stays in its slot: the one before a
// save, then the first line of each block the save's walk has read.
struct Held {
  slot* s = nullptr;
  int16_t block;
  int32_t start, line;
};
Held held;

// After a failed save: the output closed, and the position back at line 1,
// preferably without writing anything (the disk may be full). When line 1
// cannot be read either, the position held stays or comes back: b_slot may
// name a slot that the walk gave to another block.
void write_abandoned() {
  if (text_fd != -1) {
    sysclose(text_fd);
    text_fd = -1;
  }
  slot* s = nullptr;
  try {
    s = line1_block(true);
  } catch (DiskErrorJump&) {
    if (held.s->status != S_FREE && held.s->diskp == held.block) {
      b_slot = held.s;
      b_start = held.start;
      b_line = held.line;
    }
    throw;
  }
  b_slot = s;
  b_start = 1;
  b_line = 1;
}

// Passes of a per-byte trace point made in bulk (see wd_quiet); the count
// reaches the trace point however the loop ends. It writes no trace line.
struct QuietPasses {
  explicit QuietPasses(tracepoint* p) : r(p), on(wd_quiet(p) != 0) {}
  ~QuietPasses() { wd_count(r, n); }
  QuietPasses(const QuietPasses&) = delete;
  QuietPasses& operator=(const QuietPasses&) = delete;
  tracepoint* r;
  bool on;
  long n = 0;
};

// Runs of blocks written at once: a write of 1024 bytes costs the system
// nearly as much as one of 32 KiB. A load's blocks of the work file and a
// save's blocks of output use the buffer in turn, never both at once.
constexpr int RUN_BLOCKS = 32;
uint8_t run_buf[RUN_BLOCKS * BLOCK_SIZE];

// A save's full output blocks wait here while syswrite's passes would only
// count, and go out RUN_BLOCKS at a time; the passes are counted as the
// single writes would have made them.
bool out_runs = false;
int out_n = 0;  // blocks held

void out_flush() {
  if (out_n == 0) return;
  const int n = out_n;
  out_n = 0;
  wd_count(WD_POINT("TRACEP", "syswrite"), n - 1);
  if (syswrite(text_fd, run_buf, n * BLOCK_SIZE) < n * BLOCK_SIZE) disk_full();
}

// The output buffer holds a block: out it goes, or into the run.
void out_block() {
  if (out_runs) {
    std::memcpy(run_buf + static_cast<ptrdiff_t>(out_n) * BLOCK_SIZE, iobuf, BLOCK_SIZE);
    if (++out_n == RUN_BLOCKS) out_flush();
  } else if (syswrite(text_fd, iobuf, BLOCK_SIZE) < BLOCK_SIZE) {
    disk_full();
  }
  wr_count = 0;
}

// One byte into the output buffer, written out when it holds a block.
void put_out(int c) {
  iobuf[wr_count++] = static_cast<uint8_t>(c);
  if (wr_count == BLOCK_SIZE) out_block();
}

// n bytes into the output buffer, each block written out as it fills: the
// same writes, at the same bytes, as n calls of put_out. The bytes taken,
// up to the one whose write fails, are added to passes.
void put_run(const uint8_t* p, int n, long& passes) {
  while (n > 0) {
    const int k = n < BLOCK_SIZE - wr_count ? n : BLOCK_SIZE - wr_count;
    std::memcpy(iobuf + wr_count, p, static_cast<size_t>(k));
    wr_count = static_cast<int16_t>(wr_count + k);
    passes += k;
    p += k;
    n -= k;
    if (wr_count == BLOCK_SIZE) out_block();
  }
}

bool special(int c) { return c == 10 || c == 13 || c == EOD; }

// Whether the load took a byte with its top bit set: the text then differs
// from the file, and a resave would write the changed bytes.
bool high_seen = false;

// The bits of a byte the text keeps: all of them in a UTF-8 locale, else 7.
uint8_t keep_mask() { return sys_utf8 ? 0xff : 0x7f; }

// What one load has to say once the text stands whole: the lines it cut,
// and the line ends it found (CR LF or LF alone before each line feed).
int lines_split = 0;
bool line_cut = false;  // the line being read has been cut already
long crlf_ends = 0, lf_ends = 0;

// Where read2 left the mark of the file's physical end: slot and position,
// -1 while every slot was filled whole (the file may go on).
int16_t rd_end_slot = -1;
int16_t rd_end_pos = 0;
// Ctrl-Z bytes that are text, not the end: those already taken from slots
// read over since (owed to the line), and those known to come next.
long eod_owed = 0;
long eod_known = 0;

// 1 when nothing but Ctrl-Z bytes lie between the next input byte and the
// physical end, 0 when a byte of text comes first (eod_known then counts
// the Ctrl-Z bytes before it), -1 when the slots end first, all Ctrl-Z.
int only_eod_follows(uint8_t mask) {
  int sl = rd_slot;
  int pos = rd_pos;
  long run = 0;
  for (;;) {
    if (pos == BLOCK_SIZE) {
      if (sl >= nslots - 1) return -1;
      sl++;
      pos = 0;
    }
    if (sl == rd_end_slot && pos == rd_end_pos) return 1;
    if ((slots[sl]->image[pos] & mask) != EOD) {
      eod_known = run;
      return 0;
    }
    run++;
    pos++;
  }
}

// A Ctrl-Z just taken: whether it ends the input. Only one that is the
// file's last byte, or followed by nothing but more of them, does; one
// inside the file is text. A run of them past the slots is read on.
bool eod_ends(uint8_t mask) {
  if (rd_slot == rd_end_slot && rd_pos - 1 == rd_end_pos) return true;
  if (eod_known > 0) {
    eod_known--;
    return false;
  }
  long run = 0;
  for (;;) {
    const int r = only_eod_follows(mask);
    if (r == 1) return true;
    if (r == 0) {
      eod_owed = run;
      return false;
    }
    // Every byte left in the slots is a Ctrl-Z, and the file goes on.
    run += static_cast<long>(nslots - 1 - rd_slot) * BLOCK_SIZE + (BLOCK_SIZE - rd_pos);
    read2();
    rd_slot = 0;
    rd_pos = 0;
    rd_ptr = slots[0];
  }
}

// The length of an unfinished UTF-8 character that ends the n bytes at p
// (its lead and the continuation bytes it has so far), 0 when they end on a
// whole one or on bytes that cannot start one: a cut there would split it.
int open_tail(const uint8_t* p, int n) {
  int j = 1;
  while (j <= 3 && j <= n && (p[n - j] & 0xc0) == 0x80) j++;
  if (j > n || j > 3) return 0;
  const uint8_t lead = p[n - j];
  const int need = lead >= 0xc2 && lead <= 0xdf   ? 2
                   : lead >= 0xe0 && lead <= 0xef ? 3
                   : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                  : 0;
  if (need <= j) return 0;
  if (j >= 2) {
    // The second byte's range for the leads that narrow it.
    const uint8_t b = p[n - j + 1];
    if ((lead == 0xe0 && b < 0xa0) || (lead == 0xed && b > 0x9f) || (lead == 0xf0 && b < 0x90) ||
        (lead == 0xf4 && b > 0x8f))
      return 0;
  }
  return j;
}

// Sixteen bytes handled at once; the compilers map this onto vector
// instructions where the machine has them.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// Copies the input's ordinary bytes, reduced to 7 bits, from src to dst until
// a line feed, carriage return or end mark, or limit bytes; the count copied.
// Nothing past the copied bytes is stored: the block's unused room goes to the
// work file as it is.
int ordinary_run(const uint8_t* src, uint8_t* dst, int limit, uint8_t mask) {
  int n = 0;
  Bytes16 seen = {};
  for (; n + 16 <= limit; n += 16) {
    Bytes16 v;
    std::memcpy(&v, src + n, 16);
    const Bytes16 raw = v;
    v &= mask;
    const auto hit = (v == 10) | (v == 13) | (v == EOD);
    uint64_t any[2];
    std::memcpy(any, &hit, 16);
    if ((any[0] | any[1]) != 0) break;
    seen |= raw;
    std::memcpy(dst + n, &v, 16);
  }
  // Only the bytes taken count, and the special byte that stops the run:
  // those after an end mark are never loaded.
  uint64_t any[2];
  std::memcpy(any, &seen, 16);
  uint8_t top = (any[0] | any[1]) & 0x8080808080808080ULL ? 128 : 0;
  for (; n < limit; n++) {
    top |= src[n];
    const int c = src[n] & mask;
    if (special(c)) break;
    dst[n] = static_cast<uint8_t>(c);
  }
  if (top & 128) high_seen = true;
  return n;
}

// The blocks a load makes go to the work file in chain order, each once.
// While the writes' trace points would only count, they go out in runs, the
// passes counted as the single writes would have made them. A failure ends
// the load as any failed write does.
int run_n = 0;      // blocks held
int16_t run_first;  // the first one's number; the others follow it

bool run_wanted() {
  return wd_quiet(WD_POINT("TRACEPB", "put_block")) && wd_quiet(WD_POINT("TRACEP", "sysseek")) &&
         wd_quiet(WD_POINT("TRACEP", "syswrite"));
}

void run_flush() {
  if (run_n == 0) return;
  const int n = run_n;
  run_n = 0;
  wd_count(WD_POINT("TRACEPB", "put_block"), n);
  wd_count(WD_POINT("TRACEP", "sysseek"), n - 1);
  wd_count(WD_POINT("TRACEP", "syswrite"), n - 1);
  if (sysseek(data_fd, run_first) != 0) disk_bad_seek();
  if (syswrite(data_fd, run_buf, n * BLOCK_SIZE) < n * BLOCK_SIZE) disk_full();
  const int16_t last = static_cast<int16_t>(run_first + n - 1);
  if (last > max_written) max_written = last;
}

// Said once a load, when the text stands whole in the buffer: the bytes a
// save writes are not those of the file.
void report_cleared() {
  if (!high_seen || sys_utf8) return;
  high_seen = false;
  error("8-bit characters cleared.");
}

// The rest of what the load has to say, once each.
void report_load() {
  if (lines_split == 1) {
    error("Line split.");
  } else if (lines_split > 1) {
    char text[40];
    std::snprintf(text, sizeof text, "%d lines split.", lines_split);
    error(text);
  }
  lines_split = 0;
  if (crlf_ends != 0 && lf_ends != 0) error("Line ends made uniform.");
  crlf_ends = lf_ends = 0;
}

}  // namespace

const char* too_large(long long bytes) {
  static char text[80];
  constexpr long long MB = 1024LL * 1024;
  const long long most = (static_cast<long long>(MAX_BLOCKS) * BLOCK_SIZE + MB / 2) / MB;
  std::snprintf(text, sizeof text, "File too large: %lld MB of text; Quen holds up to %lld MB.",
                (bytes + MB - 1) / MB, most);
  return text;
}

namespace {

// What a load of a file would make, found without loading it: the same
// steps as read_file's loop on the bytes, counting lines and blocks only.
struct Packing {
  int32_t line = 1, start = 1;  // b_line, b_start
  int blocks = 0;               // max_diskp
  int used = 0, avail = MAX_STORED, s = 0;
  uint8_t last[3] = {};  // the last bytes stored: a cut keeps a UTF-8 character whole
  int over = 0;          // 1: past the line limit; 2: past the block limit
};

bool pack_end_line(Packing& p) {
  if (p.line > buf_maxlines) {
    p.over = 1;
    return false;
  }
  p.line++;
  return true;
}

bool pack_put(Packing& p) {
  if (p.blocks >= buf_maxblocks) {
    p.over = 2;
    return false;
  }
  p.blocks++;
  p.start = p.line;
  return true;
}

// The check at the top of read_file's loop: a full block goes out.
bool pack_room(Packing& p) {
  if (p.avail > 0) return true;
  if (p.line == p.start) {
    const int open = sys_utf8 ? open_tail(p.last, 3) : 0;
    p.used -= open;
    if (!pack_end_line(p) || !pack_put(p)) return false;
    p.used = open;
    p.avail = MAX_STORED - open;
    p.s = 0;
    return true;
  }
  if (!pack_put(p)) return false;
  p.used -= p.s;
  p.s = 0;
  p.avail = MAX_STORED - p.used;
  return true;
}

void pack_stored(Packing& p, const uint8_t* bytes, int k) {
  p.used += k;
  p.avail -= k;
  if (sys_utf8 == 0) return;  // only a UTF-8 character is kept whole at a cut
  for (int i = k > 3 ? k - 3 : 0; i < k; i++) {
    p.last[0] = p.last[1];
    p.last[1] = p.last[2];
    p.last[2] = bytes[i];
  }
}

// The bytes before the first that is a line feed, carriage return or end
// mark once masked.
int plain_len(const uint8_t* src, int limit, uint8_t mask) {
  int n = 0;
  for (; n + 16 <= limit; n += 16) {
    Bytes16 v;
    std::memcpy(&v, src + n, 16);
    v &= mask;
    const auto hit = (v == 10) | (v == 13) | (v == EOD);
    uint64_t any[2];
    std::memcpy(any, &hit, 16);
    if ((any[0] | any[1]) != 0) break;
  }
  while (n < limit && !special(src[n] & mask)) n++;
  return n;
}

// Whether the n bytes hold no carriage return or end mark and no line feed
// but the plain one, once masked: lines then end at each byte 10 alone.
// The library's search for a byte is faster than a look at each.
bool plain_lines(const uint8_t* src, int n, uint8_t mask) {
  static const uint8_t odd[] = {13, EOD, 10 | 128, 13 | 128, EOD | 128};
  const size_t kinds = mask == 0xff ? 2 : sizeof odd;
  for (size_t k = 0; k < kinds; k++)
    if (std::memchr(src, odd[k], static_cast<size_t>(n)) != nullptr) return false;
  return true;
}

// Packs the file's bytes as a load would. 0 when it could not be read
// (the load then finds out for itself).
bool pack_file(const char* name, Packing& p) {
  const int16_t fd = sysrawopenread(name);
  if (fd == -1) return false;
  const uint8_t mask = keep_mask();
  static const uint8_t eods[16] = {EOD, EOD, EOD, EOD, EOD, EOD, EOD, EOD,
                                   EOD, EOD, EOD, EOD, EOD, EOD, EOD, EOD};
  // Ctrl-Z bytes seen and not yet placed: text when anything but more of
  // them follows, the end of the input when the file ends first.
  long eod_run = 0;
  long offset = 0;
  bool ok = true;
  while (p.over == 0) {
    const int got = sysrdat(fd, run_buf, static_cast<int>(sizeof run_buf), offset);
    if (got < 0) ok = false;
    if (got <= 0) break;
    offset += got;
    if (eod_run == 0 && plain_lines(run_buf, got, mask)) {
      // The common case: each line runs to the next line feed.
      for (int i = 0; i < got && p.over == 0;) {
        const void* lf = std::memchr(run_buf + i, 10, static_cast<size_t>(got - i));
        const int stop =
            lf != nullptr ? static_cast<int>(static_cast<const uint8_t*>(lf) - run_buf) : got;
        int m = stop - i;
        while (m > 0 && pack_room(p)) {
          const int k = m < p.avail ? m : p.avail;
          pack_stored(p, run_buf + i, k);
          i += k;
          m -= k;
        }
        if (lf != nullptr && p.over == 0) {
          if (pack_room(p) && pack_end_line(p)) {
            p.avail -= 2;
            p.s = p.used;
          }
          i++;
        }
      }
      continue;
    }
    for (int i = 0; i < got && p.over == 0;) {
      const int c = run_buf[i] & mask;
      if (c == EOD) {
        eod_run++;
        i++;
        continue;
      }
      for (; eod_run > 0 && p.over == 0; eod_run--) {
        if (pack_room(p)) pack_stored(p, eods, 1);
      }
      if (p.over != 0) break;
      if (c == 10) {
        if (pack_room(p) && pack_end_line(p)) {
          p.avail -= 2;
          p.s = p.used;
        }
        i++;
      } else if (c == 13) {
        (void)pack_room(p);
        i++;
      } else {
        int m = plain_len(run_buf + i, got - i, mask);
        while (m > 0 && pack_room(p)) {
          const int k = m < p.avail ? m : p.avail;
          pack_stored(p, run_buf + i, k);
          i += k;
          m -= k;
        }
      }
    }
  }
  sysrawclose(fd);
  if (!ok) return false;
  // The end of the input, as read_file meets it.
  if (p.over == 0 && pack_room(p)) {
    if (p.used != p.s) {
      (void)pack_end_line(p);
    } else {
      p.avail += 2;
    }
    if (p.over == 0 && p.avail != TEXT_AREA) (void)pack_put(p);
  }
  return true;
}

}  // namespace

int buf_file_fits(const char* name, long long bytes) {
  // Each block holds at most MAX_STORED bytes of text and line ends.
  if (bytes > static_cast<long long>(buf_maxblocks) * MAX_STORED) {
    error(too_large(bytes));
    return 0;
  }
  // However its lines fall, a block takes at least 500 of the file's bytes
  // (a line of 1,014 after an empty one takes two), and a line one: a file
  // this small fits without a look at its lines.
  if (bytes + 1 <= buf_maxlines && bytes <= (static_cast<long long>(buf_maxblocks) - 4) * 500)
    return 1;
  // An empty buffer without a name (the start's load) has nothing to keep:
  // a load that meets a limit part-way leaves it just so.
  if (maxline == 0 && filename[0] == '\0') return 1;
  BufFilePacking counts = buf_file_packing(name);
  if (counts.over == 2) {
    error(too_large(bytes));
    return 0;
  }
  if (counts.over == 1) {
    error("File too large.");
    return 0;
  }
  return 1;
}

BufFilePacking buf_file_packing(const char* name) {
  Packing p;
  if (!pack_file(name, p)) return {-1, -1, 0};
  return {p.blocks, p.line - 1, p.over};
}

void read_file(const char* name) {
  if (TRACEPB("read_file")) {
    wd_args(name);
  }
  bufnew();
  run_n = 0;  // what a failed load held is gone with it
  high_seen = false;
  lines_split = 0;
  line_cut = false;
  crlf_ends = lf_ends = 0;
  rd_end_slot = -1;
  eod_owed = eod_known = 0;
  const uint8_t mask = keep_mask();
  bool after_cr = false;  // the byte before was a carriage return
  text_fd = sysopen(name);
  if (text_fd == -1) disk_error("File not found.");
  // From here on every slot is raw input; a failure empties the buffer.
  b_slot->status = S_FREE;
  b_slot->diskp = -1;
  loading = 1;
  data_open();
  b_line = 1;
  b_start = 1;
  head = tail = -1;
  max_diskp = 0;
  rd_pos = BLOCK_SIZE;
  rd_slot = nslots;
  rd_used = 0;
  rd_avail = MAX_STORED;
  int16_t s = 0;  // where the unfinished line starts in the text area
  uint8_t* text = blk_text(iobuf);
  // A pass of read1 per byte costs more than the byte's own work; while its
  // trace point can only count, bytes are taken here and the passes counted
  // in one go.
  QuietPasses quick(WD_POINT("TICKB", "read1"));
  for (;;) {
    if (rd_avail <= 0 && b_line == b_start) {
      // The unfinished line alone fills the block: cut it here, said once
      // for the load. A UTF-8 character is not cut in two: its bytes so far
      // begin the next piece.
      if (!line_cut) lines_split++;
      line_cut = true;
      const int16_t open = sys_utf8 ? static_cast<int16_t>(open_tail(text, rd_used)) : 0;
      rd_used = static_cast<int16_t>(rd_used - open);
      end_line();
      put_buf(static_cast<int16_t>(rd_avail + open));
      sysmove(text + rd_used, text, open);
      rd_used = open;
      rd_avail = static_cast<int16_t>(MAX_STORED - open);
      s = 0;
    } else if (rd_avail <= 0) {
      // Full: write the complete lines, carry the unfinished one over.
      rd_avail = static_cast<int16_t>(rd_avail + rd_used + 2 - s);
      put_buf(rd_avail);
      sysmove(text + s, text, rd_used - s);
      rd_used = static_cast<int16_t>(rd_used - s);
      s = 0;
      rd_avail = static_cast<int16_t>(MAX_STORED - rd_used);
    }
    int16_t c;
    bool text_eod = false;  // a Ctrl-Z that is text
    if (eod_owed > 0) {
      eod_owed--;
      c = EOD;
      text_eod = true;
    } else if (quick.on && rd_pos < BLOCK_SIZE) {
      // The ordinary bytes before the next special one, or before the slot or
      // the block's room ends, go in at once: each would only be stored.
      const int room = BLOCK_SIZE - rd_pos < rd_avail ? BLOCK_SIZE - rd_pos : rd_avail;
      const int n = ordinary_run(rd_ptr->image + rd_pos, text + rd_used, room, mask);
      if (n > 0) {
        rd_pos = static_cast<int16_t>(rd_pos + n);
        rd_used = static_cast<int16_t>(rd_used + n);
        rd_avail = static_cast<int16_t>(rd_avail - n);
        quick.n += n;
        after_cr = false;
        if (n == room) continue;
      }
      if (rd_ptr->image[rd_pos] & 128) high_seen = true;
      c = static_cast<int16_t>(rd_ptr->image[rd_pos++] & mask);
      quick.n++;
    } else {
      c = read1();
    }
    if (c == EOD && !text_eod && !eod_ends(mask)) text_eod = true;
    if (c == EOD && !text_eod) {
      if (rd_used != s)
        end_line();
      else
        rd_avail = static_cast<int16_t>(rd_avail + 2);  // release the reserved entry
      if (rd_avail != TEXT_AREA) put_buf(rd_avail);
      break;
    }
    if (c == 10) {
      if (after_cr)
        crlf_ends++;
      else
        lf_ends++;
      line_cut = false;
      end_line();
      rd_avail = static_cast<int16_t>(rd_avail - 2);
      s = rd_used;
    } else if (c != 13) {
      text[rd_used] = static_cast<uint8_t>(c);
      rd_used++;
      rd_avail--;
    }
    after_cr = c == 13;
  }
  sysclose(text_fd);
  text_fd = -1;
  run_flush();
  if (max_diskp == 0) {
    // No line: nothing to keep, not even the work file.
    bufnew();
    report_load();
    report_cleared();
    wd_exits("read_file");
    return;
  }
  // iobuf still holds the last block: it ends the chain.
  set_next(iobuf, -1);
  put_block(iobuf, static_cast<int16_t>(max_diskp - 1));
  max_diskp--;
  head = 0;
  tail = max_diskp;
  buf_clr();
  maxline = b_line - 1;
  b_line = 1;
  b_start = 1;
  b_slot = swap_in(head);
  loading = 0;
  // Mixed line ends are written in the style of most of them.
  text_crlf = crlf_ends > lf_ends ? 1 : 0;
  report_load();
  report_cleared();
  wd_exits("read_file");
}

int16_t read1() {
  TICKB("read1");
  if (rd_pos == BLOCK_SIZE) {
    if (rd_slot >= nslots - 1) {
      read2();
      rd_slot = 0;
    } else {
      rd_slot++;
    }
    rd_pos = 0;
    rd_ptr = slots[rd_slot];
  }
  if (rd_ptr->image[rd_pos] & 128) high_seen = true;
  const int c = rd_ptr->image[rd_pos++] & keep_mask();
  return static_cast<int16_t>(wd_rint("read1", c));
}

void read2() {
  TICKB("read2");
  rd_end_slot = -1;
  for (int i = 0; i < nslots; i++) {
    const int n = sysread(text_fd, slots[i]->image);
    if (n < 0) disk_not_ready();
    if (n < BLOCK_SIZE) {
      // The mark ends the input before the slots left unfilled are reached.
      slots[i]->image[n] = EOD;
      rd_end_slot = static_cast<int16_t>(i);
      rd_end_pos = static_cast<int16_t>(n);
      break;
    }
  }
  wd_exits("read2");
}

void put_buf(int16_t avail) {
  if (TRACEPB("put_buf")) {
    wd_args(avail);
  }
  set_back(iobuf, max_diskp - 1);
  set_next(iobuf, max_diskp + 1);
  set_lines(iobuf, b_line - b_start);
  if (avail < 0) cant_happen("put_buf");
  // Block numbers stay below what the chain's links can name.
  if (max_diskp >= buf_maxblocks) disk_error(too_large(syssize(text_fd)));
  max_diskp++;
  b_start = b_line;
  const auto d = static_cast<int16_t>(max_diskp - 1);
  // A run starts only where the file has no gap before it.
  if (run_n > 0 && run_first + run_n != d) run_flush();
  if (run_n == 0 && (d > max_written + 1 || !run_wanted())) {
    put_block(iobuf, d);
  } else {
    if (run_n == 0) run_first = d;
    std::memcpy(run_buf + static_cast<ptrdiff_t>(run_n) * BLOCK_SIZE, iobuf, BLOCK_SIZE);
    if (++run_n == RUN_BLOCKS) run_flush();
  }
  wd_exits("put_buf");
}

void write_file(const char* name, int fresh) {
  if (TRACEPB("write_file")) {
    wd_args(name);
  }
  text_fd = syscreat(name, fresh ? SYS_FRESH : SYS_REPLACE);
  if (text_fd == -1) disk_full();
  // The walk does not keep the current block: its slot may be evicted now.
  writing = 1;
  wr_count = 0;
  out_n = 0;
  out_runs = wd_quiet(WD_POINT("TRACEP", "syswrite")) != 0;
  QuietPasses quick(WD_POINT("TRACEPB", "write1"));
  held = {b_slot, b_slot->diskp, b_start, b_line};
  // Each line ends as the text's lines came: CR LF, or LF alone.
  static const uint8_t crlf[2] = {13, 10};
  const uint8_t* eol = text_crlf ? crlf : crlf + 1;
  const int eol_len = text_crlf ? 2 : 1;
  try {
    int count = 0;
    int32_t start = 1;  // the first line of block d
    for (int16_t d = head; d != -1;) {
      if (++count > max_diskp + 1) cant_happen("write_file1");
      slot* sl = swap_in(d);
      const int n = s_lines(sl);
      // An empty block 0 ahead of the others holds no valid position.
      if (n > 0 || s_nextlink(sl) == -1) held = {sl, d, start, start};
      start = start + n;
      for (int i = 0; i < n; i++) {
        const int from = blk_offset(sl->image, i);
        const int to = s_total(sl, i);
        const uint8_t* text = blk_text(sl->image);
        if (quick.on) {
          put_run(text + from, to - from, quick.n);
          put_run(eol, eol_len, quick.n);
        } else {
          for (int k = from; k < to; k++) write1(text[k]);
          if (text_crlf) write1(13);
          write1(10);
        }
      }
      d = s_nextlink(sl);
    }
    out_flush();
    wr_flush();
    swap_home();
    // Line 1 may be the first line of the block after an empty block 0.
    if (b_line == 1 && s_lines(b_slot) == 0 && s_nextlink(b_slot) != -1)
      b_slot = swap_in(s_nextlink(b_slot));
    // Until here the old file is untouched (a closed handle leaves it so);
    // the last step that can fail puts the new one in its place.
    const int placed = syscommit(text_fd);
    if (placed == -2) disk_error("File exists.");
    if (placed != 0) disk_full();
    sysclose(text_fd);
    text_fd = -1;
  } catch (DiskErrorJump&) {
    // Still writing while the position is rebuilt: b_slot may name a slot
    // that now holds another block.
    try {
      write_abandoned();
    } catch (DiskErrorJump&) {
      writing = 0;
      throw;
    }
    writing = 0;
    throw;
  }
  writing = 0;
  wd_exits("write_file");
}

void write1(int c) {
  if (TRACEPB("write1")) {
    wd_args(c);
  }
  put_out(c);
  wd_exits("write1");
}

void wr_flush() {
  TICKB("wr_flush");
  if (wr_count != 0) {
    if (syswrblk(text_fd, iobuf, wr_count) == -1) disk_full();
    wr_count = 0;
  }
  wd_exits("wr_flush");
}

}  // namespace quen
