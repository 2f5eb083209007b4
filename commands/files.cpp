// The file commands: load, name, save, resave, clear, inject and extract,
// with append and xtrct, which move and copy reuse for their temporary file.
#include <cstdint>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"
#include "trace/trace.h"

namespace quen {

int16_t x_status = 1;
int16_t a_count = 0;

namespace {

// The text after the command word and its blanks: where the file argument starts.
const char* argstart(const char* line) {
  while (*line != '\0' && *line != ' ') line++;
  while (*line == ' ') line++;
  return line;
}

}  // namespace

int16_t name1(const char* line, char* dst) {
  if (TRACEPB("name1")) {
    wd_plpar();
    wd_puts(line);
    wd_pcomma();
    wd_pptr(dst);
    wd_prpar();
  }
  syscopfn(argstart(line), dst);
  return static_cast<int16_t>(wd_rint("name1", 0));
}

int16_t load(const char* line) {
  if (TRACEPB("load")) {
    wd_plpar();
    wd_puts(line);
    wd_prpar();
  }
  char arg[200];
  name1(line, arg);
  if (arg[0] == '\0') {
    cmderr("No file argument.");
    return static_cast<int16_t>(wd_rint("load", 0));
  }
  if (!confirm()) return static_cast<int16_t>(wd_rint("load", 0));
  if (!sysexists(arg)) {
    cmderr("File not found.");
    return static_cast<int16_t>(wd_rint("load", 0));
  }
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
  bufgo(1);
  edclr();
  edgo(1, 0);
  s_active = 0;
  return static_cast<int16_t>(wd_rint("load", 1));
}

void name(const char* line) {
  if (TRACEPB("name")) {
    wd_plpar();
    wd_puts(line);
    wd_prpar();
  }
  name1(line, filename);
  wd_exits("name");
}

int16_t save() {
  TICKB("save");
  const int16_t cur = b_line;
  if (filename[0] == '\0') {
    cmderr("File not named.");
    return static_cast<int16_t>(wd_rint("save", 0));
  }
  if (sysexists(filename)) {
    cmderr("File exists.");
    return static_cast<int16_t>(wd_rint("save", 0));
  }
  setprompt("-- saving --");
  write_file(filename);
  bufsaved();
  bufgo(cur);
  return static_cast<int16_t>(wd_rint("save", 1));
}

int16_t resave() {
  TICKB("resave");
  const int16_t cur = b_line;
  if (filename[0] == '\0') {
    cmderr("File not named.");
    return static_cast<int16_t>(wd_rint("resave", 0));
  }
  if (!sysexists(filename)) {
    cmderr("File not found.");
    return static_cast<int16_t>(wd_rint("resave", 0));
  }
  setprompt("-- resaving --");
  write_file(filename);
  bufsaved();
  bufgo(cur);
  return static_cast<int16_t>(wd_rint("resave", 1));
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
    wd_plpar();
    wd_puts(line);
    wd_prpar();
  }
  char arg[200];
  name1(line, arg);
  if (arg[0] == '\0') {
    cmderr("usage: inject <filename> line");
    wd_exits("inject");
    return;
  }
  // Parsed from the file argument on, so the file name is the word skipped;
  // after "Bad argument." the default stands.
  int16_t n, ignored;
  (void)get3args(argstart(line), &n, b_line, &ignored, 0, &ignored, 0);
  append(arg, n, "-- injecting --");
  bufgo(n);
  edclr();
  edgo(n, 0);
  wd_exits("inject");
}

void extract(const char* line) {
  if (TRACEPB("extract")) {
    wd_plpar();
    wd_puts(line);
    wd_prpar();
  }
  char arg[200];
  name1(line, arg);
  if (arg[0] == '\0') {
    cmderr("usage: extract <filename> first last");
    wd_exits("extract");
    return;
  }
  int16_t first, last, ignored;
  (void)get3args(argstart(line), &first, b_line, &last, -1, &ignored, 0);
  if (last == -1) last = first;
  xtrct(arg, first, last, "-- extracting --");
  wd_exits("extract");
}

void append(const char* file, int16_t n, const char* prompt, int maxlen) {
  if (TRACEPB("append")) {
    wd_plpar();
    wd_puts(file);
    wd_pcomma();
    wd_pint(n);
    wd_pcomma();
    wd_puts(prompt);
    wd_prpar();
  }
  a_count = -1;
  if (maxlen < 1) maxlen = 1;
  if (maxlen > MAX_STORED) maxlen = MAX_STORED;
  sysstream s = sysfopen(file);
  if (s == nullptr) {
    cmderr("File not found.");
    wd_exits("append");
    return;
  }
  a_count = 0;
  try {
    setprompt(prompt);
    bufgo(n);
    if (n != 0) bufdn();
    char text[MAX_STORED + 2];
    for (;;) {
      int len = sysfgets(s, text, maxlen + 2);
      if (len < 0) break;
      // Checked before anything is inserted, so the text stays whole.
      if (!bufroom(1)) break;
      if (len > maxlen) {
        cmderr("line truncated.");
        len = maxlen;
      }
      bufins(text, static_cast<int16_t>(len));
      bufdn();
      a_count++;
    }
  } catch (const DiskErrorJump&) {
    sysfclose(s);
    throw;
  }
  sysfclose(s);
  wd_exits("append");
}

void xtrct(const char* file, int16_t first, int16_t last, const char* prompt, int priv) {
  if (TRACEPB("xtrct")) {
    wd_plpar();
    wd_puts(file);
    wd_pcomma();
    wd_pint(first);
    wd_pcomma();
    wd_pint(last);
    wd_pcomma();
    wd_puts(prompt);
    wd_prpar();
  }
  setprompt(prompt);
  sysstream s = sysfcreat(file, priv);
  if (s == nullptr) {
    x_status = -1;
    cmderr("Can not open temporary file.");
    wd_exits("xtrct");
    return;
  }
  // Line 0 is not a line: counting from it would take one line too many.
  if (first < 1) first = 1;
  const int16_t cur = b_line;
  int16_t exact = 1;  // 0: a write failed; 2: a line the file can not carry back
  try {
    bufgo(first);
    auto count = static_cast<int16_t>(last - first + 1);
    char text[MAX_STORED + 1];
    // A first line beyond the end writes nothing, not an empty line.
    while (count != 0 && b_line <= maxline) {
      const int16_t len = bufgetln(text, sizeof text);
      for (int i = 0; i < len; i++) {
        const int c = static_cast<unsigned char>(text[i]);
        if ((c == 10 || c == 13 || c == 26 || c > 127) && exact == 1) exact = 2;
        if (sysputc(c, s) == EOF) exact = 0;
      }
      if (sysputc(13, s) == EOF || sysputc(10, s) == EOF) exact = 0;
      bufdn();
      if (b_line > maxline) break;
      count--;
    }
  } catch (const DiskErrorJump&) {
    sysfclose(s);
    throw;
  }
  sysfclose(s);
  bufgo(cur);
  x_status = exact;
  wd_exits("xtrct");
}

}  // namespace quen
