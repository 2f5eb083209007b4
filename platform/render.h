// What brings the terminal from the screen it shows to the one the program
// has drawn: the rows that changed, the cursor, and a scroll of a band of
// rows as one scroll of the terminal. The terminal's control strings come in
// as functions, so the bytes can be checked without a terminal.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quen {

struct TermCaps {
  // Required: the cursor to row, col (both from 0).
  std::function<std::string(int row, int col)> cursor_to;
  // Optional (empty when the terminal lacks them): the scrolling region
  // rows top..bottom, a scroll up at its foot (index) and down at its head
  // (reverse index), clear to the end of the line, clear the screen.
  std::function<std::string(int top, int bottom)> set_region;
  std::string scroll_fwd, scroll_rev, eol_clear, screen_clear;
  // Optional moves, used where they are shorter than cursor_to: home, to
  // column 0, one step (up, down, left, right), a tab to the next multiple
  // of 8 (only when the terminal starts with tab stops every 8 columns),
  // the saved cursor (save, restore); n steps, to a row, to a column.
  std::string to_home, to_col0, up1, down1, left1, right1, to_tab;
  std::string save_pos, restore_pos;
  std::function<std::string(int n)> up_n, down_n, left_n, right_n, row_to, col_to;
  // Writing the last column wraps at once (auto margins without the
  // newline glitch): the bottom-right cell of a terminal exactly 80x25
  // would scroll the screen, so it is left alone.
  bool wraps_at_once = false;
};

// The strings of the terminal that terminfo has set up (setupterm).
TermCaps terminfo_caps();

class Renderer {
 public:
  explicit Renderer(const TermCaps& caps);

  // The terminal's size; the grids drawn are as large, up to MAX_ROWS x
  // MAX_COLS. The next frame repaints.
  void set_size(int rows, int cols);
  // The terminal no longer shows what was sent: the next frame repaints.
  void invalidate() { valid_ = false; }
  // The grid's rows top..last moved up (n = 1) or down (n = -1) one row: the
  // terminal's rows are moved the same way now, if it can, so the frame
  // sends only the row that came in.
  void scroll(int top, int n);
  // The bytes (after any scroll) that make the terminal show g, with the
  // cursor where g has it. With hold_cols, the counters at the head of row 0
  // may lag: a cell of row 0 left of hold_cols that shows a digit or a
  // blank, and should show a digit or a blank, keeps what it shows, unless
  // more than one row below the status row changes in the frame.
  std::string frame(const Grid& g, int hold_cols = 0);
  // Whether the last frame left such a cell showing something else.
  bool held() const { return held_; }
  // The bytes that give the terminal back its whole screen as the scrolling
  // region (empty when the renderer never narrowed it).
  std::string release();

 private:
  struct Pos {
    int row = -1, col = -1;  // -1: not known
  };
  // Where the frame's cursor is and the terminal's saved cursor.
  struct State {
    Pos cur, saved;
  };
  // The cost in bytes of a move of the cursor, and how it is made.
  struct Move;
  Move best_move(const State& s, int row, int col, const char* row_now) const;
  void emit_move(std::string& out, State& s, const Move& m, int row, int col,
                 const char* row_now) const;
  // Each of these gives up (false) once the bytes would reach limit.
  bool move_to(std::string& out, State& s, int row, int col, const char* row_now,
               size_t limit = SIZE_MAX) const;
  const std::string& cup(int row, int col) const;
  int vert_cost(int from, int to, int* how) const;
  int horiz_cost(int from, int to, const char* row_now, int* how) const;
  int horiz_calc(int from, int to, const char* row_now, int* how) const;
  bool text_ok(const char* row_now, int from, int to) const;
  // horiz_cost's answers on a screen of bytes alone, by from, to and
  // whether the row is known; the same from frame to frame.
  struct HorizMemo {
    int key = -1;
    int cost = 0, how = 0;
  };
  static constexpr int HORIZ_BITS = 9;
  mutable std::vector<HorizMemo> horiz_memo_;  // 1 << HORIZ_BITS of them
  // What a row's frame writes: the stretch first..end (only the cells
  // that changed), then a clear of the line from clear_from (or none: -1).
  struct RowPlan {
    bool any = false;
    int first = 0, end = -1, clear_from = -1;
  };
  RowPlan plan_row(int r, const char* want) const;
  std::vector<RowPlan> plans_;  // the frame's, one a row
  bool put_row(std::string& out, State& s, int r, const char* want, const RowPlan& p,
               size_t limit) const;
  // order: the cursor's row in its place, first or last; save: the cursor
  // saved nowhere, where the frame leaves it, or where it starts.
  // False when the frame would send limit bytes or more.
  // list: the rows that change (nlist of them), top first.
  bool draw(std::string& out, State& s, const Grid& g, const char* const* rows,
            const RowPlan* plans, const int* list, int nlist, int order, int save,
            size_t limit) const;
  bool corner_scrolls(int r) const;
  void set_region(std::string& out, int top, int bottom);

  TermCaps caps_;
  // cursor_to, up_n, ... for every place on the screen, made once.
  mutable std::vector<std::string> cup_;
  std::vector<std::string> up_, down_, left_, right_, vpa_, hpa_;
  int term_rows_ = SCREEN_ROWS, term_cols_ = SCREEN_COLS;  // the terminal's size
  int rows_ = SCREEN_ROWS, cols_ = SCREEN_COLS;            // the part drawn
  bool valid_ = false;
  std::vector<char> shown_;  // rows_ x cols_
  std::vector<char> known_;  // whether shown_ holds what the row shows
  char* sh(int r) { return &shown_[static_cast<size_t>(r) * cols_]; }
  const char* sh(int r) const { return &shown_[static_cast<size_t>(r) * cols_]; }
  // The characters beyond ASCII shown and wanted (Grid's uc_data and
  // mark_data, Grid::MARKS marks a cell); a cell is the same when its byte
  // and these are.
  std::vector<int> shown_uc_, shown_mk_;
  int* shuc(int r) { return &shown_uc_[static_cast<size_t>(r) * cols_]; }
  const int* shuc(int r) const { return &shown_uc_[static_cast<size_t>(r) * cols_]; }
  int* shmk(int r) { return &shown_mk_[static_cast<size_t>(r) * cols_ * Grid::MARKS]; }
  const int* shmk(int r) const { return &shown_mk_[static_cast<size_t>(r) * cols_ * Grid::MARKS]; }
  const int* want_uc_[MAX_ROWS] = {};
  const int* want_mk_[MAX_ROWS] = {};
  std::vector<int> zero_;
  std::vector<std::vector<int>> fitted_uc_, fitted_mk_;
  // Whether shown_uc_ or shown_mk_ may hold anything but 0, and whether
  // the frame being made has to look at them at all: a screen of bytes
  // alone compares its bytes alone.
  bool shown_beyond_ = false, wide_ = false;
  bool same(int r, int c, const char* want) const {
    if (!wide_) return sh(r)[c] == want[c];
    return sh(r)[c] == want[c] && same_marks(shmk(r) + marks_at(c), want_mk_[r] + marks_at(c)) &&
           (want[c] != Grid::CELL_WIDE || shuc(r)[c] == want_uc_[r][c]);
  }
  // Where column c's marks start in a row's.
  static size_t marks_at(int c) { return static_cast<size_t>(c) * Grid::MARKS; }
  // Marks are 0 after a cell's last, so a cell without any is told by its first.
  static bool same_marks(const int* a, const int* b) {
    return a[0] == b[0] &&
           (a[0] == 0 || std::memcmp(a + 1, b + 1, sizeof(int) * (Grid::MARKS - 1)) == 0);
  }
  State st_;
  // best_move's answers on a screen of bytes alone, but for the way from the
  // saved cursor: by where the cursor is, where it goes, whether the row is
  // known and the scrolling region (row -1: none kept).
  struct MoveMemo {
    Pos cur;
    int row = -1, col = 0, text = 0, top = 0, bot = 0;
    int cost = 0, from = 0, vhow = 0, hhow = 0;  // the Move
  };
  static constexpr int MOVE_BITS = 9;
  mutable std::vector<MoveMemo> move_memo_;            // 1 << MOVE_BITS of them
  int region_top_ = 0, region_bot_ = SCREEN_ROWS - 1;  // the scrolling region
  int sent_top_ = 0, sent_bot_ = SCREEN_ROWS - 1;      // as of the last frame
  std::string pending_;                                // scrolls already decided
  std::string blank_;                                  // a blank row, for frames
  std::vector<std::string> fitted_;                    // rows of a grid of another size, fitted
  bool held_ = false;
};

}  // namespace quen
