// The command line: reading it, its table of command words, the argument
// parser, the settings and exit commands, help and the shell escape, and the
// small helpers every command shares.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

CommandsState cmd_state;

void commands_reset() { cmd_state = CommandsState{}; }

namespace {

// The buffer ends (closed or suspended) before the exit mode is returned.
int16_t endbuf() {
  bufend();
  return M_EXIT;
}

// What a command word runs returns the mode that follows: def0 unless the
// command chooses another. Most commands only run, with the command line or
// without it.
template <auto cmd>
int16_t with_line(char* line) {
  (void)cmd(line);
  return def0;
}
template <auto cmd>
int16_t alone(char*) {
  (void)cmd();
  return def0;
}

// The settings words. A def0 word returns its new default at once. Each
// cell comes through a function: a template argument may not name a member
// of a layer's state.
int16_t& def0_cell() { return def0; }
int16_t& def1_cell() { return def1; }
int16_t& def2_cell() { return def2; }
int16_t& wordon_cell() { return wordon; }
int16_t& wrapon_cell() { return wrapon; }
template <int16_t& (*cell)(), int16_t value>
int16_t setting(char*) {
  cell() = value;
  return def0;
}

int16_t run_go(char* line) {
  // The number may follow the g directly: make the g a blank so that the
  // argument parser sees an empty first word.
  line[0] = ' ';
  int32_t n, ignored;
  if (get3args(line, &n, -1, &ignored, -1, &ignored, -1) == 0) edgo(n, 0);
  return def0;
}

// Commands that change the file name show it at the next status update.
int16_t run_clear(char*) {
  clear1();
  namechg();
  return def0;
}
int16_t run_load(char* line) {
  load(line);
  namechg();
  return def0;
}
int16_t run_name(char* line) {
  name(line);
  namechg();
  return def0;
}

template <int16_t (*write)()>
int16_t run_write(char* line) {
  (void)write_as(line, write);
  return def0;
}

int16_t run_exit(char*) { return confirm() ? endbuf() : def0; }
int16_t run_rx(char*) { return resave() && confirm() ? endbuf() : def0; }
int16_t run_svx(char*) { return save() && confirm() ? endbuf() : def0; }
int16_t run_quit(char*) {
  if (filename[0] == '\0') {
    cmderr("File not named.");
    return def0;
  }
  // A refused suspend has shown why; the text stays and so do we.
  if (!bufsusp()) return def0;
  return M_EXIT;
}

// "!": the rest of the line goes to the operating system's command
// interpreter, and the whole screen is drawn again afterwards.
int16_t run_shell(char* line) {
  vclear();
  vgoto(0, 0);
  // The command's output starts at the top of a cleared screen: the
  // terminal the shell is handed is cleared too (the shell's own hand-over
  // then finds it done).
  sysconsole();
  sysshell(line + 1);
  statall();
  edclr();
  edgo(b_line, 0);
  return def0;
}

struct CmdWord {
  const char* word;
  int16_t (*run)(char* line);
};

// Tried in this order; the first word that matches runs.
constexpr CmdWord cmdwords[] = {
    {"g", run_go},
    {"again", alone<again>},
    {"a", alone<again>},
    {"change", with_line<change>},
    {"c", with_line<change>},
    {"clear", run_clear},
    {"copy", with_line<copy>},
    {"def0ins", setting<def0_cell, M_INSERT>},
    {"def0over", setting<def0_cell, M_OVER>},
    {"def0edit", setting<def0_cell, M_EDIT>},
    {"def1ins", setting<def1_cell, M_INSERT>},
    {"def1over", setting<def1_cell, M_OVER>},
    {"def1edit", setting<def1_cell, M_EDIT>},
    {"def2ins", setting<def2_cell, M_INSERT>},
    {"def2over", setting<def2_cell, M_OVER>},
    {"def2edit", setting<def2_cell, M_EDIT>},
    {"delete", with_line<delete_>},
    {"exit", run_exit},
    {"x", run_exit},
    {"dump", alone<buf_dump>},
    {"extract", with_line<extract>},
    {"findr", with_line<findr>},
    {"fr", with_line<findr>},
    {"find", with_line<find>},
    {"f", with_line<find>},
    {"help", alone<help>},
    {"inject", with_line<inject>},
    {"list", with_line<list>},
    {"load", run_load},
    {"quen", run_load},
    {"l", run_load},
    {"move", with_line<move>},
    {"name", run_name},
    {"noword", setting<wordon_cell, 0>},
    {"nowrap", setting<wrapon_cell, 0>},
    {"resave", run_write<resave>},
    {"r", run_write<resave>},
    {"rx", run_rx},
    {"save", run_write<save>},
    {"sv", run_write<save>},
    {"svx", run_svx},
    {"search", with_line<search>},
    {"s", with_line<search>},
    {"quit", run_quit},
    {"q", run_quit},
    {"tabs", with_line<tabs>},
    {"word", setting<wordon_cell, 1>},
    {"wrap", setting<wrapon_cell, 1>},
};

// The help text word for word: the inject line's blanks, where the other
// lines have tabs, are part of it.
constexpr const char* helptext[] = {
    "Command Default args   Description",
    "",
    "change 1 9999\t\tChange all lines in <line range>",
    "clear\t\t\tReset the editor",
    "copy   <block> <n>\tCopy lines in <block> after line <n>",
    "delete <current line>\tDelete one or more lines",
    "exit\t\t\tExit from the editor",
    "extract <file> <block>\tCreate a file from a block",
    "find\t<current line>\tSearch for a pattern",
    "findr\t<current line>\tBackward find",
    "g <n>\t\t\tEnter edit mode at line <n>",
    "help\t\t\tPrint this message",
    "inject <file>           Add a line to the buffer",
    "list\t1 9999\t\tList lines to the printer",
    "load   <file>\t\tReplace the buffer with <filename>",
    "move   <block> <n>\tMove lines of <block> after line <n>",
    "name   <file>\t\tSet filename",
    "nowrap\t\t\tDisable line wrapping",
    "quit\t\t\tExit and save work file",
    "resave\t\t\tSave the buffer to an existing file",
    "save\t\t\tSave the buffer to a new file",
    "search\t1 9999\t\tSearch for pattern",
    "tabs    8\t\tSet tabs to every <n> columns",
    "wrap\t\t\tEnable line wrapping",
};

// The second page: what the table leaves out, the keys of each mode first.
// Blanks, not tabs, so that a changed tab width leaves it in its columns.
constexpr const char* keystext[] = {
    "Keys of the modes   (^N means Ctrl-N; the mode shows at the top right)",
    "",
    "^N  insert mode: what you type goes in at the cursor",
    "^T  overtype mode: what you type replaces the character under the cursor",
    "^E  edit mode: letters are commands (below); Esc: one of them, then back",
    "^C  the command line: Enter runs it; ^E, ^N or ^T there leaves it",
    "Arrows move; ^B ^F a word left, right; PgUp PgDn a page; Home End window",
    "Enter opens a line below, Ins a line above; ^S splits the line at the cursor",
    "^G joins the line to the one above; ^Z deletes the line",
    "Backspace deletes left of the cursor, Del under it; ^X abandons the line's",
    "    changes; ^A repeats the last key; ^V types the next key as it is",
    "",
    "Edit-mode letters: b e  line's start, end   h m z  window's top, middle, foot",
    "  q p  page up, down    + -  11 lines down, up    d u  walk down, up to a key",
    "  g  go to a line    s k x and a character: go to it, delete up to it, put it",
    "",
    "More commands: x exit, q quit, r resave, sv save, l load, f find, fr findr",
    "rx, svx          resave or save, then exit",
    "save <file>      name the text and save it; resave <file> replaces a file",
    "again, a         repeat the last find, findr, search or change",
    "word, noword     search whole words only, or any text",
    "def0ins ...      mode after a command (def0), Enter (def1), Up Down (def2):",
    "    def0ins def0over def0edit, def1..., def2...      ! <cmd>  run a command",
};

// The hint under a page, on the window's foot; the cursor stays at its start.
void page_hint(const char* text) {
  vgoto(0, geo.last_row());
  outstr(text, 0);
  vgoto(0, geo.last_row());
}

constexpr const char* kMore = "-- PgDn: more;  any other key: back to the text --";

// Shows the lines `per` at a time, scrolling up from the window's foot as the
// table does, each page with its hint under it; PgDn or Down turns the page,
// any other key ends. True when PgDn or Down turned the last page.
// The page shown, its lines from at, per of them, and its hint.
struct Page {
  const char* const* lines = nullptr;
  int n = 0, at = 0, per = 0;
  const char* hint = nullptr;
};
Page page_shown;

void draw_page(const Page& p) {
  vgoto(0, geo.last_row());
  vclrline();  // the hint under the page before
  for (int i = p.at; i < p.n && i < p.at + p.per; i++) printline(p.lines[i]);
  statupd();
  page_hint(p.hint);
}

// A resize while the page waits for its key: the page again over the window
// laid out anew, whose other rows are not drawn now.
void redraw_page() {
  setpend(0, 0, 0);
  draw_page(page_shown);
}

// statfield set while the page waits, on every way out of the wait.
struct PageShown {
  PageShown() { statfield = redraw_page; }
  ~PageShown() { statfield = nullptr; }
  PageShown(const PageShown&) = delete;
  PageShown& operator=(const PageShown&) = delete;
};

bool show_pages(const char* const* lines, int n, int per, const char* last_hint) {
  if (per < 1) per = 1;
  for (int at = 0; at < n; at += per) {
    page_shown = {lines, n, at, per, at + per < n ? kMore : last_hint};
    draw_page(page_shown);
    int16_t key;
    {
      const PageShown shown;
      key = syscin();
    }
    if (key != 16 && key != 4) return false;
  }
  return true;
}

}  // namespace

const char* counted(long n, const char* what) {
  static char bufs[2][40];
  static int next = 0;
  char* out = bufs[next];
  next ^= 1;
  char digits[24];
  const int len = std::snprintf(digits, sizeof digits, "%ld", n < 0 ? -n : n);
  int o = 0;
  if (n < 0) out[o++] = '-';
  for (int i = 0; i < len; i++) {
    if (i > 0 && (len - i) % 3 == 0) out[o++] = ',';
    out[o++] = digits[i];
  }
  out[o] = '\0';
  if (what != nullptr)
    std::snprintf(out + o, sizeof bufs[0] - static_cast<size_t>(o), " %s%s", what,
                  n == 1 ? "" : "s");
  return out;
}

int16_t command() {
  TICKB("command");
  char line[CMDMAX + 1] = {};
  edrepl();
  setprompt("command: ");
  getcmnd(line);

  switch (line[0]) {
    case 5:
      return static_cast<int16_t>(wd_rint("command", M_EDIT));
    case 14:
      return static_cast<int16_t>(wd_rint("command", M_INSERT));
    case 20:
      return static_cast<int16_t>(wd_rint("command", M_OVER));
    default:
      break;
  }

  if (line[0] == '!') return static_cast<int16_t>(wd_rint("command", run_shell(line)));

  // A line that matches no word does nothing.
  int16_t mode = def0;
  for (const CmdWord& w : cmdwords) {
    if (match(line, w.word)) {
      mode = w.run(line);
      break;
    }
  }
  return static_cast<int16_t>(wd_rint("command", mode));
}

namespace {

// Cells the character at buf[i] takes in the field (a tab shows as a blank),
// and in *len its bytes.
int field_cells(const char* buf, int n, int i, int* len) {
  if (static_cast<unsigned char>(buf[i]) < 0x80 || !chutf8()) {
    *len = 1;
    return 1;
  }
  int cp;
  *len = chdecode(buf + i, n - i, &cp);
  return chcells(cp);
}

// The typed text in its field, from the prompt's end to the last column (left
// unwritten, where the cursor waits when the field is full): all of it while
// it fits, else its tail, so that the cursor stays at the end.
void draw_field(const char* buf, int n, int start) {
  const int width = geo.last_col() - start;
  int from = 0, cells = 0, len;
  for (int i = 0; i < n; i += len) cells += field_cells(buf, n, i, &len);
  while (cells > width && from < n) {
    cells -= field_cells(buf, n, from, &len);
    from += len;
  }
  vgoto(start, 0);
  vclreol();
  for (int i = from; i < n; i += len) {
    field_cells(buf, n, i, &len);
    if (len > 1 || static_cast<unsigned char>(buf[i]) >= 0x80) {
      int used;
      outchar(buf + i, n - i, scrcol, &used);
    } else {
      vputc(buf[i] == '\t' ? ' ' : buf[i]);
    }
  }
}

// The field getcmnd is reading, for statfield: a resize draws it again at
// once, not only at the next key.
struct Field {
  const char* buf;
  const int* n;
  int* start;
};
Field reading{};

void redraw_field() {
  *reading.start = promptend();
  draw_field(reading.buf, *reading.n, *reading.start);
}

// statfield set while the field is read, on every way out of it.
struct FieldShown {
  FieldShown(const char* buf, const int* n, int* start) {
    reading = {buf, n, start};
    statfield = redraw_field;
  }
  ~FieldShown() {
    statfield = nullptr;
    reading = {};
  }
  FieldShown(const FieldShown&) = delete;
  FieldShown& operator=(const FieldShown&) = delete;
};

}  // namespace

void getcmnd(char* buf) {
  if (TRACEPB("getcmnd")) {
    wd_args(wd_addr(buf));
  }
  const int16_t col = scrcol;
  const int16_t row = scrrow;
  int start = promptend();
  vgoto(start, 0);
  int n = 0;
  int cols = 0;  // the cells the typed line takes: n, but for characters beyond ASCII
  const FieldShown shown(buf, &n, &start);
  for (;;) {
    const int16_t gen = scrgen;
    const int16_t code = syscin();
    const auto c = static_cast<signed char>(code & 0xff);
    if (gen != scrgen) {
      // The screen was laid out anew while the key was awaited.
      statupd();
      start = promptend();
      draw_field(buf, n, start);
    }
    if (c == 13) break;
    statupd();
    if (c == 5 || c == 14 || c == 20) {
      // A mode key ends the line on its own, whatever had been typed.
      buf[0] = c;
      n = 1;
      break;
    }
    if (c == 8 || c == 12) {
      if (n > 0) {
        const int at = chback(buf, n);
        for (int i = at, len; i < n; i += len) cols -= field_cells(buf, n, i, &len);
        n = at;
        draw_field(buf, n, start);
      }
    } else if (c == 24) {
      vgoto(start, 0);
      vclreol();
      n = 0;
      cols = 0;
    } else if (code == SYS_CHAR) {
      // A character beyond ASCII goes in whole, or not at all.
      if (n + sys_charlen > CMDMAX) {
        vbell();
      } else {
        std::memcpy(buf + n, sys_char, static_cast<size_t>(sys_charlen));
        int len;
        cols += field_cells(buf, n + sys_charlen, n, &len);
        n += sys_charlen;
        draw_field(buf, n, start);
      }
    } else if (c == 9 || (c >= 32 && c <= 126)) {
      if (n >= CMDMAX) {
        vbell();
      } else if (start + cols < geo.last_col()) {
        buf[n++] = c;
        cols++;
        vputc(c == 9 ? ' ' : c);
      } else {
        buf[n++] = c;
        cols++;
        draw_field(buf, n, start);
      }
    }
    // Every other code (control keys, Del, extended keys) is ignored.
  }
  buf[n] = '\0';
  vgoto(col, row);
  wd_exits("getcmnd");
}

int match(const char* line, const char* word) {
  int i = 0;
  for (; word[i] != '\0'; i++) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return 0;
  }
  const char c = line[i];
  return c == '\0' || c == ' ' || c == '\t' || (c >= '0' && c <= '9');
}

// Words are separated by blanks only; a Tab stays inside a word.
const char* skipword(const char* p) {
  while (*p != '\0' && *p != ' ') p++;
  while (*p == ' ') p++;
  return p;
}

int16_t get3args(const char* line, int32_t* a, int32_t da, int32_t* b, int32_t db, int32_t* c,
                 int32_t dc) {
  if (TRACEPB("get3args")) {
    wd_args(line, wd_addr(a), da, wd_addr(b), db, wd_addr(c), dc);
  }
  *a = da;
  *b = db;
  *c = dc;
  int32_t* const cells[3] = {a, b, c};
  const int32_t defaults[3] = {da, db, dc};
  const char* p = skipword(line);
  int given = 0;
  for (int32_t* cell : cells) {
    if (*p == '\0') break;
    given++;
    if (!number(p, cell)) {
      cmderr("Bad argument.");
      return static_cast<int16_t>(wd_rint("get3args", -1));
    }
    p = skipword(p);
  }
  // The default TO_END means the last line, also of a text that goes past it.
  for (int i = given; i < 3; i++)
    if (defaults[i] == TO_END && maxline > TO_END) *cells[i] = maxline;
  return static_cast<int16_t>(wd_rint("get3args", 0));
}

void cmderr(const char* message) {
  const int16_t col = scrcol;
  const int16_t row = scrrow;
  putmsg("", message);
  (void)syscin();
  vgoto(col, row);
}

int confirm() {
  if (b_cflag == 0) return 1;
  return ask("Buffer not saved.  Proceed ?  ");
}

int ask(const char* question) {
  const int16_t col = scrcol;
  const int16_t row = scrrow;
  putmsg("", question);
  const int16_t key = syscin();
  if (key == SYS_CHAR) {
    int cols;
    outchar(sys_char, sys_charlen, scrcol, &cols);
  } else {
    vputc(key);
  }
  vgoto(col, row);
  return key == 'y' || key == 'Y';
}

int stopkey() {
  const int16_t key = syspoll();
  // A character is no stop, whatever its bytes.
  if (key == -1 || key == SYS_CHARKEY || (key & 0x80) != 0) return 0;
  return ((key & 0xff) & 0x7f) < 32;
}

void printline(const char* text) {
  outstr(text, 0);
  outnl();
}

void help() {
  // Line output scrolls up from the foot of the window, as the banner does.
  // A window of 24 rows or more takes the table at once (on 24 its first
  // line scrolls away); a smaller one in pages. The row under the last
  // page is free: it says how to reach the keys.
  const int n = static_cast<int>(std::size(helptext));
  const int room = geo.window_rows() - 1;
  if (show_pages(helptext, n, geo.window_rows() >= n ? n : room,
                 "-- PgDn: the keys of each mode and more commands;  any other key: back --"))
    (void)show_pages(keystext, static_cast<int>(std::size(keystext)), room,
                     "-- any key: back to the text --");
  statall();
  edclr();
  edgo(b_line, 0);
}

void tabs(const char* line) {
  if (TRACEPB("tabs")) {
    wd_args(line);
  }
  int32_t n, ignored;
  if (get3args(line, &n, 8, &ignored, 8, &ignored, 8) == 0) {
    settab(n);
    edclr();
    edgo(b_line, 0);
  }
  wd_exits("tabs");
}

}  // namespace quen
