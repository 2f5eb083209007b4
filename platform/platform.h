// What stands in for the PC BIOS and MS-DOS: a text screen (the PC's 80x25,
// here the terminal's own size), a
// keyboard that delivers 16-bit PC key values (scan code in the high byte,
// character code in the low byte), and a console ("standard output").
//
// Two implementations: the terminal (terminfo from ncurses) and a headless
// grid for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quen {

// The PC's screen, and the headless screen's unless a test sets another.
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;
// The smallest screen the program lays itself out on (the status row's
// fields need 80 columns; the window at least 9 rows), and the largest it
// uses of a bigger terminal.
constexpr int MIN_ROWS = 10;
constexpr int MIN_COLS = 80;
constexpr int MAX_ROWS = 250;
constexpr int MAX_COLS = 500;

class Platform {
 public:
  virtual ~Platform() = default;

  // --- geometry: the screen's size, the terminal's own on a terminal ---
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  // True once after the screen's size has changed (its cells are kept where
  // they still fit): the caller lays the screen out again.
  virtual bool take_resize() { return false; }

  // --- video (page 0, attribute 7) ---
  virtual void set_cursor(int col, int row) = 0;
  // Writes c at the cursor and advances the cursor one column (teletype).
  virtual void put_char(int c) = 0;
  // Writes a character beyond ASCII (a code point) that takes width cells
  // and advances that many; width 0 adds a combining mark to the cell
  // before the cursor, which stays.
  virtual void put_cell(int cp, int width) = 0;
  // Blanks n cells of row from col on; the cursor does not move.
  virtual void blank(int col, int row, int n) = 0;
  // Rows top..last move up one row; the last row becomes blank.
  virtual void scroll_up(int top) = 0;
  // Rows top..last move down one row; row top becomes blank, the old last row is lost.
  virtual void scroll_down(int top) = 0;
  // Text mode 3: the whole screen blank, cursor home.
  virtual void clear() = 0;
  // Makes everything drawn so far visible (called before the program waits).
  virtual void present() = 0;
  // The terminal's bell: a key refused.
  virtual void ring_bell() {}

  // --- keyboard ---
  // The waiting key without removing it, or -1 when none is waiting. Never waits.
  virtual int key_peek() = 0;
  // Removes the waiting key (no effect when none).
  virtual void key_remove() = 0;
  // Sleeps until a key is waiting (after present()). Returns 0 when one is,
  // or when the screen's size has changed (take_resize), -1 when input has ended or a
  // hang-up/termination was requested. On a terminal, while more input is already waiting to be
  // read, the status row's line and column counters may be left for the frame after it (the grid is
  // always exact; the terminal is brought level by the wait itself).
  virtual int key_wait() = 0;
  // Sleeps until a key is waiting or ms milliseconds have passed (after
  // present(), so that what was drawn is seen meanwhile); a key ends the
  // wait at once. Returns 0 when a key is waiting, 1 when the time ran out,
  // -1 as key_wait does.
  virtual int key_wait_for(int ms) = 0;
  // Whether the user stays idle for ms milliseconds: key_wait_for on a
  // terminal; the headless screen is idle whenever no key is queued, and
  // its clock does not move for it.
  virtual int key_wait_idle(int ms) { return key_wait_for(ms); }
  // Milliseconds on a clock that only goes forwards: the terminal's is the
  // system's; the headless screen's is its fake clock.
  virtual long mono_ms();

  // --- console ---
  // The program's standard output: writes at the cursor and scrolls the
  // whole 25-row screen at its foot.
  virtual void console_write(const char* s, size_t n) = 0;
  // Hands the terminal to a child process in its normal mode, and takes it
  // back (redrawing nothing: the caller rebuilds the screen).
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // Clears the screen that standard output writes on. While a child has the
  // terminal (after suspend()) that is the terminal's own screen, so that the
  // child's output starts at the top of a blank screen as on the PC's one
  // screen; otherwise it is clear().
  virtual void console_clear() = 0;

  // The program's end: restore the terminal (idempotent).
  virtual void shutdown() = 0;
  // The one way out with a status. The terminal restores and exits; the
  // headless screen throws HeadlessExit.
  [[noreturn]] virtual void exit_program(int status) = 0;
};

// The platform in use. main() installs the terminal; tests the headless one.
// Inline: every character drawn asks for it.
extern Platform* plat_current;
Platform& plat_fallback();
inline Platform& plat() { return plat_current != nullptr ? *plat_current : plat_fallback(); }
void set_platform(Platform* p);

// --- the terminal ---
// Opens the terminal (raw mode, the screen the terminal's size, signal handlers that
// restore it). Returns null after writing a message to stderr when it
// cannot (standard input not a terminal, unknown or dumb TERM).
Platform* open_terminal();
// Set by the handlers of the signals that ask the program to end (a hang-up,
// a termination, every other one whose default would end it, but the
// crashes): the key wait returns -1 when it is.
extern volatile int plat_hangup;

// --- the screen model both implementations keep ---
// rows x cols cells (25x80 unless set) and a cursor, with the BIOS effects
// of each video primitive.
class Grid {
 public:
  Grid() { set_size(SCREEN_ROWS, SCREEN_COLS); }
  // A new size, clamped to MIN..MAX: the cells that still fit are kept, the
  // rest blank; the cursor is clamped.
  void set_size(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Out-of-range positions are clamped onto the screen.
  void set_cursor(int col, int row);
  // Teletype: writes at the cursor and advances; past the last column the cursor
  // wraps to the next row, and past the bottom-right corner the whole screen
  // scrolls up. Returns the number of scrolls (0 or 1).
  int put_char(int c);
  // A code point in width cells (1 or 2), or a mark (0) on the cell before.
  int put_cell(int cp, int width);
  // Returns the number of cells blanked (the row's end clips n).
  int blank(int col, int row, int n);
  void scroll_up(int top);
  void scroll_down(int top);
  void clear();  // blank, cursor home
  // Standard output: '\n' goes to column 0 of the next row, '\r' to column
  // 0, a tab to the next multiple of 8, a backspace one column left; the whole
  // screen scrolls at the foot. Returns the number of scrolls.
  int console_write(const char* s, size_t n);

  // A cell that holds a character beyond ASCII holds CELL_WIDE in
  // row_data, its code point in uc_data (WIDE_RIGHT: the right half of the
  // wide one before it; 0 in a cell of row_data's own byte). Its combining
  // marks, in the order written, are MARKS entries of mark_data from
  // MARKS * column on, 0 after the last; marks past MARKS are dropped, as
  // libvterm, which keeps six code points to a cell, drops them.
  static constexpr char CELL_WIDE = '\x80';
  static constexpr int WIDE_RIGHT = -1;
  static constexpr int MARKS = 5;
  const char* row_data(int r) const { return &cells_[static_cast<size_t>(r) * cols_]; }
  const int* uc_data(int r) const { return &uc_[static_cast<size_t>(r) * cols_]; }
  const int* mark_data(int r) const { return &mk_[static_cast<size_t>(r) * cols_ * MARKS]; }
  // The marks of one cell (MARKS entries).
  const int* marks(int col, int row) const { return &mk_[at_(col, row) * MARKS]; }
  // False while no cell has held anything but a byte since the last clear:
  // uc_data and mark_data are all 0 then, and ASCII screens pay nothing
  // for them.
  bool beyond_ascii() const { return beyond_; }
  char at(int col, int row) const { return cells_[(static_cast<size_t>(row) * cols_) + col]; }
  // The row as UTF-8 text: a byte cell as its byte, a character beyond
  // ASCII as its sequence and its mark's, the right half of a wide one as
  // nothing.
  std::string row_text(int r) const;
  int col() const { return col_; }
  int row() const { return row_; }

 private:
  int newline();  // column 0 of the next row, scrolling at the foot
  // A cell about to be written or blanked: a wide character it is half of
  // loses its other half too.
  void unpair(int col, int row);
  size_t at_(int col, int row) const { return (static_cast<size_t>(row) * cols_) + col; }
  char* cell(int col, int row) { return &cells_[at_(col, row)]; }
  int& uc(int col, int row) { return uc_[at_(col, row)]; }
  int* mk(int col, int row) { return &mk_[at_(col, row) * MARKS]; }
  std::vector<char> cells_;
  std::vector<int> uc_, mk_;
  bool beyond_ = false;
  int rows_ = 0, cols_ = 0;
  int col_ = 0, row_ = 0;
};

// --- headless, for tests ---
struct HeadlessExit {
  int status;
};

class Headless : public Platform {
 public:
  Headless();  // also clears plat_hangup
  // Keys to deliver, in order (16-bit PC key values).
  void push_key(int key);
  void push_keys(const std::vector<int>& keys);
  // Plain characters as keys (character code only, scan code 0).
  void push_text(const std::string& text);
  // Once the queued keys are used up, key_wait() reports the end of input
  // (-1) instead of starving.
  void end_input() { ended_ = true; }
  // A key that arrives when the fake clock reaches ms. The clock stands
  // still but in key_wait_for, which moves it on by the time it would sleep
  // (up to the next such key), so timed waits cost no real time.
  void push_key_at(long ms, int key);
  long clock_ms() const { return clock_; }
  long timed_waits() const { return timed_waits_; }  // key_wait_for calls
  // Called by key_wait() when the queue is empty; it may push more keys.
  // When it pushes none, key_wait() throws HeadlessStarved (default).
  std::function<void()> on_starve;

  std::string row(int r) const;  // the characters of row r, as many as the screen's columns
  // The screen's size for a test, before the program starts (no resize seen).
  void set_size(int rows, int cols) { grid_.set_size(rows, cols); }
  // A terminal resized under the running program: take_resize() reports it.
  void resize(int rows, int cols) {
    grid_.set_size(rows, cols);
    resized_ = true;
  }
  int rows() const override { return grid_.rows(); }
  int cols() const override { return grid_.cols(); }
  bool take_resize() override {
    const bool r = resized_;
    resized_ = false;
    return r;
  }
  int cursor_col() const { return grid_.col(); }
  int cursor_row() const { return grid_.row(); }
  // Cells written by put_char and blank since the last reset_counts().
  long cells_written() const { return cells_; }
  long chars_written() const { return chars_; }
  // Scrolls of a band or of the whole screen (teletype and console).
  long scrolls() const { return scrolls_; }
  long clears() const { return clears_; }  // clear() calls
  long bells() const { return bells_; }    // ring_bell() calls, never reset
  void ring_bell() override { bells_++; }
  void reset_counts() { cells_ = chars_ = scrolls_ = clears_ = 0; }
  std::string console_output() const { return console_; }
  int pending_keys() const { return static_cast<int>(keys_.size() - next_); }
  const Grid& grid() const { return grid_; }

  void set_cursor(int col, int row) override;
  void put_char(int c) override;
  void put_cell(int cp, int width) override;
  void blank(int col, int row, int n) override;
  void scroll_up(int top) override;
  void scroll_down(int top) override;
  void clear() override;
  void present() override {}
  int key_peek() override;
  void key_remove() override;
  int key_wait() override;
  int key_wait_for(int ms) override;
  // on_starve is not asked until the key wait that follows.
  int key_wait_idle(int ms) override;
  long mono_ms() override { return clock_; }
  void console_write(const char* s, size_t n) override;
  void suspend() override {}
  void resume() override {}
  void console_clear() override { clear(); }
  void shutdown() override {}
  [[noreturn]] void exit_program(int status) override;

 private:
  Grid grid_;
  bool resized_ = false;
  long bells_ = 0;
  long cells_ = 0, chars_ = 0, scrolls_ = 0, clears_ = 0;
  std::vector<int> keys_;
  size_t next_ = 0;
  bool ended_ = false;
  std::string console_;
  long clock_ = 0, timed_waits_ = 0;
  std::vector<std::pair<long, int>> timed_keys_;  // by time, not yet due
  void release_due();
};

struct HeadlessStarved {};

}  // namespace quen
