// The buffer's start and end: obtaining the slots, resuming the text a quit
// left in the work file, emptying the buffer, suspending it with a resume
// header as its first line, and closing it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "screen/numbers.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

int16_t buf_maxslots = MAX_SLOTS;

namespace {

SysFileId disk_id;      // the named file as the text last saw it
int16_t disk_seen = 0;  // 0: nothing seen; 1: disk_id; 2: changed behind the text

// The resume header: line 1 of the suspended text, at byte 6 of record 0.
constexpr int HDR_LEN = 225;
constexpr int HDR_MAGIC = 0, HDR_TAIL = 5, HDR_MAXDISKP = 10, HDR_MAXLINE = 15, HDR_FREE = 20,
              HDR_NAME = 25;
constexpr int HDR_FIELD = 5;  // four characters and a NUL
constexpr int MAGIC = 1234;
constexpr int FIELD_MIN = -999, FIELD_MAX = 9999;

bool fits_field(int v) { return v >= FIELD_MIN && v <= FIELD_MAX; }

// A numeric field as written by itoc: leading blanks, a sign, digits; it
// stops at the first other character and never reads past the field.
int read_field(const uint8_t* p) {
  int i = 0;
  while (i < HDR_FIELD && p[i] == ' ') i++;
  int sign = 1;
  if (i < HDR_FIELD && (p[i] == '-' || p[i] == '+')) {
    if (p[i] == '-') sign = -1;
    i++;
  }
  int v = 0;
  while (i < HDR_FIELD && p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i++] - '0');
  return sign * v;
}

[[noreturn]] void fatal(const char* message) {
  error(message);
  sysexit(1);
}

// A work file a quit wrote, or that a recovery file covers, holds a text
// that exists nowhere else: kept as it is, and the user told what to do.
[[noreturn]] void garbled() {
  sys_exit_note = "the work file @@DATA@@.TMP is kept as it was: move it away to start afresh";
  fatal("Previous work file garbled.");
}

// Whether record 0 starts with a header this buffer can hold; the blocks it
// describes are checked against it by chain_sound.
bool header_sane(const uint8_t* b, int magic, int md, int ml) {
  if (magic != MAGIC) return false;
  if (md < 0 || md >= MAX_BLOCKS) return false;
  if (ml < 1 || ml > MAX_LINES) return false;
  if (blk_lines(b) < 1 || blk_total(b, 0) != HDR_LEN) return false;
  return std::memchr(blk_text(b) + HDR_NAME, 0, sizeof filename) != nullptr;
}

// The line-end style rides in block 0's unused room, just below its line
// table, where the header's own layout stays as it is: four bytes no text
// of either kind ends with. A block 0 without the room (or a work file of an
// older build) resumes with CR LF, what such a build would have written.
constexpr uint8_t STYLE_MARK[3] = {0xff, 'E', 'L'};
constexpr int STYLE_LEN = 4;

void put_style(uint8_t* b) {
  if (blk_avail(b) < STYLE_LEN) return;
  uint8_t* p = b + (BLOCK_SIZE - 2 * static_cast<ptrdiff_t>(blk_lines(b)) - STYLE_LEN);
  std::memcpy(p, STYLE_MARK, sizeof STYLE_MARK);
  p[3] = text_crlf ? 'C' : 'L';
}

int16_t style_of(const uint8_t* b) {
  if (blk_avail(b) < STYLE_LEN) return 1;
  const uint8_t* p = b + (BLOCK_SIZE - 2 * static_cast<ptrdiff_t>(blk_lines(b)) - STYLE_LEN);
  if (std::memcmp(p, STYLE_MARK, sizeof STYLE_MARK) != 0) return 1;
  return p[3] == 'L' ? 0 : 1;
}

// Takes the header line out again after a suspend that did not finish, so
// that editing goes on with the text as it was.
void drop_header() {
  bufgo(1);
  bufdel();
}

// After a deletion that a disk error cut short, or a resume: free blocks that
// still hold line counts are stored with none, as every free block is.
void empty_free_blocks() {
  empty_blocks(free, -1);
  free_stale = 0;
}

}  // namespace

void buffer_reset() {
  // No operation of the program: closed untraced, as the system does when
  // a run ends.
  sysrawclose(data_fd);
  sysrawclose(text_fd);
  buf_state = BufferState{};
}

void bufinit() {
  TICKB("bufinit");
  const WdExits exits("bufinit");
  data_fd = -1;
  // A slot obtained once is kept for the life of the process, so a second
  // start in the same process (the tests) reuses it.
  const int cap = buf_maxslots < MAX_SLOTS ? buf_maxslots : MAX_SLOTS;
  nslots = 0;
  while (nslots < cap) {
    if (slots[nslots] == nullptr) {
      void* p = sysalloc(static_cast<int>(sizeof(slot)));
      if (p == nullptr) break;
      slots[nslots] = static_cast<slot*>(p);
    }
    nslots++;
  }
  if (nslots < MIN_SLOTS) fatal("Not enough room for buffers.");
  bufunseen();

  // An editor that ended without quit or exit left its last quiet moment.
  const int recovered = rcv_recover();
  if (recovered == 1) return;
  // Its files are all that is left of that text: kept as they are.
  if (recovered < 0) garbled();
  if (!sysexists(WORK_FILE)) {
    bufnew();
    return;
  }
  data_fd = sysopen(WORK_FILE, 1);
  if (data_fd == -1) fatal("Can not re-open work file.");
  b_slot = slots[0];
  const int got = sysread(data_fd, b_slot->image);
  if (got < 0) disk_not_ready();
  const uint8_t* h = blk_text(b_slot->image);
  // No quit wrote it (a crash before the first moment was kept, or during
  // a load) and no recovery file covers it: it holds nothing the user can
  // lose, and must not stop this start or any later one. A short record 0
  // (a file of 0 bytes, say) holds no header either.
  if (got != BLOCK_SIZE || read_field(h + HDR_MAGIC) != MAGIC) {
    sysclose(data_fd);
    data_fd = -1;
    if (sysunlink(WORK_FILE) != 0) garbled();
    bufnew();
    return;
  }
  head = 0;
  const int magic = read_field(h + HDR_MAGIC);
  const int t = read_field(h + HDR_TAIL);
  const int md = read_field(h + HDR_MAXDISKP);
  const int ml = read_field(h + HDR_MAXLINE);
  const int fr = read_field(h + HDR_FREE);
  if (!header_sane(b_slot->image, magic, md, ml)) garbled();
  // A damaged file must stop the start, not corrupt memory later.
  const int sound = chain_sound(data_fd, t, md, ml, fr);
  if (sound < 0) disk_not_ready();
  if (sound == 0) garbled();
  tail = static_cast<int16_t>(t);
  max_diskp = static_cast<int16_t>(md);
  maxline = ml;
  free = static_cast<int16_t>(fr);
  std::memcpy(filename, h + HDR_NAME, sizeof filename);
  text_crlf = style_of(b_slot->image);
  max_written = max_diskp;

  buf_clr();
  // A work file from a build that freed blocks without emptying them all may
  // hold free blocks with line counts: the next suspend empties them.
  free_stale = free != -1 ? 1 : 0;
  b_start = 1;
  b_line = 1;
  // Taking the header line out reaches block 0's neighbours; with every
  // slot free nothing is written meanwhile, so a damaged record there ends
  // the start with the file as it was.
  resuming = 1;
  try {
    b_slot = swap_in(0);
    bufdel();  // the header line
  } catch (...) {
    resuming = 0;
    throw;
  }
  resuming = 0;
  // Record 0 still holds the header. Rewritten now, so that a run which ends
  // without a quit leaves no header over blocks that have changed since;
  // the resumed text is kept for a crash first, so no moment lacks it.
  b_cflag = 1;
  (void)bufcheckpoint(nullptr, 0, 0);
  slot* s0 = swap_in(head);
  put_slot(s0);
  s0->status = S_CLEAN;
  loading = 0;
}

void bufnew() {
  TICKB("bufnew");
  buf_clr();
  b_slot = slots[0];
  head = 0;
  tail = 0;
  max_diskp = 0;
  max_written = 0;
  b_slot->diskp = 0;
  b_slot->status = S_DIRTY;
  if (data_fd != -1) {
    sysclose(data_fd);
    data_fd = -1;
    (void)sysunlink(WORK_FILE);
  }
  free = -1;
  b_line = 1;
  maxline = 0;
  b_start = 1;
  b_cflag = 0;
  loading = 0;
  text_crlf = 0;
  disk_seen = 0;
  // The old text was given up: no crash may bring it back.
  rcv_void();
  wd_exits("bufnew");
}

void bufsaved() {
  b_cflag = 0;
  if (TRACEP("bufsaved")) wd_puts("b_cflag = FALSE\n");
  // The file holds the text now: before the save returns, the recovery
  // file says so, and a crash right after it brings back nothing older.
  (void)bufcheckpoint(nullptr, 0, 0);
}

// The name the record is of: a save under another name asks nothing about
// a file the text never saw, and keeps the record should it be refused.
char seen_name[sizeof filename];

void bufseen() {
  disk_seen = sysfileid(filename, &disk_id) != 0 ? 1 : 0;
  std::memcpy(seen_name, filename, sizeof seen_name);
}

void bufunseen() { disk_seen = 0; }

int bufchanged() {
  if (disk_seen == 0 || std::strcmp(seen_name, filename) != 0) return 0;
  if (disk_seen == 2) return 1;
  SysFileId now;
  return sysfileid(filename, &now) != 0 && !(now == disk_id) ? 1 : 0;
}

// After a recovery: the file as it is now, or one changed since the moment.
void buf_seen_recovered(int newer) {
  bufseen();
  if (newer != 0) disk_seen = 2;
}

int bufsusp() {
  TICKB("bufsusp");
  const WdExits exits("bufsusp");
  // Each count of the header has four characters. Refuse before touching
  // anything when the line count or the block numbers already cannot fit.
  if (maxline + 1 > FIELD_MAX || max_diskp > FIELD_MAX) {
    error("Text too large to suspend.");
    return 0;
  }
  const int32_t old_lines = maxline;
  const int16_t old_cflag = b_cflag;
  try {
    if (data_fd == -1) data_open();
    if (free_stale) empty_free_blocks();
    bufgo(1);
    char line[HDR_LEN];
    std::memset(line, ' ', sizeof line);
    bufins(line, HDR_LEN);
    // The insertion may have taken new blocks: check what will be recorded.
    if (!fits_field(tail) || !fits_field(max_diskp) || !fits_field(maxline) || !fits_field(free)) {
      drop_header();
      b_cflag = old_cflag;
      error("Text too large to suspend.");
      return 0;
    }
    itoc(MAGIC, line + HDR_MAGIC, HDR_FIELD);
    itoc(tail, line + HDR_TAIL, HDR_FIELD);
    itoc(max_diskp, line + HDR_MAXDISKP, HDR_FIELD);
    itoc(maxline, line + HDR_MAXLINE, HDR_FIELD);
    itoc(free, line + HDR_FREE, HDR_FIELD);
    const size_t n = strnlen(filename, sizeof filename - 1);
    std::memcpy(line + HDR_NAME, filename, n);
    line[HDR_NAME + n] = '\0';
    // Line 1 is the first line of block 0, the current block.
    if (b_slot->diskp != head || b_start != 1) cant_happen("bufsusp");
    std::memcpy(blk_text(b_slot->image), line, sizeof line);
    put_style(b_slot->image);
    dirty(b_slot);
    // Block 0 goes last: until every other block is on disk, the file must
    // not look like a finished suspend to the next start.
    for (int i = 0; i < nslots; i++) {
      slot* s = slots[i];
      if (s != b_slot && s->status == S_DIRTY) {
        put_slot(s);
        s->status = S_CLEAN;
      }
    }
    swap_all();
    // On the disk before the recovery file goes: a power cut right after
    // the quit leaves the resume or the recovery, never neither.
    if (syssync(data_fd) != 0) disk_full();
  } catch (DiskErrorJump&) {
    // The header must not stay in the text the user goes on editing.
    if (maxline != old_lines) {
      try {
        drop_header();
        b_cflag = old_cflag;
      } catch (DiskErrorJump&) {
      }
    }
    throw;
  }
  sysclose(data_fd);
  data_fd = -1;
  // The work file holds the text for the resume now.
  rcv_void();
  return 1;
}

void bufend() {
  TICKB("bufend");
  if (data_fd != -1) {
    sysclose(data_fd);
    data_fd = -1;
    (void)sysunlink(WORK_FILE);
  }
  rcv_void();
  wd_exits("bufend");
}

}  // namespace quen
