// The frame: scrolls first, then each changed row's changed stretch, then the
// cursor; a row's blank tail is cleared with one control string where that
// is shorter than the blanks.
#include "platform/render.h"

#include <cstring>

namespace quen {

namespace {

char shown_as(char c) { return c >= 32 && c < 127 ? c : '?'; }

}  // namespace

void Renderer::set_size(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  valid_ = false;
}

void Renderer::move_to(std::string& out, int row, int col) {
  if (row == cur_row_ && col == cur_col_) return;
  if (row == cur_row_ && col == 0)
    out += '\r';
  else
    out += caps_.cursor_to(row, col);
  cur_row_ = row;
  cur_col_ = col;
}

void Renderer::scroll(int top, int n) {
  if (!valid_ || top < 0 || top >= SCREEN_ROWS || (n != 1 && n != -1)) return;
  const std::string& step = n > 0 ? caps_.scroll_fwd : caps_.scroll_rev;
  // Without a scrolling region and its scroll the rows are simply redrawn.
  if (!caps_.set_region || step.empty()) return;
  const int bottom = SCREEN_ROWS - 1;
  pending_ += caps_.set_region(top, bottom);
  // Setting the region may home the cursor: the move is always sent.
  pending_ += n > 0 ? caps_.cursor_to(bottom, 0) : caps_.cursor_to(top, 0);
  pending_ += step;
  pending_ += caps_.set_region(0, rows_ - 1);
  cur_row_ = cur_col_ = -1;
  const size_t band = static_cast<size_t>(bottom - top) * SCREEN_COLS;
  if (n > 0) {
    std::memmove(shown_[top], shown_[top + 1], band);
    std::memset(shown_[bottom], ' ', SCREEN_COLS);
  } else {
    std::memmove(shown_[top + 1], shown_[top], band);
    std::memset(shown_[top], ' ', SCREEN_COLS);
  }
}

void Renderer::put_row(std::string& out, int r, const char* want) {
  char* have = shown_[r];
  int first = 0, last = SCREEN_COLS - 1;
  if (known_[r]) {
    while (first < SCREEN_COLS && have[first] == want[first]) first++;
    if (first == SCREEN_COLS) return;
    while (have[last] == want[last]) last--;
  }
  // The terminal's bottom-right cell, written, would scroll it.
  const bool corner_scrolls =
      caps_.wraps_at_once && r == rows_ - 1 && rows_ == SCREEN_ROWS && cols_ == SCREEN_COLS;
  int end = last;  // the last column written
  bool clear_tail = false;
  if (!caps_.eol_clear.empty()) {
    int text_end = SCREEN_COLS - 1;  // the last cell that is not blank
    while (text_end >= 0 && want[text_end] == ' ') text_end--;
    const int from = text_end >= first ? text_end + 1 : first;  // where blanks start
    // Beyond column 79 the terminal's row is blank, so clearing the whole
    // rest of the row changes nothing there.
    const int blanks = last - from + 1;
    if (blanks > 0 && static_cast<size_t>(blanks) > caps_.eol_clear.size()) {
      end = from - 1;
      clear_tail = true;
    }
  }
  if (!clear_tail && corner_scrolls && end == SCREEN_COLS - 1) end--;
  if (end >= first) {
    move_to(out, r, first);
    for (int c = first; c <= end; c++) out += shown_as(want[c]);
    cur_col_ = end + 1;
    // At the terminal's last column the cursor waits to wrap: its place is
    // then not certain.
    if (cur_col_ >= cols_) cur_row_ = cur_col_ = -1;
  }
  if (clear_tail) {
    move_to(out, r, end + 1);
    out += caps_.eol_clear;
  }
  std::memcpy(have, want, SCREEN_COLS);
  known_[r] = true;
}

std::string Renderer::frame(const Grid& g) {
  std::string out;
  if (!valid_) {
    pending_.clear();
    const bool cleared = !caps_.screen_clear.empty();
    if (cleared) {
      out += caps_.screen_clear;
      std::memset(shown_, ' ', sizeof shown_);
      cur_row_ = cur_col_ = 0;
    } else {
      cur_row_ = cur_col_ = -1;
    }
    // Nothing to clear with: every cell is written.
    for (bool& k : known_) k = cleared;
    valid_ = true;
  } else {
    out.swap(pending_);
  }
  for (int r = 0; r < SCREEN_ROWS; r++) put_row(out, r, g.row_data(r));
  move_to(out, g.row(), g.col());
  return out;
}

}  // namespace quen
