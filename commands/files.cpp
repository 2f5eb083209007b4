// The file commands: load, name, save, resave, clear, inject and extract,
// with append and xtrct, which move and copy reuse for their temporary file.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

// The work file holds the text's blocks and is removed and created again
// whenever the buffer starts one; the temporary file carries a block of
// move and copy. Writing either, or reading one while the buffer may recreate
// it, loses text: refused, whatever name or link reaches them.
bool editor_file(const char* file) {
  if ((data_fd == -1 || syssamefd(file, data_fd) == 0) && syssamefile(file, WORK_FILE) == 0 &&
      syssamefile(file, TEMP_FILE) == 0)
    return false;
  cmderr("File is the editor's work file.");
  return true;
}

// Whether a line comes back from the file as it went: no CR or LF, and no
// byte above 127 unless the text keeps 8 bits. A ^Z comes back: a line
// end always follows it in the file. Sixteen bytes at a time where the
// compiler has vector instructions, without an early way out.
typedef int8_t Bytes16 __attribute__((vector_size(16)));
bool carried_back(const char* text, int len) {
  Bytes16 hit = {};
  // Bytes above 127 are the negative ones; none is below -128.
  const int8_t high = sys_utf8 ? -128 : 0;
  int i = 0;
  for (; i + 16 <= len; i += 16) {
    Bytes16 v;
    std::memcpy(&v, text + i, 16);
    hit |= (v == 10) | (v == 13) | (v < high);
  }
  uint64_t any[2];
  std::memcpy(any, &hit, 16);
  unsigned odd = (any[0] | any[1]) != 0 ? 1 : 0;
  const unsigned top = sys_utf8 ? 0 : 7;
  for (; i < len; i++) {
    const auto c = static_cast<unsigned char>(text[i]);
    odd |= static_cast<unsigned>(c == 10) | static_cast<unsigned>(c == 13) |
           (top != 0 ? c >> top : 0U);
  }
  return odd == 0;
}

// A FIFO, socket or device under the name of a file to write: refused at
// once, as a FIFO's open would wait for a reader for good.
bool special_file(const char* file) {
  if (sysspecial(file) == 0) return false;
  cmderr("Can not write file.");
  return true;
}

}  // namespace

void goback(int32_t n) {
  if (TRACEPB("goback")) {
    wd_args(n);
  }
  {
    // Cut short, the walk has left the buffer part-way: once more, so that
    // the error reaches the recovery point with the edit line's line current.
    const LineOnDiskError again(n);
    bufgo(n);
  }
  wd_exits("goback");
}

int16_t name1(const char* line, char* dst) {
  if (TRACEPB("name1")) {
    wd_args(line, wd_addr(dst));
  }
  syscopfn(skipword(line), dst);
  return static_cast<int16_t>(wd_rint("name1", 0));
}

int16_t load(const char* line) {
  if (TRACEPB("load")) {
    wd_args(line);
  }
  char arg[200];
  name1(line, arg);
  if (arg[0] == '\0') {
    cmderr("No file argument.");
    return static_cast<int16_t>(wd_rint("load", 0));
  }
  if (editor_file(arg)) return static_cast<int16_t>(wd_rint("load", 0));
  if (!confirm()) return static_cast<int16_t>(wd_rint("load", 0));
  if (!sysexists(arg)) {
    cmderr("File not found.");
    return static_cast<int16_t>(wd_rint("load", 0));
  }
  // Refused before anything changes: the text and its name stay.
  if (SysFileId id; sysfileid(arg, &id) != 0 && !buf_file_fits(arg, id.size))
    return static_cast<int16_t>(wd_rint("load", 0));
  setprompt("-- loading --");
  syscopfn(arg, filename);
  namechg();
  statupd();
  try {
    bufnew();
    read_file(arg);
  } catch (const DiskErrorJump&) {
    // The buffer is empty now: a name left behind would let resave write
    // that emptiness over the user's file.
    filename[0] = '\0';
    namechg();
    throw;
  }
  bufsaved();
  bufseen();
  bufgo(1);
  edclr();
  edgo(1, 0);
  s_active = 0;
  return static_cast<int16_t>(wd_rint("load", 1));
}

void name(const char* line) {
  if (TRACEPB("name")) {
    wd_args(line);
  }
  name1(line, filename);
  // The text has not been read from nor written to the file of this name.
  bufunseen();
  wd_exits("name");
}

namespace {

// The body save and resave share: write the whole buffer to the named
// file, which must not exist (save) or must exist (resave). Returns 1 when
// written. The current line is kept, also through a disk error.
int16_t write_named(bool must_exist, const char* prompt) {
  const int32_t cur = b_line;
  if (filename[0] == '\0') {
    cmderr("File not named.");
    return 0;
  }
  if (editor_file(filename)) return 0;
  if (special_file(filename)) return 0;
  if (!must_exist && sysexists(filename)) {
    cmderr("File exists. (resave replaces it)");
    return 0;
  }
  if (must_exist && !sysexists(filename)) {
    cmderr("File not found.");
    return 0;
  }
  // Someone else's change to the file since the text last saw it is not
  // overwritten without asking.
  if (bufchanged() != 0 && !ask("File changed on disk.  Overwrite ?  ")) return 0;
  setprompt(prompt);
  {
    // The walk leaves the buffer at line 1; the edit line still holds cur.
    const LineOnDiskError back(cur);
    write_file(filename, must_exist ? 0 : 1);
  }
  bufsaved();
  bufseen();
  goback(cur);
  char word[300];
  std::snprintf(word, sizeof word, "Wrote %s to %s.", counted(maxline, "line"), filename);
  setnotice(word);
  return 1;
}

}  // namespace

int16_t save() {
  TICKB("save");
  return static_cast<int16_t>(wd_rint("save", write_named(false, "-- saving --")));
}

int16_t resave() {
  TICKB("resave");
  return static_cast<int16_t>(wd_rint("resave", write_named(true, "-- resaving --")));
}

int16_t write_as(const char* line, int16_t (*write)()) {
  if (*skipword(line) == '\0') return write();
  char old[sizeof filename];
  std::memcpy(old, filename, sizeof old);
  name1(line, filename);
  int16_t done = 0;
  try {
    done = write();
  } catch (const DiskErrorJump&) {
    std::memcpy(filename, old, sizeof old);
    namechg();
    throw;
  }
  // Refused or not written: the text keeps the name it had.
  if (done == 0) std::memcpy(filename, old, sizeof old);
  namechg();
  return done;
}

void clear1() {
  TICKB("clear1");
  if (confirm()) {
    filename[0] = '\0';
    vclear();
    bufnew();
    // The old window is gone with the screen: the next edgo redraws whole.
    edclr();
    edgetln();
    vgoto(0, 1);
    edfill(1, 1, 2);
    statall();
  }
  wd_exits("clear1");
}

void inject(const char* line) {
  if (TRACEPB("inject")) {
    wd_args(line);
  }
  const WdExits exits("inject");
  char arg[200];
  name1(line, arg);
  if (arg[0] == '\0') {
    cmderr("usage: inject <filename> line");
    return;
  }
  if (editor_file(arg)) return;
  // Parsed from the file argument on, so the file name is the word skipped;
  // after "Bad argument." the default stands.
  int32_t n, ignored;
  (void)get3args(skipword(line), &n, b_line, &ignored, 0, &ignored, 0);
  const int32_t cur = b_line;
  {
    // The edit line still holds the line the command started on.
    const LineOnDiskError back(cur);
    const int32_t count = append(arg, n, "-- injecting --");
    if (count == A_READ_FAILED) cmderr("Can not read file.");
    bufgo(n);
    if (count >= 0) {
      char word[80];
      std::snprintf(word, sizeof word, "Injected %s.", counted(count, "line"));
      setnotice(word);
    }
  }
  edclr();
  edgo(n, 0);
}

void extract(const char* line) {
  if (TRACEPB("extract")) {
    wd_args(line);
  }
  const WdExits exits("extract");
  char arg[200];
  name1(line, arg);
  if (arg[0] == '\0') {
    cmderr("usage: extract <filename> first last");
    return;
  }
  if (editor_file(arg) || special_file(arg)) return;
  int32_t first, last, ignored;
  (void)get3args(skipword(line), &first, b_line, &last, -1, &ignored, 0);
  if (last == -1) last = first;
  const Extracted x = xtrct(arg, first, last, "-- extracting --", SYS_REPLACE);
  // The file does not hold the lines (a full disk, a file size limit):
  // saying nothing would pass it off as written.
  if (x.status == 0) cmderr("Disk or directory full?");
  if (x.status == 3) cmderr("Can not write file.");
  if (x.status == 1 || x.status == 2) {
    char word[300];
    std::snprintf(word, sizeof word, "Extracted %s to %s.", counted(x.lines, "line"), arg);
    setnotice(word);
  }
}

int32_t append(const char* file, int32_t n, const char* prompt, int maxlen) {
  if (TRACEPB("append")) {
    wd_args(file, n, prompt);
  }
  if (maxlen < 1) maxlen = 1;
  if (maxlen > MAX_STORED) maxlen = MAX_STORED;
  sysstream s = sysfopen(file);
  if (s == nullptr) {
    cmderr("File not found.");
    wd_exits("append");
    return -1;
  }
  int32_t count = 0;
  // The lines fill new blocks one after another: they may go out in runs.
  const BulkRun bulk;
  int32_t at_line = b_line;
  try {
    setprompt(prompt);
    bufgo(n);
    if (n != 0) bufdn();
    const int32_t at = b_line;
    at_line = at;
    char text[MAX_STORED + 2];
    for (;;) {
      int len = sysfgets(s, text, maxlen + 2);
      if (len < 0) {
        if (sysferror(s) != 0) {
          // Not the end of the file: the lines so far are only a part of
          // it, and go out again so that the text stays as it was.
          bufgo(at);
          bufdeln(count);
          count = A_READ_FAILED;
        }
        break;
      }
      // Checked before anything is inserted, so the text stays whole.
      if (!bufroom(1)) break;
      if (len > maxlen) {
        cmderr("line truncated.");
        len = maxlen;
      }
      bufins_next(text, static_cast<int16_t>(len));
      count++;
    }
  } catch (const DiskErrorJump& jump) {
    sysfclose(s);
    // At the block limit the lines so far go out again: the text stays as
    // it was. (Deleting takes no new block.)
    if (jump.value == JUMP_BLOCKS && count > 0) {
      bufgo(at_line);
      bufdeln(count);
    }
    throw;
  }
  sysfclose(s);
  wd_exits("append");
  return count;
}

Extracted xtrct(const char* file, int32_t first, int32_t last, const char* prompt, int priv) {
  if (TRACEPB("xtrct")) {
    wd_args(file, first, last, prompt);
  }
  setprompt(prompt);
  sysstream s = sysfcreat(file, priv);
  if (s == nullptr) {
    cmderr("Can not open temporary file.");
    wd_exits("xtrct");
    return {-1, 0};
  }
  // Line 0 is not a line: counting from it would take one line too many.
  if (first < 1) first = 1;
  // The edit line still holds this line: every way out comes back to it.
  const int32_t cur = b_line;
  int16_t exact = 1;  // 0: a write failed; 2: a line the file can not carry back
  // The lines end as the text's do; the temporary file of move and copy is
  // the editor's own and keeps CR LF.
  const bool crlf = priv == SYS_PRIVATE || text_crlf != 0;
  int32_t lines = 0;
  {
    // A disk error closes the file, then brings the buffer back to cur.
    const LineOnDiskError back(cur);
    try {
      bufgo(first);
      auto count = static_cast<int32_t>(last - first + 1);
      // Room for the line end after the longest line: a line goes out in one
      // write, its bytes as they would go one by one.
      char text[MAX_STORED + 3];
      // A first line beyond the end writes nothing, not an empty line.
      while (count != 0 && b_line <= maxline) {
        const int16_t len = bufgetln_next(text, MAX_STORED + 1);
        if (exact == 1 && !carried_back(text, len)) exact = 2;
        int end = len;
        if (crlf) text[end++] = 13;
        text[end++] = 10;
        if (sysfwrite(text, end, s) == EOF) exact = 0;
        lines++;
        if (b_line > maxline) break;
        count--;
      }
    } catch (const DiskErrorJump&) {
      sysfclose(s);
      throw;
    }
  }
  // The last of the lines leaves the stream's buffer only now; a file that
  // did not get every line is not put in place.
  const int committed = exact == 0 ? 0 : sysfcommit(s);
  if (committed == -3)
    exact = 0;
  else if (committed != 0)
    exact = 3;
  if (sysfclose(s) != 0 && exact != 0) exact = 3;
  goback(cur);
  wd_exits("xtrct");
  return {exact, lines};
}

}  // namespace quen
