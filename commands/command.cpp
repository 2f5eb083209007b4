// The command line: reading it, its table of command words, the argument
// parser, the settings and exit commands, help and the shell escape, and the
// small helpers every command shares.
#include <cstdint>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

int16_t def0 = M_EDIT, def1 = M_INSERT, def2 = M_EDIT;

namespace {

// What a command word does; the switch in command() carries it out.
enum Cmd : int16_t {
  C_GO,
  C_AGAIN,
  C_CHANGE,
  C_CLEAR,
  C_COPY,
  C_DEF0INS,
  C_DEF0OVER,
  C_DEF0EDIT,
  C_DEF1INS,
  C_DEF1OVER,
  C_DEF1EDIT,
  C_DEF2INS,
  C_DEF2OVER,
  C_DEF2EDIT,
  C_DELETE,
  C_EXIT,
  C_DUMP,
  C_EXTRACT,
  C_FINDR,
  C_FIND,
  C_HELP,
  C_INJECT,
  C_LIST,
  C_LOAD,
  C_MOVE,
  C_NAME,
  C_NOWORD,
  C_NOWRAP,
  C_RESAVE,
  C_RX,
  C_SAVE,
  C_SVX,
  C_SEARCH,
  C_QUIT,
  C_TABS,
  C_WORD,
  C_WRAP,
};

struct CmdWord {
  const char* word;
  Cmd cmd;
};

// Tried in this order; the first word that matches runs.
constexpr CmdWord cmdwords[] = {
    {"g", C_GO},
    {"again", C_AGAIN},
    {"a", C_AGAIN},
    {"change", C_CHANGE},
    {"c", C_CHANGE},
    {"clear", C_CLEAR},
    {"copy", C_COPY},
    {"def0ins", C_DEF0INS},
    {"def0over", C_DEF0OVER},
    {"def0edit", C_DEF0EDIT},
    {"def1ins", C_DEF1INS},
    {"def1over", C_DEF1OVER},
    {"def1edit", C_DEF1EDIT},
    {"def2ins", C_DEF2INS},
    {"def2over", C_DEF2OVER},
    {"def2edit", C_DEF2EDIT},
    {"delete", C_DELETE},
    {"exit", C_EXIT},
    {"x", C_EXIT},
    {"dump", C_DUMP},
    {"extract", C_EXTRACT},
    {"findr", C_FINDR},
    {"fr", C_FINDR},
    {"find", C_FIND},
    {"f", C_FIND},
    {"help", C_HELP},
    {"inject", C_INJECT},
    {"list", C_LIST},
    {"load", C_LOAD},
    {"quen", C_LOAD},
    {"l", C_LOAD},
    {"move", C_MOVE},
    {"name", C_NAME},
    {"noword", C_NOWORD},
    {"nowrap", C_NOWRAP},
    {"resave", C_RESAVE},
    {"r", C_RESAVE},
    {"rx", C_RX},
    {"save", C_SAVE},
    {"sv", C_SAVE},
    {"svx", C_SVX},
    {"search", C_SEARCH},
    {"s", C_SEARCH},
    {"quit", C_QUIT},
    {"q", C_QUIT},
    {"tabs", C_TABS},
    {"word", C_WORD},
    {"wrap", C_WRAP},
};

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

// Words are separated by blanks only; a Tab stays inside a word.
const char* skipword(const char* p) {
  while (*p != '\0' && *p != ' ') p++;
  while (*p == ' ') p++;
  return p;
}

// The buffer ends (closed or suspended) before the exit mode is returned.
int16_t endbuf() {
  bufend();
  return M_EXIT;
}

}  // namespace

int16_t command() {
  TICKB("command");
  char line[80] = {};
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

  if (line[0] == '!') {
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
    return static_cast<int16_t>(wd_rint("command", def0));
  }

  int16_t mode = def0;
  for (const CmdWord& w : cmdwords) {
    if (!match(line, w.word)) continue;
    switch (w.cmd) {
      case C_GO: {
        // The number may follow the g directly: make the g a blank so that
        // the argument parser sees an empty first word.
        line[0] = ' ';
        int16_t n, ignored;
        if (get3args(line, &n, -1, &ignored, -1, &ignored, -1) == 0) edgo(n, 0);
        break;
      }
      case C_AGAIN:
        again();
        break;
      case C_CHANGE:
        change(line);
        break;
      case C_CLEAR:
        clear1();
        namechg();
        break;
      case C_COPY:
        copy(line);
        break;
      // The new default is already the mode this command returns.
      case C_DEF0INS:
        mode = def0 = M_INSERT;
        break;
      case C_DEF0OVER:
        mode = def0 = M_OVER;
        break;
      case C_DEF0EDIT:
        mode = def0 = M_EDIT;
        break;
      case C_DEF1INS:
        def1 = M_INSERT;
        break;
      case C_DEF1OVER:
        def1 = M_OVER;
        break;
      case C_DEF1EDIT:
        def1 = M_EDIT;
        break;
      case C_DEF2INS:
        def2 = M_INSERT;
        break;
      case C_DEF2OVER:
        def2 = M_OVER;
        break;
      case C_DEF2EDIT:
        def2 = M_EDIT;
        break;
      case C_DELETE:
        delete_(line);
        break;
      case C_EXIT:
        if (confirm()) mode = endbuf();
        break;
      case C_DUMP:
        buf_dump();
        break;
      case C_EXTRACT:
        extract(line);
        break;
      case C_FINDR:
        findr(line);
        break;
      case C_FIND:
        find(line);
        break;
      case C_HELP:
        help();
        break;
      case C_INJECT:
        inject(line);
        break;
      case C_LIST:
        list(line);
        break;
      case C_LOAD:
        load(line);
        namechg();
        break;
      case C_MOVE:
        move(line);
        break;
      case C_NAME:
        name(line);
        namechg();
        break;
      case C_NOWORD:
        wordon = 0;
        break;
      case C_NOWRAP:
        wrapon = 0;
        break;
      case C_RESAVE:
        resave();
        break;
      case C_RX:
        if (resave() && confirm()) mode = endbuf();
        break;
      case C_SAVE:
        save();
        break;
      case C_SVX:
        if (save() && confirm()) mode = endbuf();
        break;
      case C_SEARCH:
        search(line);
        break;
      case C_QUIT:
        if (filename[0] == '\0') {
          cmderr("File not named.");
        } else if (bufsusp()) {
          mode = M_EXIT;
        }
        // A refused suspend has shown why; the text stays and so do we.
        break;
      case C_TABS:
        tabs(line);
        break;
      case C_WORD:
        wordon = 1;
        break;
      case C_WRAP:
        wrapon = 1;
        break;
    }
    break;
  }
  return static_cast<int16_t>(wd_rint("command", mode));
}

void getcmnd(char* buf) {
  if (TRACEPB("getcmnd")) {
    wd_plpar();
    wd_pptr(buf);
    wd_prpar();
  }
  const int16_t col = scrcol;
  const int16_t row = scrrow;
  const int start = promptend();
  vgoto(start, 0);
  int n = 0;
  for (;;) {
    const auto c = static_cast<signed char>(syscin() & 0xff);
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
        n--;
        vgoto(start, 0);
        vclreol();
        for (int i = 0; i < n; i++) vputc(buf[i] == '\t' ? ' ' : buf[i]);
      }
    } else if (c == 24) {
      vgoto(start, 0);
      vclreol();
      n = 0;
    } else if (c == 9 || (c >= 32 && c <= 126)) {
      if (start + n < 79) {
        buf[n++] = c;
        vputc(c == 9 ? ' ' : c);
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

int16_t get3args(const char* line, int16_t* a, int16_t da, int16_t* b, int16_t db, int16_t* c,
                 int16_t dc) {
  if (TRACEPB("get3args")) {
    wd_plpar();
    wd_puts(line);
    wd_pcomma();
    wd_pptr(a);
    wd_pcomma();
    wd_pint(da);
    wd_pcomma();
    wd_pptr(b);
    wd_pcomma();
    wd_pint(db);
    wd_pcomma();
    wd_pptr(c);
    wd_pcomma();
    wd_pint(dc);
    wd_prpar();
  }
  *a = da;
  *b = db;
  *c = dc;
  int16_t* const cells[3] = {a, b, c};
  const char* p = skipword(line);
  for (int16_t* cell : cells) {
    if (*p == '\0') break;
    if (!number(p, cell)) {
      cmderr("Bad argument.");
      return static_cast<int16_t>(wd_rint("get3args", -1));
    }
    p = skipword(p);
  }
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
  const int16_t col = scrcol;
  const int16_t row = scrrow;
  putmsg("", "Buffer not saved.  Proceed ?  ");
  const int16_t key = syscin();
  vputc(key);
  vgoto(col, row);
  return key == 'y' || key == 'Y';
}

int stopkey() {
  const int16_t key = syspoll();
  if (key == -1) return 0;
  return ((key & 0xff) & 0x7f) < 32;
}

void printline(const char* text) {
  outstr(text, 0);
  outnl();
}

void help() {
  // Line output scrolls up from the foot of the window, as the banner does.
  vgoto(0, 24);
  for (const char* text : helptext) printline(text);
  statupd();
  (void)syscin();
  statall();
  edclr();
  edgo(b_line, 0);
}

void tabs(const char* line) {
  if (TRACEPB("tabs")) {
    wd_plpar();
    wd_puts(line);
    wd_prpar();
  }
  int16_t n, ignored;
  if (get3args(line, &n, 8, &ignored, 8, &ignored, 8) == 0) {
    settab(n);
    edclr();
    edgo(b_line, 0);
  }
  wd_exits("tabs");
}

}  // namespace quen
