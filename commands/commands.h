// The command processor: the command line reached by Ctrl-C, its table of
// command words and argument parser, and the file, block and search commands.
#pragma once

#include <cstdint>

namespace quen {

// The modes a command returns and the main loop runs in.
enum : int16_t { M_INSERT = 2, M_EDIT = 3, M_OVER = 4, M_ESCAPE = 5, M_EXIT = 6 };

// What a run of the program changes, as a new run finds it; its parts keep
// their names as references, which cost nothing over plain globals.
struct CommandsState {
  // The mode defaults, set by the def0ins ... def2edit commands.
  int16_t def0 = M_EDIT, def1 = M_INSERT, def2 = M_EDIT;
  // The search and change in force (find, change, again) and the word rule.
  int16_t wordon = 0;
  int16_t s_active = 0, s_chng = 0, s_wrap = 0, s_each = 0, s_back = 0;
  int32_t s_line = 0, s_end = 0;
  char s_mask[201] = {}, s_cmask[201] = {};
};
extern CommandsState cmd_state;
// The state as a new run finds it.
void commands_reset();

inline constexpr int16_t& def0 = cmd_state.def0;
inline constexpr int16_t& def1 = cmd_state.def1;
inline constexpr int16_t& def2 = cmd_state.def2;

// --- command line and dispatch ---
int16_t command();  // the mode that follows
// The command line's capacity: the edit line's.
constexpr int CMDMAX = 200;
void getcmnd(char* buf);  // buf holds at least CMDMAX + 1 characters
int match(const char* line, const char* word);
// The default of a range's end that means the last line.
constexpr int32_t TO_END = 32000;
int16_t get3args(const char* line, int32_t* a, int32_t da, int32_t* b, int32_t db, int32_t* c,
                 int32_t dc);
// The text after the first word and the blanks that follow it: where a
// command's arguments start.
const char* skipword(const char* p);
void cmderr(const char* message);
int confirm();
// The question on the message line, answered by one key: 1 for y or Y.
int ask(const char* question);
int stopkey();
void printline(const char* text);
void help();
void tabs(const char* line);

// --- file commands ---
// bufgo(n) for a command's way back to the line its edit line holds: a walk
// a disk error cuts short is walked once more before the error goes on.
void goback(int32_t n);
int16_t name1(const char* line, char* dst);
int16_t load(const char* line);
void name(const char* line);
int16_t save();
int16_t resave();
// save NAME, resave NAME: the text takes the name once it is written there;
// without a name, the write alone.
int16_t write_as(const char* line, int16_t (*write)());
// "1 line", "2,036 lines": a count for the words of success (one buffer,
// overwritten by the next call).
const char* counted(long n, const char* what);
void clear1();
void inject(const char* line);
void extract(const char* line);
// Inserts the file's lines after line n. Lines longer than maxlen are cut
// with "line truncated."; the block commands pass the longest stored line
// so that nothing is lost on the way through the temporary file.
// Lines it inserted; -1 when it could not open its file; A_READ_FAILED when
// a read failed, after it took its lines out again.
int32_t append(const char* file, int32_t n, const char* prompt, int maxlen = 200);
constexpr int16_t A_READ_FAILED = -2;
// Writes lines first to last to the file; priv creates it user-only and
// never through a symbolic link (the temporary file of move and copy).
struct Extracted {
  // -1 the file could not be created; 0 a write failed (a full disk, a file
  // size limit); 3 the file could not be put in its place; 2 a line holds CR,
  // LF, Ctrl-Z or an 8-bit character, which the file does not carry back; 1
  // the file holds the lines exactly.
  int16_t status;
  int32_t lines;  // the lines written
};
Extracted xtrct(const char* file, int32_t first, int32_t last, const char* prompt, int priv = 0);

// --- block commands ---
constexpr const char* TEMP_FILE = "@@TEMP@@.TMP";
void copy(const char* line);
void move(const char* line);
void delete_(const char* line);
void list(const char* line);
void movecopy(const char* line, const char* usage, const char* prompt, int16_t moveflag);

// --- search and change ---
inline constexpr int16_t& wordon = cmd_state.wordon;
inline constexpr int16_t& s_active = cmd_state.s_active;
inline constexpr int16_t& s_chng = cmd_state.s_chng;
inline constexpr int16_t& s_wrap = cmd_state.s_wrap;
inline constexpr int16_t& s_each = cmd_state.s_each;
inline constexpr int16_t& s_back = cmd_state.s_back;
inline constexpr int32_t& s_line = cmd_state.s_line;
inline constexpr int32_t& s_end = cmd_state.s_end;
inline constexpr char (&s_mask)[201] = cmd_state.s_mask;
inline constexpr char (&s_cmask)[201] = cmd_state.s_cmask;
void find(const char* line);
void findr(const char* line);
void search(const char* line);
void change(const char* line);
void again();
void srch1(int32_t first, int32_t last, int16_t chng, int16_t wrap, int16_t each);
int16_t srch2(const char* mask, const char* cmask, int16_t chng, int16_t each, int16_t* answer,
              int16_t sanchor, int16_t eanchor, int16_t masklen);
int16_t replace(const char* oldline, char* newline, const char* mask, const char* cmask,
                int16_t pos);
int delim(int c);

}  // namespace quen
