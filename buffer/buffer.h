// The line buffer: numbered lines packed into 1024-byte blocks, 10 to 40 of
// them resident in memory slots, the rest in the work file "@@DATA@@.TMP".
// All access goes through one current position (b_line, b_slot, b_start).
#pragma once

#include <cstdint>
#include <exception>

namespace quen {

constexpr int BLOCK_SIZE = 1024;
constexpr int TEXT_AREA = 1018;   // bytes 6..1023: text upwards, line table downwards
constexpr int MAX_STORED = 1016;  // the longest line an empty block holds
constexpr int MAX_SLOTS = 40;
constexpr int MIN_SLOTS = 10;
constexpr const char* WORK_FILE = "@@DATA@@.TMP";
constexpr const char* RCV_FILE = "@@DATA@@.RCV";  // crash recovery, beside the work file

// A slot: a block image followed by three fields never written to disk.
// The image is read and written only through the little-endian helpers of
// buffer/block.h, so the work file is the same on every host.
struct slot {
  uint8_t image[BLOCK_SIZE];
  int16_t lru;     // 0 = most recently used
  int16_t status;  // 1 free, 2 clean, 3 dirty
  int16_t diskp;   // block held, -1 when free
};
static_assert(sizeof(slot) == 1030);

enum : int16_t { S_FREE = 1, S_CLEAN = 2, S_DIRTY = 3 };

// --- state (Parts of the buffer own it; others read b_line, maxline, b_cflag, filename) ---
// What a run of the program changes, as a new run finds it. Its parts keep
// their names below as references, which cost nothing over plain globals.
struct BufferState {
  int16_t nslots = 0;
  slot* b_slot = nullptr;
  // Line numbers and counts are 32-bit; block numbers stay 16-bit, as the
  // work file stores them.
  int32_t b_line = 1, b_start = 1, maxline = 0;
  int16_t head = 0, tail = 0, free = -1, max_diskp = 0, b_cflag = 0;
  int16_t data_fd = -1, max_written = 0, writing = 0, loading = 0;
  // 1 while a command inserts a run of lines (inject, copy, move): the new
  // blocks it fills then go to the work file several to a write.
  int16_t bulk_insert = 0;
  // 1 when the free list may hold blocks with old line counts (a disk error
  // stopped a deletion before every block it freed was emptied, or a resumed
  // work file came so): the next suspend empties them. buf_clr clears it.
  int16_t free_stale = 0;
  // Set while the start-up resumes a suspended text: a damaged record then
  // ends the start as a garbled work file does.
  int16_t resuming = 0;
  char filename[200] = {};
  // How the text's lines end in its files: 1 CR LF, 0 LF alone. Read by a
  // load (the majority of the file's line ends), kept through a quit, written
  // by save, resave, the rescue and extract; a text from no file has LF.
  int16_t text_crlf = 0;
  // 1 after bufinit brought back the text of an editor that ended without
  // quit or exit (a crash, kill -9, a power cut); 2 when the named file was
  // changed after the moment brought back (a save the crash cut short).
  int16_t buf_recovered = 0;
  // The loader's and writer's state.
  uint8_t iobuf[BLOCK_SIZE] = {};  // block image being filled; the writer's output buffer
  int16_t text_fd = -1;            // the text file being read or written, -1 when none
  int16_t rd_slot = 0;             // slot serving as input buffer
  slot* rd_ptr = nullptr;          // its address
  int16_t rd_pos = 0;              // next input byte in it; 1024: used up
  int16_t rd_used = 0;             // text bytes in iobuf
  int16_t rd_avail = 0;            // free bytes in iobuf, the next line's entry reserved
  int16_t wr_count = 0;            // bytes waiting in iobuf while writing
};
extern BufferState buf_state;
// The state as a new run finds it, its files closed. The slots' memory
// stays: a slot obtained once is kept for the life of the process.
void buffer_reset();

// The slots obtained (nslots of them in use).
extern slot* slots[MAX_SLOTS];
inline constexpr int16_t& nslots = buf_state.nslots;
inline constexpr slot*& b_slot = buf_state.b_slot;
inline constexpr int32_t& b_line = buf_state.b_line;
inline constexpr int32_t& b_start = buf_state.b_start;
inline constexpr int32_t& maxline = buf_state.maxline;
inline constexpr int16_t& head = buf_state.head;
inline constexpr int16_t& tail = buf_state.tail;
inline constexpr int16_t& free = buf_state.free;
inline constexpr int16_t& max_diskp = buf_state.max_diskp;
inline constexpr int16_t& b_cflag = buf_state.b_cflag;
inline constexpr int16_t& data_fd = buf_state.data_fd;
inline constexpr int16_t& max_written = buf_state.max_written;
inline constexpr int16_t& writing = buf_state.writing;
inline constexpr int16_t& loading = buf_state.loading;
inline constexpr int16_t& bulk_insert = buf_state.bulk_insert;
// bulk_insert set for as long as it lives; then it is what it was.
struct BulkRun {
  BulkRun() : was(bulk_insert) { bulk_insert = 1; }
  ~BulkRun() { bulk_insert = was; }
  BulkRun(const BulkRun&) = delete;
  BulkRun& operator=(const BulkRun&) = delete;
  int16_t was;
};
inline constexpr int16_t& free_stale = buf_state.free_stale;
inline constexpr int16_t& resuming = buf_state.resuming;
inline constexpr char (&filename)[200] = buf_state.filename;
inline constexpr int16_t& text_crlf = buf_state.text_crlf;
// bufinit obtains at most this many slots (MAX_SLOTS; tests lower it to
// MIN_SLOTS so that blocks really swap).
extern int16_t buf_maxslots;

// The recovery point: disk_error throws this after its message; main catches
// it. (A value, not an error: the operation in progress is abandoned.)
struct DiskErrorJump {
  // NOLINTNEXTLINE(google-explicit-constructor): thrown as DiskErrorJump{value}
  DiskErrorJump(int v = -1) : value(v) { made++; }
  int value;
  // How many were thrown: a scope tells a disk error's unwinding from any
  // other exception's (the headless screen's end of a test).
  static inline int made = 0;
};
// The value when the text met the block limit ("Too many blocks."): the
// change so far can be taken out again, nothing on the disk failed.
constexpr int JUMP_BLOCKS = 2;

// Brings the buffer back to a remembered line when a disk error cuts the
// scope short: a walk left part-way would have the next write-back of the
// edit line land on another line. A failure on the way back has shown its
// own message; the first error goes on to the recovery point.
class LineOnDiskError {
 public:
  explicit LineOnDiskError(int32_t line)
      : line_(line), unwinding_(std::uncaught_exceptions()), jumps_(DiskErrorJump::made) {}
  LineOnDiskError(const LineOnDiskError&) = delete;
  LineOnDiskError& operator=(const LineOnDiskError&) = delete;
  ~LineOnDiskError();

 private:
  int32_t line_;
  int unwinding_;
  int jumps_;
};

// --- navigation ---
void buf_clr();
void bufgo(int32_t n);
void bufdn();
void bufup();
void buf_gofw();
void buf_gobk();
// The current line's full length (0 past the last line). Copies at most
// size - 1 of its characters into buf and a newline after them, so buf must
// hold size bytes; a longer line is cut there, and only the first
// min(length, size - 1) bytes of buf are the line's. A size of 0 stores
// nothing. Every caller passes a buffer of at least size bytes; those that
// must not cut a line pass MAX_STORED + 1.
int16_t bufgetln(char* buf, int16_t size);

// bufgetln, then bufdn: the next line of a walk that reads the lines in turn;
// the same copy contract.
int16_t bufgetln_next(char* buf, int16_t size);

// --- insertion and replacement ---
void bufins(const char* text, int16_t n);
// bufins, then bufdn: the next line of a run of lines put in one after
// another before the same line.
void bufins_next(const char* text, int16_t n);
// 1: a line step of bufins_next or bufgetln_next that would do just what
// the one before it did (its block only, no other slot, no trace line) is
// made without the calls, every count of their trace passes added as the
// calls would have added it (buffer/bulk.cpp, the one place that knows).
// Tests turn it off to compare.
extern int16_t fast_lines;
void bufrepl(const char* text, int16_t n);
// bufrepl, for a walk that replaces lines one after another: a line whose
// replace would do just what the one before it did (its block only, no
// other slot, no trace line) is replaced without the calls, as fast_lines
// says of the steps above.
void bufrepl_walk(const char* text, int16_t n);
slot* split_block();
slot* new_block();
void free_block(slot* s);
void combine();
void combine1(int16_t b1, int16_t b2);

// --- deletion ---
void bufdel();
void bufdeln(int32_t n);
void buf_d(int32_t n);
void del_bl(int32_t c);
void del_tail(int32_t k, int32_t m);
void del_mid(int32_t n);
// Stores the blocks linked from `from`, up to `stop` or the end, with no
// lines, as free blocks are stored (the current block stays most recent).
void empty_blocks(int16_t from, int16_t stop);

// --- moving lines ---
// The n lines from line `from` put after line `to` (0: before line 1) by
// relinking the blocks that hold them: no copy, and at most three new
// blocks for the cuts, however many lines move ("Too many blocks." through
// the recovery point when not even those are free, the text as it was).
// Lines that would stay where they are are left alone. The position is
// somewhere valid afterwards: the caller goes where it wants.
void bufmove(int32_t from, int32_t n, int32_t to);

// --- slots and the work file ---
slot* swap_in(int16_t d);
slot* swap_new(int16_t d);
slot* swap_out();
void do_lru(slot* s);
// After write_file's walk: line 1 becomes current, unless block 0 could come
// in only by a write the disk refuses; then the position stays as it was.
void swap_home();
// Ranks the slots in their order (slot i is rank i), as at a fresh start.
void lru_reset();
void put_slot(slot* s);
void put_block(const uint8_t* image, int16_t d);
void swap_sync(int16_t from, int16_t to);
void swap_all();
int16_t data_open();
[[noreturn]] void disk_error(const char* message);
[[noreturn]] void disk_full();       // "Disk or directory full?"
[[noreturn]] void disk_not_ready();  // "Drive not ready?"
[[noreturn]] void disk_bad_seek();   // "Bad Seek"

// --- the work file as outside input ---
// Whether record d could have been written by a run whose blocks are
// 0..last: a sound line table, and links within range and not to itself.
bool record_sound(const uint8_t* b, int16_t d, int16_t last);
// Whether the work file open under fd holds the text these counts describe
// (t the last block, md the highest block number, ml the lines, fr the head
// of the free list): every record 0..md present, the chain from block 0
// linked both ways to t without a loop, every block of it sound and holding
// lines (block 0 may be empty), ml lines in all, and the free list of sound
// blocks apart from the chain, without a loop. 1 when it does, 0 when not, -1 when a
// read failed. Reads the file once, in order, and changes no buffer state.
int chain_sound(int16_t fd, int t, int md, int ml, int fr);

// --- lifecycle ---
void bufinit();
void bufnew();
void bufsaved();
// Whether the named file is still the one the text was loaded from or
// saved to. bufseen: the file as it is now is the text's own (load, save).
// bufunseen: the name was given without a file read or written (name, a
// resume). bufchanged: 1 when the file's identity, size or modification
// time differ from what bufseen recorded, or a recovery found it newer.
void bufseen();
void bufunseen();
int bufchanged();
// Returns 1 when the buffer was suspended, 0 when it was refused with a
// message (counts that the resume header cannot hold); the text is unchanged then.
int bufsusp();
void bufend();

// --- crash recovery ---
// Bumped by every change to a block: whether anything changed since the
// last moment kept is then one comparison.
extern uint32_t buf_gen;
inline constexpr int16_t& buf_recovered = buf_state.buf_recovered;
// 0 turns crash recovery off (tests that count the work file's calls).
extern int16_t rcv_enabled;
// Keeps the text as it stands now for a crash, with the edit line's text
// for line edline when it differs from the buffer's (edtext null when not).
// Nothing is written when nothing changed. 1 when kept, 0 when nothing had
// to be, -1 when the disk refused (the last moment kept stays in force).
int bufcheckpoint(const char* edtext, int16_t edlen, int32_t edline);
// Called before record d of the work file is overwritten.
void rcv_protect(int16_t d);
// Brings back a crashed editor's text (bufinit): 1 when it did, 0 when
// there was none, -1 when its files can't give it back.
int rcv_recover();
// The text kept for a crash is no longer wanted (a new text, quit, exit).
void rcv_void();
// The named file after a recovery: newer (1) than the moment brought back,
// or not (0).
void buf_seen_recovered(int newer);

// --- text files ---
void read_file(const char* name);
// The text takes the file's place only once written whole and on the disk;
// fresh: never over a file, also one that appears while it is written
// ("File exists.").
void write_file(const char* name, int fresh = 0);
// The loader's and writer's state (in buf_state) and steps.
inline constexpr uint8_t (&iobuf)[BLOCK_SIZE] = buf_state.iobuf;
inline constexpr int16_t& text_fd = buf_state.text_fd;
inline constexpr int16_t& rd_slot = buf_state.rd_slot;
inline constexpr slot*& rd_ptr = buf_state.rd_ptr;
inline constexpr int16_t& rd_pos = buf_state.rd_pos;
inline constexpr int16_t& rd_used = buf_state.rd_used;
inline constexpr int16_t& rd_avail = buf_state.rd_avail;
inline constexpr int16_t& wr_count = buf_state.wr_count;
int16_t read1();
void read2();
void put_buf(int16_t avail);
void write1(int c);
void wr_flush();

// --- checks and dumps ---
[[noreturn]] void cant_happen(const char* tag);
void check_block(const char* tag);
void buftrace();
void trace_globals();
void trace_slots();
void trace_block(slot* s);
void dump_globals();
void dump_slots();
void dump_block(slot* s);
void lru_list();
void buf_dump();

// The display, as far as the data layer shows anything: set by
// install_hooks, so that the buffer knows no screen. An unset member does
// nothing (and then the fill is never held).
struct BufferDisplay {
  // Holds the window's pending fill (0) while the buffer may not be read,
  // or lets it go on (1); returns the state it replaces.
  int16_t (*hold_fill)(int16_t on);
  // The internal-error message on the status row, without a key wait.
  void (*message)(const char* first, const char* second);
  // The dump command: before the dumps (the console from the bottom row),
  // once they are shown (the status row over them), after the key (the
  // status row and the window back at the current line).
  void (*dump_start)();
  void (*dump_shown)();
  void (*dump_done)();
};
extern BufferDisplay buf_display;

// The work file's block numbers are 16-bit: at most MAX_BLOCKS blocks,
// about 32 MB of text. Line numbers are 32-bit; the line count is bounded
// by what those blocks can hold (an empty line takes two bytes).
constexpr int MAX_BLOCKS = 32767;
constexpr int32_t MAX_LINES = MAX_BLOCKS * (TEXT_AREA / 2);
// The line count the buffer accepts: MAX_LINES (tests lower it to meet
// the limit with small texts).
extern int32_t buf_maxlines;
// The blocks the work file may hold: MAX_BLOCKS (tests lower it to meet
// the limit with small texts).
extern int16_t buf_maxblocks;
// Whether the named file of this many bytes fits in buf_maxblocks blocks
// and buf_maxlines lines, found before anything changes: 0 when it does
// not, after "File too large: ..." (or "File too large." for the lines)
// with error; 1 when it does. A file that might pack badly is read once
// to see how its lines fall; one that cannot be read counts as fitting
// (the load meets the trouble itself, and a limit met part-way still
// leaves an empty buffer, nothing half loaded), and so does any file while
// the buffer is empty and has no name, which such a load leaves as it is.
int buf_file_fits(const char* name, long long bytes);
// What a load of the file would make: its blocks and lines (-1 when it
// could not be read), over 1 when the lines pass buf_maxlines, 2 when the
// blocks pass buf_maxblocks (the counts then stop there).
struct BufFilePacking {
  int blocks;
  int32_t lines;
  int over;
};
BufFilePacking buf_file_packing(const char* name);
// The message of a file too large: its size and the limit, in MB.
const char* too_large(long long bytes);
// Whether n more lines fit under buf_maxlines. When they don't, shows
// "Too many lines." with error and returns 0: callers check before they
// change anything, so a refused edit loses no text. bufins itself refuses a
// line beyond the limit the same way and then leaves through the recovery
// point, as a last guard.
int bufroom(int n);

}  // namespace quen
