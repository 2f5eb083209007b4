// Crash recovery. At every quiet moment (the editor idle for a while, and
// after each command) the text as it stands is made recoverable, so that a
// kill -9, an out-of-memory kill or a power cut loses at most what was typed
// since.
//
// A moment's text is the work file's records plus the blocks that are dirty
// in memory. The recovery file "@@DATA@@.RCV" holds the buffer's counts, the
// file name, a changed edit line and the images of those dirty blocks; it is
// written anew beside the old one and renamed over it, so it is always whole.
// Until the next moment replaces it, a record of the moment that the buffer
// is about to overwrite is first appended to it as an undo image. Recovery
// writes the undo images back, then the dirty images, and the work file is
// that moment's text again. The work file keeps its own format throughout:
// a quit still leaves exactly the resume header and blocks, and the
// recovery file is removed with it.
#include <cstdint>
#include <cstring>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

uint32_t buf_gen = 0;
int16_t rcv_enabled = 1;

namespace {

constexpr const char* NEW_FILE = "@@DATA@@.RCN";
// The work file as the recovery makes it whole, checked before it takes
// the work file's place: a recovery that fails leaves both files as they were.
constexpr const char* COPY_FILE = "@@DATA@@.RCW";
constexpr char MAGIC[8] = {'Q', 'U', 'E', 'N', 'R', 'C', 'V', '1'};

// Header: magic, then 16-bit fields, the name, the edit line, a checksum.
// The line count and the edit line's number are 32-bit: their high halves
// sit in bytes a shorter text leaves zero, so a file of either size reads
// the same way. The text's line-end style rides there too.
constexpr int HDR_SIZE = 2048;
constexpr int H_TAIL = 8, H_MAXDISKP = 10, H_MAXLINE = 12, H_FREE = 14, H_CFLAG = 16, H_NREDO = 18,
              H_EDHAS = 20, H_EDLINE = 22, H_EDLEN = 24, H_MAXLINE_HI = 26, H_EDLINE_HI = 28,
              H_CRLF = 30, H_NAME = 32, H_EDTEXT = 232, H_SUM = HDR_SIZE - 4;
static_assert(H_EDTEXT + MAX_STORED <= H_SUM);

// An entry: kind, block number, the record, a checksum.
constexpr int E_KIND = 0, E_BLOCK = 2, E_IMAGE = 4, E_SUM = 4 + BLOCK_SIZE;
constexpr int ENTRY = E_SUM + 4;
constexpr int REDO = 1, UNDO = 2;

// Records saved with one flush to the disk at most: a walk over the text
// overwrites them in order, and a flush costs milliseconds.
constexpr int BATCH = 128;
int run_next = -1, run_len = 1;  // where the last saved run ended, and its length

int16_t rcv_fd = -1;                       // the recovery file in force, open for undo images
long rcv_end = 0;                          // where the next undo image goes
int16_t snap_max = -1;                     // records 0..snap_max belong to the moment kept
uint8_t undo_saved[(MAX_BLOCKS + 8) / 8];  // records of the moment already safe in the file

struct Moment {
  int16_t tail, max_diskp, free, cflag, crlf;
  int32_t maxline, edline;
  int16_t edhas, edlen;
  char name[200];
  char edtext[MAX_STORED];
};
Moment file_moment;  // the moment the file in force holds
uint32_t file_moment_gen = 0;
bool file_says_clean = false;  // the file says only that the work file may go

uint8_t header_image[HDR_SIZE];
uint8_t entry_image[ENTRY];
uint8_t record_run[BATCH * BLOCK_SIZE];

bool undo_saved_for(int d) { return (undo_saved[d >> 3] >> (d & 7)) & 1; }
void mark_undo_saved(int d) {
  undo_saved[d >> 3] = static_cast<uint8_t>(undo_saved[d >> 3] | (1 << (d & 7)));
}

uint32_t crc32(const uint8_t* p, int n) {
  // Eight bytes a step (the slicing tables): every record a walk overwrites
  // is summed before it goes, so this runs over each block a change writes.
  static uint32_t table[8][256];
  if (table[0][1] == 0) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      table[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
      for (int t = 1; t < 8; t++)
        table[t][i] = (table[t - 1][i] >> 8) ^ table[0][table[t - 1][i] & 0xff];
  }
  uint32_t c = 0xffffffffu;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32_t lo =
        c ^ (static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8 |
             static_cast<uint32_t>(p[i + 2]) << 16 | static_cast<uint32_t>(p[i + 3]) << 24);
    c = table[7][lo & 0xff] ^ table[6][(lo >> 8) & 0xff] ^ table[5][(lo >> 16) & 0xff] ^
        table[4][lo >> 24] ^ table[3][p[i + 4]] ^ table[2][p[i + 5]] ^ table[1][p[i + 6]] ^
        table[0][p[i + 7]];
  }
  for (; i < n; i++) c = table[0][(c ^ p[i]) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void make_entry(int kind, int d, const uint8_t* image) {
  put16(entry_image + E_KIND, kind);
  put16(entry_image + E_BLOCK, d);
  std::memcpy(entry_image + E_IMAGE, image, BLOCK_SIZE);
  put32(entry_image + E_SUM, crc32(entry_image, E_SUM));
}

bool same(const Moment& a, const Moment& b) {
  if (a.tail != b.tail || a.max_diskp != b.max_diskp || a.maxline != b.maxline ||
      a.free != b.free || a.cflag != b.cflag || a.edhas != b.edhas || a.crlf != b.crlf)
    return false;
  if (std::strncmp(a.name, b.name, sizeof a.name) != 0) return false;
  if (a.edhas == 0) return true;
  return a.edline == b.edline && a.edlen == b.edlen &&
         std::memcmp(a.edtext, b.edtext, static_cast<size_t>(a.edlen)) == 0;
}

void forget_file() {
  if (rcv_fd != -1) sysrawclose(rcv_fd);
  rcv_fd = -1;
  snap_max = -1;
}

}  // namespace

void rcv_void() {
  forget_file();
  file_says_clean = false;
  // Without a moment kept there is nothing to compare with.
  file_moment_gen = buf_gen - 1;
  (void)sysrawunlink(RCV_FILE);
}

void rcv_protect(int16_t d) {
  if (rcv_fd == -1 || d < 0 || d > snap_max || undo_saved_for(d)) return;
  // A walk overwrites the records in order: each time it goes on where the
  // last saved run ended, twice as many are saved with the one flush. A
  // jump elsewhere saves the one record.
  run_len = d == run_next ? (run_len * 2 > BATCH ? BATCH : run_len * 2) : 1;
  int last = d + run_len - 1;
  if (last > snap_max) last = snap_max;
  const int n = last - d + 1;
  const int got = data_fd == -1 ? -1
                                : sysrdat(data_fd, record_run, n * BLOCK_SIZE,
                                          static_cast<long>(d) * BLOCK_SIZE);
  bool ok = got >= BLOCK_SIZE;
  long at = rcv_end;
  for (int i = 0; ok && i < got / BLOCK_SIZE; i++) {
    const int b = d + i;
    if (undo_saved_for(b)) continue;
    make_entry(UNDO, b, record_run + static_cast<ptrdiff_t>(i) * BLOCK_SIZE);
    ok = syswrat(rcv_fd, entry_image, ENTRY, at) == ENTRY;
    at += ENTRY;
  }
  // The undo images must be on the disk before the record they keep is
  // overwritten; a file that can't keep the moment must not claim to.
  if (!ok || syssync(rcv_fd) != 0) {
    rcv_void();
    return;
  }
  for (int i = 0; i < got / BLOCK_SIZE; i++) mark_undo_saved(d + i);
  rcv_end = at;
  run_next = d + got / BLOCK_SIZE;
}

namespace {

// Writes the moment, with the images of the dirty blocks when asked, as
// the new recovery file and puts it in place: the handle, or -1.
int16_t write_moment(const Moment& m, bool dirty_too, long* end) {
  std::memset(header_image, 0, sizeof header_image);
  std::memcpy(header_image, MAGIC, sizeof MAGIC);
  put16(header_image + H_TAIL, m.tail);
  put16(header_image + H_MAXDISKP, m.max_diskp);
  put16(header_image + H_MAXLINE, m.maxline & 0xffff);
  put16(header_image + H_MAXLINE_HI, m.maxline >> 16);
  put16(header_image + H_FREE, m.free);
  put16(header_image + H_CFLAG, m.cflag);
  put16(header_image + H_EDHAS, m.edhas);
  put16(header_image + H_EDLINE, m.edline & 0xffff);
  put16(header_image + H_EDLINE_HI, m.edline >> 16);
  put16(header_image + H_CRLF, m.crlf);
  put16(header_image + H_EDLEN, m.edlen);
  std::memcpy(header_image + H_NAME, m.name, sizeof m.name);
  std::memcpy(header_image + H_EDTEXT, m.edtext, static_cast<size_t>(m.edlen));
  int nredo = 0;
  for (int i = 0; dirty_too && i < nslots; i++)
    if (slots[i]->status == S_DIRTY && slots[i]->diskp >= 0) nredo++;
  put16(header_image + H_NREDO, nredo);
  put32(header_image + H_SUM, crc32(header_image, H_SUM));

  const int16_t fd = sysrawcreat(NEW_FILE);
  if (fd == -1) return -1;
  bool ok = syswrat(fd, header_image, HDR_SIZE, 0) == HDR_SIZE;
  long at = HDR_SIZE;
  for (int i = 0; ok && dirty_too && i < nslots; i++) {
    const slot* s = slots[i];
    if (s->status != S_DIRTY || s->diskp < 0) continue;
    make_entry(REDO, s->diskp, s->image);
    ok = syswrat(fd, entry_image, ENTRY, at) == ENTRY;
    at += ENTRY;
  }
  // The replace is the moment: before it the old file holds, after it this one.
  ok = ok && syssync(fd) == 0 && sysreplace(NEW_FILE, RCV_FILE) == 0;
  if (!ok) {
    sysrawclose(fd);
    (void)sysrawunlink(NEW_FILE);
    return -1;
  }
  *end = at;
  return fd;
}

}  // namespace

int bufcheckpoint(const char* edtext, int16_t edlen, int32_t edline) {
  if (rcv_enabled == 0 || loading != 0 || writing != 0 || resuming != 0) return 0;
  Moment m{};
  m.tail = tail;
  m.max_diskp = max_diskp;
  m.maxline = maxline;
  m.free = free;
  m.cflag = b_cflag;
  m.crlf = text_crlf;
  std::memcpy(m.name, filename, sizeof m.name);
  m.name[sizeof m.name - 1] = '\0';
  if (edtext != nullptr && edlen >= 0 && edlen <= MAX_STORED) {
    m.edhas = 1;
    m.edline = edline;
    m.edlen = edlen;
    std::memcpy(m.edtext, edtext, static_cast<size_t>(edlen));
  }
  long end = 0;
  if (m.cflag == 0 && m.edhas == 0) {
    // The disk already has this text: nothing to keep. But a work file
    // that a crash would leave behind must not then stop the next start,
    // so the file says that it may go.
    if (data_fd == -1) {
      if (rcv_fd != -1 || file_says_clean) rcv_void();
      return 0;
    }
    if (file_says_clean) return 0;
    const int16_t fd = write_moment(m, false, &end);
    if (fd == -1) return -1;
    sysrawclose(fd);
    forget_file();
    file_moment = m;
    file_says_clean = true;
    return 1;
  }
  // Nothing changed since the last moment: nothing to write.
  if (rcv_fd != -1 && buf_gen == file_moment_gen && same(m, file_moment)) return 0;
  // The records of this moment must be on the disk before a file names them.
  if (data_fd != -1 && syssync(data_fd) != 0) return -1;
  const int16_t fd = write_moment(m, true, &end);
  if (fd == -1) return -1;
  forget_file();
  rcv_fd = fd;
  rcv_end = end;
  snap_max = m.max_diskp;
  std::memset(undo_saved, 0, sizeof undo_saved);
  for (int i = 0; i < nslots; i++)
    if (slots[i]->status == S_DIRTY && slots[i]->diskp >= 0) mark_undo_saved(slots[i]->diskp);
  file_moment = m;
  file_moment_gen = buf_gen;
  file_says_clean = false;
  return 1;
}

namespace {

// What a recovery file describes, read and checked; false when it is not one.
bool read_moment(int16_t fd, Moment* m, int* nredo) {
  if (sysrdat(fd, header_image, HDR_SIZE, 0) != HDR_SIZE) return false;
  if (std::memcmp(header_image, MAGIC, sizeof MAGIC) != 0) return false;
  if (get32(header_image + H_SUM) != crc32(header_image, H_SUM)) return false;
  m->tail = get16(header_image + H_TAIL);
  m->max_diskp = get16(header_image + H_MAXDISKP);
  m->maxline =
      static_cast<int32_t>(static_cast<uint16_t>(get16(header_image + H_MAXLINE)) |
                           static_cast<uint32_t>(get16(header_image + H_MAXLINE_HI)) << 16);
  m->free = get16(header_image + H_FREE);
  m->cflag = get16(header_image + H_CFLAG);
  m->edhas = get16(header_image + H_EDHAS);
  m->edline = static_cast<int32_t>(static_cast<uint16_t>(get16(header_image + H_EDLINE)) |
                                   static_cast<uint32_t>(get16(header_image + H_EDLINE_HI)) << 16);
  m->crlf = get16(header_image + H_CRLF);
  m->edlen = get16(header_image + H_EDLEN);
  std::memcpy(m->name, header_image + H_NAME, sizeof m->name);
  m->name[sizeof m->name - 1] = '\0';
  *nredo = get16(header_image + H_NREDO);
  if (m->max_diskp < 0 || m->max_diskp >= MAX_BLOCKS || m->tail < 0 || m->tail > m->max_diskp)
    return false;
  if (m->maxline < 0 || m->maxline > MAX_LINES || (m->crlf != 0 && m->crlf != 1)) return false;
  if (m->free != -1 && (m->free < 0 || m->free > m->max_diskp)) return false;
  if (*nredo < 0 || *nredo > MAX_SLOTS) return false;
  if (m->edhas != 0 &&
      (m->edlen < 0 || m->edlen > MAX_STORED || m->edline < 1 || m->edline > m->maxline + 1))
    return false;
  if (m->edhas != 0) std::memcpy(m->edtext, header_image + H_EDTEXT, static_cast<size_t>(m->edlen));
  return true;
}

// Puts the moment's records back into the work file: the undo images of
// the records overwritten since, then the blocks that were only in memory.
// False when the file can't be made whole.
bool replay(int16_t rfd, int16_t wfd, const Moment& m, int nredo) {
  const long size = syssize(rfd);
  long at = HDR_SIZE;
  bool ok = true;
  int redo_seen = 0;
  // Redo images come first in the file but go last onto the records.
  for (int pass = 0; ok && pass < 2; pass++) {
    at = HDR_SIZE;
    for (int i = 0; ok && at + ENTRY <= size; i++, at += ENTRY) {
      if (sysrdat(rfd, entry_image, ENTRY, at) != ENTRY) {
        ok = false;
        break;
      }
      const bool sound = get32(entry_image + E_SUM) == crc32(entry_image, E_SUM);
      const int kind = get16(entry_image + E_KIND);
      const int d = get16(entry_image + E_BLOCK);
      if (i < nredo) {
        // The dirty images were written whole before the file was named.
        if (!sound || kind != REDO || d < 0 || d > m.max_diskp) ok = false;
        if (ok && pass == 0) redo_seen++;
        if (ok && pass == 1 &&
            syswrat(wfd, entry_image + E_IMAGE, BLOCK_SIZE, static_cast<long>(d) * BLOCK_SIZE) !=
                BLOCK_SIZE)
          ok = false;
        continue;
      }
      // An undo image cut short by the crash was never followed by its overwrite.
      if (!sound || kind != UNDO) break;
      if (d < 0 || d > m.max_diskp) continue;
      if (pass == 0 && syswrat(wfd, entry_image + E_IMAGE, BLOCK_SIZE,
                               static_cast<long>(d) * BLOCK_SIZE) != BLOCK_SIZE)
        ok = false;
    }
  }
  ok = ok && redo_seen == nredo;
  // Records past the moment's last block are left over from after it.
  const long want = (static_cast<long>(m.max_diskp) + 1) * BLOCK_SIZE;
  if (ok && syssize(wfd) < want) ok = false;
  if (ok && syssize(wfd) > want) ok = systrunc(wfd, want) == 0;
  ok = ok && syssync(wfd) == 0;
  sysrawclose(wfd);
  return ok;
}

// A copy of the work file's first `want` bytes (all it has when shorter)
// as COPY_FILE: its handle, or -1 when there is no room for it.
int16_t copy_work(long want) {
  const int16_t cfd = sysrawcreat(COPY_FILE);
  if (cfd == -1) return -1;
  const int16_t src = sysrawopen(WORK_FILE, 0);
  bool ok = true;
  for (long at = 0; ok && src != -1 && at < want;) {
    const long left = want - at;
    const int n = left < static_cast<long>(sizeof record_run) ? static_cast<int>(left)
                                                              : static_cast<int>(sizeof record_run);
    const int got = sysrdat(src, record_run, n, at);
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = syswrat(cfd, record_run, got, at) == got;
    at += got;
  }
  sysrawclose(src);
  if (!ok) {
    sysrawclose(cfd);
    (void)sysrawunlink(COPY_FILE);
    return -1;
  }
  return cfd;
}

}  // namespace

int rcv_recover() {
  buf_recovered = 0;
  // What a run before this one (in this process: the tests) left open.
  forget_file();
  file_says_clean = false;
  if (rcv_enabled == 0) return 0;
  const int16_t rfd = sysrawopen(RCV_FILE, 0);
  if (rfd == -1) return 0;
  Moment m{};
  int nredo = 0;
  if (!read_moment(rfd, &m, &nredo)) {
    sysrawclose(rfd);
    return -1;
  }
  // A text the disk had at that moment: its work file can go.
  if (m.cflag == 0 && m.edhas == 0) {
    sysrawclose(rfd);
    if (sysrawunlink(WORK_FILE) != 0) return -1;
    (void)sysrawunlink(RCV_FILE);
    return 0;
  }
  // A save that reached the disk after the moment (a crash right after it):
  // the text brought back is older than the file, and is said to be.
  SysFileId named, kept_at;
  const int newer = m.name[0] != '\0' && sysfileid(m.name, &named) != 0 &&
                            sysfileid(RCV_FILE, &kept_at) != 0 && named.mtime_ns > kept_at.mtime_ns
                        ? 1
                        : 0;
  // Made whole in a copy and checked there first; only where there is no
  // room for the copy is the work file itself made whole.
  const long want = (static_cast<long>(m.max_diskp) + 1) * BLOCK_SIZE;
  int16_t wfd = copy_work(want);
  const bool copied = wfd != -1;
  if (!copied) wfd = sysrawopen(WORK_FILE, 1);
  if (wfd == -1 || !replay(rfd, wfd, m, nredo)) {
    sysrawclose(rfd);
    if (copied) (void)sysrawunlink(COPY_FILE);
    return -1;
  }
  sysrawclose(rfd);

  data_fd = sysopen(copied ? COPY_FILE : WORK_FILE, 1);
  if (data_fd == -1) {
    if (copied) (void)sysrawunlink(COPY_FILE);
    return -1;
  }
  head = 0;
  tail = m.tail;
  max_diskp = m.max_diskp;
  maxline = m.maxline;
  free = m.free;
  text_crlf = m.crlf;
  max_written = max_diskp;
  std::memcpy(filename, m.name, sizeof filename);
  buf_clr();
  b_start = 1;
  b_line = 1;
  // A damaged record ends the start as a garbled work file does, with the
  // files as they are.
  if (chain_sound(data_fd, m.tail, m.max_diskp, m.maxline, m.free) != 1) {
    sysclose(data_fd);
    data_fd = -1;
    if (copied) (void)sysrawunlink(COPY_FILE);
    return -1;
  }
  if (copied && sysreplace(COPY_FILE, WORK_FILE) != 0) {
    sysclose(data_fd);
    data_fd = -1;
    (void)sysrawunlink(COPY_FILE);
    return -1;
  }
  // The moment is whole in the work file now: kept as it is until the
  // recovered text is its own moment.
  b_cflag = 1;
  if (bufcheckpoint(m.edhas != 0 ? m.edtext : nullptr, m.edlen, m.edline) < 0) rcv_void();
  resuming = 1;
  try {
    b_slot = swap_in(head);
    if (m.edhas != 0) {
      bufgo(m.edline);
      if (m.edline > maxline)
        bufins(m.edtext, m.edlen);
      else
        bufrepl(m.edtext, m.edlen);
    }
    bufgo(1);
  } catch (...) {
    resuming = 0;
    throw;
  }
  resuming = 0;
  b_cflag = 1;
  loading = 0;
  buf_recovered = newer != 0 ? 2 : 1;
  buf_seen_recovered(newer);
  (void)bufcheckpoint(nullptr, 0, 0);
  return 1;
}

}  // namespace quen
