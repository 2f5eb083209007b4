// The system layer: everything the editor asks of the machine. Keys and
// their translation, messages and numbers read, memory, files (handles with
// a read ahead and the last run kept, new files that replace a name only
// when whole, text streams, names), the recovery file's durable calls, the
// locale's characters, the shell, the one way out, and the tests' fault seam.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quen {

// --- state ---
// What a run of the program changes here, as a new run finds it; its parts
// keep their names below as references, which cost nothing over plain
// globals. The hooks the driver and install_hooks set stay outside, as do
// the fault seam's counts and limits (sys_fault_reset, sys_fail_raw), and
// what goes with an open handle or stream: its position, the read ahead and
// the kept run (compared with the handle they were read from), a new file
// waiting to take its name, the recovery file's lock, the streams' buffers.
struct SysState {
  char sys_char[5] = {};
  int16_t sys_charlen = 0;
  int16_t sys_idle_armed = 0;
  int16_t sys_keep_due = 0;
  int16_t sys_hung = 0;
  // When the first key of the main loop's wait came that no keep has seen
  // since; -1: none. Keys typed on without a pause of SYS_IDLE_MS are kept
  // once SYS_IDLE_MS has passed from it.
  long unkept_since = -1;
  int16_t sys_utf8 = 0;
  const char* sys_exit_note = "";
};
extern SysState sys_state;
// The state as a new run finds it; the read ahead and the kept run no
// longer hold (a new run's handles may reuse the numbers).
void system_reset();

// --- keyboard ---
int16_t syspoll();  // the waiting key value (removed), or -1; never waits
int16_t syscin();   // waits for a key; its command code (0..127, 200, 201, SYS_CHAR)
// The command codes that the main loop acts on: the control keys' own codes
// (a key's character code with its top bit cleared), the codes the edit-mode
// letters become (129..137), and the two of Home and End. Every other code
// is a character or nothing.
enum CommandCode : int16_t {
  CC_REPEAT = 1,          // Ctrl-A: the last code again
  CC_WORD_LEFT = 2,       // Ctrl-B
  CC_COMMAND = 3,         // Ctrl-C: the command line
  CC_DOWN = 4,            // Ctrl-D, Down
  CC_EDIT_MODE = 5,       // Ctrl-E
  CC_WORD_RIGHT = 6,      // Ctrl-F
  CC_JOIN = 7,            // Ctrl-G
  CC_DELETE_LEFT = 8,     // Ctrl-H, Backspace
  CC_OPEN_ABOVE = 10,     // Ctrl-J, Ins
  CC_LEFT = 12,           // Ctrl-L, Left
  CC_OPEN_BELOW = 13,     // Ctrl-M, Enter
  CC_INSERT_MODE = 14,    // Ctrl-N
  CC_WALK_DOWN = 15,      // Ctrl-O, edit letter d
  CC_PAGE_DOWN = 16,      // Ctrl-P, PgDn, edit letter p
  CC_PAGE_UP = 17,        // Ctrl-Q, PgUp, edit letter q
  CC_RIGHT = 18,          // Ctrl-R, Right, edit blank
  CC_SPLIT = 19,          // Ctrl-S
  CC_OVERTYPE_MODE = 20,  // Ctrl-T
  CC_UP = 21,             // Ctrl-U, Up
  CC_VERBATIM = 22,       // Ctrl-V
  CC_WALK_UP = 23,        // Ctrl-W, edit letter u
  CC_ABANDON = 24,        // Ctrl-X: the line's changes undone
  CC_ZAP = 26,            // Ctrl-Z: the line deleted
  CC_ESCAPE_MODE = 27,    // Esc
  CC_DELETE_HERE = 127,   // Del
  CC_LINE_BEGIN = 129,    // edit letter b
  CC_LINE_END = 130,      // edit letter e
  CC_MIDDLE_ROW = 133,    // edit letter m
  CC_KILL = 134,          // edit letter k
  CC_SEARCH_CHAR = 135,   // edit letter s
  CC_GOTO = 136,          // edit letter g
  CC_EXCHANGE = 137,      // edit letter x
  CC_TOP_ROW = 200,       // Home, edit letter h
  CC_BOTTOM_ROW = 201,    // End, edit letter z
};
// The code of a character beyond ASCII (in a UTF-8 locale only), whose
// bytes are in sys_char; syspoll gives such a key as SYS_CHARKEY. Elsewhere
// a key of 128 or more means nothing: syscin passes over it.
constexpr int16_t SYS_CHAR = 202;
constexpr int16_t SYS_CHARKEY = static_cast<int16_t>(0xFF00);
inline constexpr char (&sys_char)[5] = sys_state.sys_char;  // the UTF-8 sequence, 0-terminated
inline constexpr int16_t& sys_charlen = sys_state.sys_charlen;
// What syscin does when the key wait reports that the terminal has gone away
// or a hang-up/termination signal arrived; installed by the driver. It does
// not return. Until one is installed, syscin ends the program with status 1.
extern void (*sys_hangup_hook)();
// What syscin does once the user has been idle for SYS_IDLE_MS while
// sys_idle_armed is set (the main loop's key wait): keeping the text for a
// crash. Installed by the driver.
extern void (*sys_idle_hook)();
// Draws pending window rows (the editor's edfill) while syscin waits; set
// by install_hooks, as the window lives above this layer.
extern void (*sys_fill_hook)(int32_t line, int16_t row, int16_t count);
// Lays the screen out again for its new size (the editor's edresize); set by
// install_hooks. sysresize runs it when the platform reports a resize:
// syscin before it waits, and whoever waits without syscin.
extern void (*sys_resize_hook)();
void sysresize();
inline constexpr int16_t& sys_idle_armed = sys_state.sys_idle_armed;
constexpr int SYS_IDLE_MS = 2000;
// Set when a command has ended: syscin then runs sys_idle_hook once the
// screen is drawn and shown (before the next key is acted on in any case),
// so that the user sees the result without waiting for the disk's flushes.
inline constexpr int16_t& sys_keep_due = sys_state.sys_keep_due;
// Set when the terminal went away while a wait inside an operation (a
// question, the command line) was reading a key: each such wait is then
// answered with a key that means no, and the main loop's wait calls
// sys_hangup_hook.
inline constexpr int16_t& sys_hung = sys_state.sys_hung;

// --- messages and numbers ---
void error(const char* message);
int number(const char* text, int32_t* result);

// --- memory ---
void* sysalloc(int size);
void sysmove(const void* src, void* dst, int count);

// --- files by handle ---
// How syscreat and sysfcreat make their file. SYS_PRIVATE: user-only (0600),
// never through a symbolic link planted under the name; the work file and
// the move/copy temporary file use it. SYS_REPLACE and SYS_FRESH: a new file
// that takes the name's place only at syscommit (sysfcommit), whole and
// flushed to the disk, with the replaced file's permission bits (and owner
// where the system allows); a handle closed before that leaves the name as
// it was and no temporary file. SYS_FRESH never replaces a file: one that
// appeared meanwhile makes the commit fail with -2.
constexpr int SYS_PLAIN = 0, SYS_PRIVATE = 1, SYS_REPLACE = 2, SYS_FRESH = 3;
// Only plain files open; a FIFO or a device counts as a failed open.
int16_t syscreat(const char* name, int priv = SYS_PLAIN);
int16_t sysopen(const char* name, int priv = 0);
int sysread(int16_t fd, void* buf);  // 1024 bytes; short: count and a 26 after them
int syswrite(int16_t fd, const void* buf, int count);
int syswrblk(int16_t fd, const void* buf, int count);  // 1 when all went out, else -1
int sysseek(int16_t fd, int16_t block);
void sysclose(int16_t fd);
// Puts a file made with SYS_REPLACE or SYS_FRESH in its name's place; 0, -1
// when it failed (the name as it was before), -2 when a SYS_FRESH name was
// taken meanwhile. The handle stays open for sysclose. 0 for other handles.
int syscommit(int16_t fd);
// Reads count records from record `block` on into buf without moving the
// handle or touching what sysread reads ahead: the bytes read (fewer at the
// end of the file), or -1. Untraced: the resume's check reads with it.
int sysreadat(int16_t fd, int16_t block, void* buf, int count);
// A record the file already holds needs no write. sys_file_holds: 1 when
// what the handle has read ahead (or kept) holds the 1024 bytes of buf as
// record `block`. sys_count_held_write: the seek and the write of such a
// record as the fault seam and the trace's pass counts see sysseek and
// syswrite, with no system call; count, -1 when the seek failed, -2 when the
// write did (only while the two trace points would only count their
// passes). sys_keep_written_run: the count bytes just written from record
// `block` on are what the file holds there.
int sys_file_holds(int16_t fd, int16_t block, const void* buf);
int sys_count_held_write(int16_t fd, int16_t block, int count);
void sys_keep_written_run(int16_t fd, int16_t block, const void* buf, int count);
// A buffer of 64 KiB to put a run together in before its write: kept by
// sys_keep_written_run without a copy. Valid until the next one, which
// hands out another.
void* sys_run_buffer();

// --- text streams ---
using sysstream = FILE*;
sysstream sysfopen(const char* name);
sysstream sysfcreat(const char* name, int priv = SYS_PLAIN);
// Creates or empties a plain file for writing (the trace file), never through
// a symbolic link: a link, a FIFO, a device, a directory or a file with other
// hard links under the name counts as a failed creation, and nothing is
// written to it or waited for. Traced as sysfcreat.
sysstream sysfcreatplain(const char* name);
int sysgetc(sysstream s);
int sysputc(int c, sysstream s);
// The n bytes at buf, as n calls of sysputc would write them, in one call
// (one call of the fault seam's write kind); 0, or EOF when a byte was not
// taken.
int sysfwrite(const void* buf, int n, sysstream s);
// A last line without a line end is delivered; the call after it gives -1.
int sysfgets(sysstream s, char* buf, int size);
// After a -1 from sysgetc or sysfgets: 1 when a read failed, 0 at the end.
int sysferror(sysstream s);
// Flushes the stream and, for one made with SYS_REPLACE or SYS_FRESH, puts
// its file in place as syscommit does; -3 when a write to it failed (a full
// disk, a file size limit), -1 or -2 as syscommit has them.
int sysfcommit(sysstream s);
// 0, or EOF when what the stream still held could not be written.
int sysfclose(sysstream s);

// --- names and existence ---
void syscopfn(const char* arg, char* dst);
int sysexists(const char* name);
int sysunlink(const char* name);
int sysrename(const char* from, const char* to);
// 1 when the name reaches the file open under the handle.
int syssamefd(const char* name, int16_t fd);
// 1 when the two names reach one file: the same file when both exist,
// otherwise the same last part of the name in the same directory.
int syssamefile(const char* a, const char* b);
// What tells a file from the one seen before: its identity, size and
// modification time (in nanoseconds). sysfileid: 1 with them when the name
// reaches a file, 0 when it reaches none.
struct SysFileId {
  long long dev = 0, ino = 0, size = -1, mtime_ns = 0;
  bool operator==(const SysFileId&) const = default;
};
int sysfileid(const char* name, SysFileId* id);
// 1 when the name reaches something that is not a plain file: a FIFO, a
// socket, a device or a directory, which no command writes.
int sysspecial(const char* name);

// --- crash safety (untraced: the recovery file's own calls) ---
// One editor to a directory: 1 when this process holds the directory's
// lock (or the file system keeps none), 0 when another live editor does.
int syslockdir();
// Open (creating it when asked) or create anew a private plain file, never
// through a link; -1 on failure.
int16_t sysrawopen(const char* name, int create);
int16_t sysrawcreat(const char* name);
// Reads or writes n bytes at an offset without moving the handle; the
// bytes read (short at the end), n written, or -1.
int sysrdat(int16_t fd, void* buf, int n, long offset);
int syswrat(int16_t fd, const void* buf, int n, long offset);
int syssync(int16_t fd);  // the file's bytes on the disk: 0, or -1
long syssize(int16_t fd);
int systrunc(int16_t fd, long size);
// Renames over the target and makes the new name itself durable.
int sysreplace(const char* from, const char* to);
void sysrawclose(int16_t fd);
int sysreadable(const char* name);  // opens for reading; untraced
// Opens a plain file for reading, through links as a load does; -1 on
// failure. Untraced: a load's look at a file's lines before it reads it.
int16_t sysrawopenread(const char* name);
int sysnamed(const char* name);  // anything has the name; untraced
int sysrawunlink(const char* name);
// Test seam: from the nth of these calls on (1 = the next), every one fails; 0: none.
void sys_fail_raw(long n);

// --- characters ---
// 1 when the user's locale (LC_CTYPE) is UTF-8: text keeps every byte and a
// character is a UTF-8 sequence of one key and one or two cells; 0: the
// 7-bit rules (top bits cleared, a key of 128 or more means nothing).
// sysreadlocale sets it from setlocale(LC_CTYPE, "") and the codeset; tests
// set it directly (0 unless they do).
inline constexpr int16_t& sys_utf8 = sys_state.sys_utf8;
void sysreadlocale();

// --- start-up and the shell ---
void sysinit();
void sysshell(const char* text);
// The console past the screen: text written to it (the dump command), and
// the terminal handed back to it, cleared (before the shell escape).
void sysputs(const char* text);
void sysconsole();

// --- the one way out ---
// Closes the trace file, restores the terminal and ends with the status.
[[noreturn]] void sysexit(int status);
// Said on stderr ("quen: ...") once the terminal is restored, when set: what
// the user must do after a fatal message. Empty: nothing.
inline constexpr const char*& sys_exit_note = sys_state.sys_exit_note;

// --- test seam: make the Nth call of a kind fail, or every one from it ---
// read: sysread, sysreadat, sysgetc, sysfgets (one call each, whatever it
// reads); write: syswrite, syswrblk, sysputc, sysfwrite, and the extension
// of a file a commit copies into; seek: sysseek; open: sysopen (and so
// sysexists), sysfopen; create: syscreat, sysfcreat, sysfcreatplain, and the
// rename, link or copy by which a commit puts a new file in place; alloc:
// sysalloc; sync: the flush to the disk of syscommit and sysfcommit.
enum class SysOp { read, write, seek, open, create, alloc, sync };
// The nth call (1 = the next one) of that kind from now on fails as the
// operating system would report it (-1, null, nothing written or read);
// 0 turns the fault off.
void sys_fail_nth(SysOp op, long n);
// A fault that stays: the nth call of that kind from now on and every later
// one fail, as a disk that has gone away would; 0 turns it off. It works
// beside sys_fail_nth's fault of the same kind.
void sys_fail_from(SysOp op, long n);
// Calls of that kind made since the last sys_fault_reset().
long sys_calls(SysOp op);
// Counts and faults of every kind back to none.
void sys_fault_reset();
// For fuzzing, where nothing must outlast a power cut: the flushes to the
// disk of the commits are skipped (they still count as calls of sync).
void sys_sync_skip(int on);
// For tests that change a file behind this layer's back (a damaged record):
// the bytes read ahead are forgotten, as the system's own cache would see
// the change. The layer's own writes keep the read ahead up to date.
void sys_forget_reads();

}  // namespace quen
