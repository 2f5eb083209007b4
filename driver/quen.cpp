// Start-up in its fixed order, the three recovery points, the main loop
// with its modes and command codes, and the exit sequence.

#include <cstdio>
#include <cstring>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

// What a run changes here, as a new run finds it; its parts keep their
// names as references, which cost nothing over plain globals. The switch
// refused (bad_switch) stays outside: it is checked before start-up.
struct DriverState {
  // The main loop's: held for the whole run.
  int16_t mode = M_EDIT, prevmode = M_EDIT;
  int16_t lastcode = 0, pushed = 0;
  // The name the resumed text had, for the word after the first key.
  char resumed_name[200] = {};
  char resume_later[300] = {};
};
DriverState drv_state;
constexpr int16_t& mode = drv_state.mode;
constexpr int16_t& prevmode = drv_state.prevmode;
constexpr int16_t& lastcode = drv_state.lastcode;
constexpr int16_t& pushed = drv_state.pushed;
constexpr char (&resumed_name)[200] = drv_state.resumed_name;
constexpr char (&resume_later)[300] = drv_state.resume_later;

const char* const banner[] = {"Quen v7.0 January 18, 1990.", "",
                              "Type ^c help to print a help message.", "", ""};

const char* const usage_text =
    "usage: quen [switch...] [file]\n"
    "       quen [switch...] -- file     a file whose name begins with ++ or --\n"
    "       quen --help | --version\n"
    "\n"
    "Edits the file; a name that no file has starts a new text of that name,\n"
    "which the first save creates. Inside the editor Ctrl-C opens the command\n"
    "line, where help shows the commands and then the keys.\n"
    "\n"
    "Switches choose the trace points that write to the file \"trace\":\n"
    "  ++name, --name      trace the operation name, or stop tracing it\n"
    "  ++buf*, ++ed??      a pattern: * the rest of a name, ? one character\n"
    "  ++3name, ++12       leave out the first passes of name, or of all\n"
    "  ++trace, --trace    all tracing on or off;  ++dump  statistics at exit\n"
    "\n"
    "The work file @@DATA@@.TMP, its crash copy @@DATA@@.RCV and \"trace\" are\n"
    "kept in the current directory, where one editor works at a time; quit\n"
    "leaves the work file, and the next quen there resumes the text.\n"
    "\n"
    "The manual: man quen\n";

// A switch the trace facility will refuse, said in one line: the argument
// and why. Empty when every switch is good. The facility still writes its own
// message to the trace file and ends the run as it always has.
char bad_switch[300];

void check_switches(int argc, char** argv) {
  bad_switch[0] = '\0';
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (std::strncmp(a, "++", 2) != 0 && std::strncmp(a, "--", 2) != 0) continue;
    const char* rest = a + 2;
    const char* why = nullptr;
    char bad[80];
    if (*rest == '\0') {
      why = "names no trace point (a file named so goes after --)";
    } else {
      while (*rest >= '0' && *rest <= '9') rest++;
      int n = 0;
      for (; rest[n] != '\0'; n++) {
        const char c = rest[n];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '*' || c == '?';
        if (!ok) {
          std::snprintf(bad, sizeof bad, "'%c' is not a letter, digit, _, * or ?", c);
          why = bad;
          break;
        }
      }
      if (why == nullptr && n > 30) why = "name over 30 characters";
    }
    if (why != nullptr) {
      std::snprintf(bad_switch, sizeof bad_switch, "bad switch %.80s: %s", a, why);
      return;
    }
  }
}

// "--" with an argument after it: what follows are file names, not switches.
// Returns the number of arguments up to it (all of them when there is none).
int switches_end(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i++)
    if (std::strcmp(argv[i], "--") == 0) return i;
  return argc;
}

const char* mode_prompt(int16_t m) {
  switch (m) {
    case M_INSERT:
      return "insert:";
    case M_OVER:
      return "overtype:";
    case M_ESCAPE:
      return "escape:";
    default:
      return "edit:";
  }
}

int32_t at_most(int32_t v, int32_t hi) { return v > hi ? hi : v; }
int32_t at_least(int32_t v, int32_t lo) { return v < lo ? lo : v; }

// Window arithmetic is in line numbers: 32-bit, never wrapped.
int32_t line_sum(int a, int b) { return a + b; }

// Edit- and escape-mode letters become command codes; "+" and "-" move at
// once and stay themselves, so a previous insert mode then types them.
int16_t translate(int16_t c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<int16_t>(c - 'A' + 'a');
  switch (c) {
    case ' ':
      return CC_RIGHT;
    case 'b':
      return CC_LINE_BEGIN;
    case 'd':
      return CC_WALK_DOWN;
    case 'e':
      return CC_LINE_END;
    case 'g':
      return CC_GOTO;
    case 'h':
      return CC_TOP_ROW;
    case 'k':
      return CC_KILL;
    case 'm':
      return CC_MIDDLE_ROW;
    case 'p':
      return CC_PAGE_DOWN;
    case 'q':
      return CC_PAGE_UP;
    case 's':
      return CC_SEARCH_CHAR;
    case 'u':
      return CC_WALK_UP;
    case 'x':
      return CC_EXCHANGE;
    case 'z':
      return CC_BOTTOM_ROW;
    case '+':
      edgo(at_most(line_sum(b_line, 11), maxline), 0);
      return c;
    case '-':
      edgo(at_least(line_sum(b_line, -11), 0), 0);
      return c;
    default:
      return c;
  }
}

// CC_KILL and CC_SEARCH_CHAR: a printable key names the character;
// anything else is handed back to be processed as the next key.
void prompt_char(const char* prompt, void (*op)(int)) {
  setprompt(prompt);
  int16_t c = syscin();
  if (printable(c) || c == SYS_CHAR)
    op(c);
  else
    pushed = c;
}

void goto_prompt() {
  char line[CMDMAX + 1] = {};
  int32_t n = 0;
  setprompt("goto: ");
  getcmnd(line);
  if (number(line, &n)) edgo(n, 0);
}

// The repeating moves go at the pace of the PC's screen, about 30 lines a
// second, so that a reader can follow them and stop them where wanted: each
// step is drawn, then the wait for the next one, which a key ends at once.
constexpr int WALK_STEP_MS = 33;

// False when the walk must end without a key: the terminal has gone, and
// the key wait after the walk acts on that.
bool walk_pause() {
  const bool on = plat().key_wait_for(WALK_STEP_MS) != -1;
  sysresize();
  return on;
}

void repeat_down() {
  edfinish();
  for (;;) {
    if (anykey()) break;
    eddn();
    if (b_line >= maxline) {
      eddn();
      break;
    }
    if (!walk_pause()) break;
  }
}

void repeat_up() {
  edfinish();
  for (;;) {
    if (b_line == 1) break;
    if (anykey()) break;
    edup();
    if (!walk_pause()) break;
  }
}

void set_mode(int16_t m) { mode = prevmode = m; }

// The window motions: a target from the cursor's line and row (signed
// 16-bit), kept within the buffer; edgo clamps it further.
// b_line - scrrow is the line just above the window's top row.
void page_down() {
  edgo(at_most(line_sum(b_line - scrrow, geo.window_rows() + geo.page_down_below()), maxline), 0);
}
void page_up() { edgo(at_least(line_sum(b_line - scrrow, 1 - geo.page_up_above()), 0), 0); }
void middle_row() { edgo(at_most(line_sum(b_line - scrrow, geo.middle_row()), maxline), 0); }
void top_row() { edgo(at_least(line_sum(b_line - scrrow, 1), 0), 0); }
void bottom_row() { edgo(at_most(line_sum(b_line - scrrow, geo.last_row()), maxline), 0); }

void verbatim() {
  setprompt("verbatim:");
  edins(syscin());
}
void kill_prompt() { prompt_char("kill:", edkill); }
void search_prompt() { prompt_char("search:", edsrch); }
// The capital X of "eXchange:" names the edit-mode letter, as "kill:" and
// "search:" are named after theirs.
void exchange() {
  setprompt("eXchange:");
  edchng(syscin());
}

// The codes that run one operation and leave the mode as it is. Some then
// give the repeat key another code, so that repeating b or e walks on to
// the window's edge and then pages.
struct CodeOp {
  int16_t code;
  void (*op)();
  int16_t next;  // the last code afterwards; 0 leaves it
};
constexpr CodeOp code_ops[] = {
    {CC_WORD_LEFT, edbword, 0},
    {CC_WORD_RIGHT, edfword, 0},
    {CC_JOIN, edjoin, 0},
    {CC_DELETE_LEFT, eddel, 0},
    {CC_LEFT, edleft, 0},
    {CC_WALK_DOWN, repeat_down, 0},
    {CC_PAGE_DOWN, page_down, 0},
    {CC_PAGE_UP, page_up, 0},
    {CC_RIGHT, edright, 0},
    {CC_SPLIT, edsplit, 0},
    {CC_VERBATIM, verbatim, 0},
    {CC_WALK_UP, repeat_up, 0},
    {CC_ABANDON, edabt, 0},
    {CC_ZAP, edzap, 0},
    {CC_DELETE_HERE, ed2del, 0},
    {CC_LINE_BEGIN, edbegin, CC_TOP_ROW},
    {CC_LINE_END, edend, CC_BOTTOM_ROW},
    {CC_MIDDLE_ROW, middle_row, 0},
    {CC_KILL, kill_prompt, 0},
    {CC_SEARCH_CHAR, search_prompt, 0},
    {CC_GOTO, goto_prompt, 0},
    {CC_EXCHANGE, exchange, 0},
    {CC_TOP_ROW, top_row, CC_PAGE_UP},
    {CC_BOTTOM_ROW, bottom_row, CC_PAGE_DOWN},
};

void dispatch(int16_t c) {
  for (const CodeOp& o : code_ops) {
    if (o.code != c) continue;
    o.op();
    if (o.next != 0) lastcode = o.next;
    return;
  }
  // The codes that change the mode, and the characters typed.
  switch (c) {
    case CC_COMMAND:
      mode = command();
      // Every command's result is kept for a crash, once it is on the
      // screen (syscin); an exit leaves nothing.
      if (mode != M_EXIT) sys_keep_due = 1;
      break;
    case CC_DOWN:
      eddn();
      mode = def2;
      break;
    case CC_UP:
      edup();
      mode = def2;
      break;
    case CC_OPEN_ABOVE:
      ednewup();
      set_mode(def1);
      break;
    case CC_OPEN_BELOW:
      ednewdn();
      set_mode(def1);
      break;
    case CC_EDIT_MODE:
      set_mode(M_EDIT);
      break;
    case CC_INSERT_MODE:
      set_mode(M_INSERT);
      break;
    case CC_OVERTYPE_MODE:
      set_mode(M_OVER);
      break;
    case CC_ESCAPE_MODE:
      prevmode = mode;
      mode = M_ESCAPE;
      break;
    default:
      // Every other code is ignored, a printable one too in edit mode.
      if (printable(c) || c == SYS_CHAR) {
        if (mode == M_INSERT)
          edins(c);
        else if (mode == M_OVER)
          edchng(c);
      }
      break;
  }
}

// The main loop, until a command returns the exit mode.
void main_loop() {
  for (;;) {
    if (mode == M_EXIT) return;
    // The second half of the resume's word, while the resumed text is still
    // the one being edited.
    if (resume_later[0] != '\0' && notice()[0] == '\0') {
      if (std::strcmp(filename, resumed_name) == 0) setnotice(resume_later);
      resume_later[0] = '\0';
    }
    setprompt(mode_prompt(mode));
    int16_t c;
    if (pushed) {
      c = pushed;
      pushed = 0;
    } else {
      // Only this wait is a quiet moment: every other one stands inside
      // an operation.
      sys_idle_armed = 1;
      try {
        c = syscin();
      } catch (...) {
        sys_idle_armed = 0;
        throw;
      }
      sys_idle_armed = 0;
    }
    if (c == CC_REPEAT) c = lastcode;
    if (mode == M_EDIT || mode == M_ESCAPE) c = translate(c);
    lastcode = c;
    if (mode == M_ESCAPE) mode = prevmode;
    dispatch(c);
  }
}

// A resumed text says so; a file named on the command line was not loaded,
// and the word after the first key says how to load it.
void say_resumed(int argc, char** argv) {
  resume_later[0] = '\0';
  if (buf_recovered != 0) return;  // that message is its own
  char word[300];
  if (filename[0] != '\0')
    std::snprintf(word, sizeof word, "Resumed %s (left by quit).", filename);
  else
    std::snprintf(word, sizeof word, "Resumed the unnamed text.");
  setnotice(word);
  std::memcpy(resumed_name, filename, sizeof resumed_name);
  if (argc > 1 && std::strcmp(argv[1], filename) != 0)
    std::snprintf(resume_later, sizeof resume_later, "%.100s not loaded: load %.100s", argv[1],
                  argv[1]);
}

// A name no file has starts a new text of that name. A name the load would
// cut (a blank in it, or too long) goes to the load as it always has.
bool new_file(const char* arg) {
  if (arg[0] == '\0' || std::strchr(arg, ' ') != nullptr || std::strlen(arg) >= sizeof filename)
    return false;
  if (sysnamed(arg) != 0) return false;
  std::memcpy(filename, arg, std::strlen(arg) + 1);
  namechg();
  setnotice("New file.");
  return true;
}

// Step 14: the resumed text, the file argument, or an empty buffer.
void open_text(int argc, char** argv) {
  if (b_cflag == 1) {
    bufgo(1);
    edclr();
    edgo(1, 0);
    say_resumed(argc, argv);
    return;
  }
  if (argc > 1 && new_file(argv[1])) {
    edfill(1, 1, 2);
    vgoto(0, 1);
    return;
  }
  if (argc > 1) {
    setprompt("-- loading --");
    static char line[300];
    std::snprintf(line, sizeof line, "load %s", argv[1]);
    if (load(line) == 1) {
      edfinish();
      return;
    }
  }
  edfill(1, 1, 2);
  vgoto(0, 1);
}

// The trace file is created through the system layer, so that its creation
// is traced and honours the test seam like every other file.
// Never through a link planted under the name, nor into a FIFO or device.
FILE* trace_create(const char* name) { return sysfcreatplain(name); }

// The trace file is made before any recovery point exists: run on without
// trace output.
void trace_failed(const char*) {}

// The facility's message is in the file "trace", which the user does not see
// (nor does anyone when it could not be made): it is said once more on the
// terminal, once that is restored.
[[noreturn]] void trace_fatal(int status) {
  plat().shutdown();
  if (bad_switch[0] != '\0') {
    std::fprintf(stderr, "quen: %s\n", bad_switch);
  } else if (wd_fatal_text()[0] != '\0') {
    // An address means nothing to the user: the line ends before it.
    const char* text = wd_fatal_text();
    const char* at = std::strstr(text, " @ ");
    const int len =
        at != nullptr ? static_cast<int>(at - text) : static_cast<int>(std::strlen(text));
    std::fprintf(stderr, "quen: %.*s\n", len, text);
  }
  sysexit(status);
}

// The user has paused: a good moment to keep the text for a crash.
void idle_keep() { (void)edcheckpoint(); }

}  // namespace

int quen_answer(int argc, char** argv) {
  if (argc != 2) return -1;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", banner[0]);
    return 0;
  }
  return -1;
}

int printable(int code) {
  auto low = static_cast<signed char>(code & 0xff);
  return low == 9 || (low >= 32 && low <= 126);
}

int anykey() { return syspoll() != -1; }

void start_buffer() {
  filename[0] = 0;
  bufinit();
}

void driver_reset() { drv_state = DriverState{}; }

// Start-up to the banner, in its fixed order. The trace facility is started
// before it, and the text is opened after it, by quen_main alone.
bool start_up(const StartUp& what) {
  sysinit();
  outdev(0);
  if (what.buffer) {
    try {
      start_buffer();
    } catch (DiskErrorJump&) {
      return false;
    }
    // Only a started buffer can be kept. Before that, the terminal going
    // away ends the program as bufinit's own fatal messages do, and a work
    // file it refused stays as it was.
    if (what.keep_text) {
      sys_hangup_hook = save_on_hangup;
      sys_idle_hook = idle_keep;
    }
  }

  driver_reset();
  commands_reset();
  if (what.screen) {
    settab(8);
    scrinit();
    vclear();
    statinit();
  }
  if (what.edit_line) {
    edclr();
    edgetln();
  }

  if (what.banner) {
    vgoto(0, geo.last_row());
    holdstat(1);
    for (const char* line : banner) printline(line);
    holdstat(0);
  }
  return true;
}

int quen_main(int argc, char** argv) {
  install_hooks();
  wd_set_hooks(trace_create, trace_failed, trace_fatal);
  wd_init(WD_VERSION);
  check_switches(switches_end(argc, argv), argv);
  {
    // The switches end at a "--" that has something after it; the rest are
    // file names, placed after those the switches leave.
    const int end = switches_end(argc, argv);
    int n = end;
    WD_PARSE(&n, argv, "++", "--");
    for (int i = end + 1; i < argc; i++) argv[n++] = argv[i];
    argc = n;
  }
  TICKB("main");
  if (!start_up()) {
    // Nothing more is shown when the buffer itself cannot start.
    wd_longjump("main");
    wd_exits("main");
    return 1;
  }

  for (;;) {
    try {
      open_text(argc, argv);
      if (buf_recovered != 0) {
        // A save the crash cut short may have reached the file: the text
        // given back is then older than it, and resave asks first.
        cmderr(buf_recovered == 2 ? "Text recovered; the file is newer."
                                  : "Text recovered after a crash.");
        buf_recovered = 0;
      }
      break;
    } catch (DiskErrorJump&) {
      // The file argument is forgotten; a failed load names no file.
      mode = prevmode = M_EDIT;
      argc = 0;
      filename[0] = 0;
      namechg();
    }
  }

  // Disk errors in a row: since the main loop last took a key (it sets
  // lastcode for every key; the recovery point clears it).
  int recovering = 0;
  constexpr int kTries = 3;
  for (;;) {
    try {
      wd_longjump("main");
      s_active = 0;
      lastcode = 0;
      pushed = 0;
      // The abandoned operation may have left the buffer on another line
      // than the edit line and the window show: put a changed edit line
      // back on its own line and rebuild the window, before a key can
      // write it anywhere else.
      // A disk that keeps failing must not hold the user in this loop:
      // after three tries the editor goes on, with the edit line, the
      // current line and the window brought into step without the disk.
      // Should the window's other rows still not come, they stay blank.
      if (recovering > 0 && recovering <= kTries)
        edrecover();
      else if (recovering > kTries)
        edsettle(recovering == kTries + 1 ? 1 : 0);
      main_loop();
      break;
    } catch (DiskErrorJump&) {
      // A disk error may come in the middle of a listing to the printer.
      outdev(0);
      mode = prevmode = M_EDIT;
      if (lastcode != 0) recovering = 0;
      recovering++;
    }
  }

  // The exit sequence: below the text, then the statistics when asked.
  dropnotice();
  setprompt("");
  vgoto(0, geo.last_row());
  outnl();
  if (TRACE("dump")) wd_stats();
  wd_exits("main");
  return 0;
}

}  // namespace quen
