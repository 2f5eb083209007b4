// The frames, played on a small model of an ANSI terminal, for what no
// terminfo entry of vterm_test.cpp has: terminals without a scrolling region
// or clear strings, and auto margins without the newline glitch. After every
// frame the model must show exactly the grid.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/render.h"

namespace quen {
namespace {

// The part of an ANSI terminal that the frames use: cursor addressing, the
// scrolling region, line feed and reverse index, clear to the end of the
// line and of the screen, carriage return, and auto margins, either with the
// newline glitch (a write at the last column waits to wrap) or without.
class AnsiModel {
 public:
  AnsiModel(int rows, int cols, bool wraps_at_once)
      : rows_(rows),
        cols_(cols),
        at_once_(wraps_at_once),
        cells_(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), ' ')) {
    bottom_ = rows - 1;
  }

  void feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
      const char c = bytes[i];
      if (c == '\x1b') {
        i = escape(bytes, i + 1);
      } else if (c == '\r') {
        col_ = 0;
        pending_ = false;
      } else if (c == '\n') {
        line_feed();
      } else {
        ASSERT_GE(c, 32) << "control byte " << static_cast<int>(c);
        ASSERT_LT(c, 127);
        put(c);
      }
    }
  }

  const std::string& row(int r) const { return cells_[static_cast<size_t>(r)]; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  int scrolls_of_screen = 0;  // whole-screen scrolls from writing the corner

 private:
  size_t escape(const std::string& b, size_t i) {
    if (i < b.size() && b[i] == 'M') {
      reverse_index();
      return i;
    }
    EXPECT_TRUE(i < b.size() && b[i] == '[') << "unknown escape";
    std::vector<int> args;
    int n = -1;
    for (i++; i < b.size(); i++) {
      const char c = b[i];
      if (c >= '0' && c <= '9') {
        n = (n < 0 ? 0 : n * 10) + (c - '0');
      } else if (c == ';') {
        args.push_back(n);
        n = -1;
      } else {
        args.push_back(n);
        final(c, args);
        return i;
      }
    }
    ADD_FAILURE() << "unfinished escape";
    return i;
  }

  static int arg(const std::vector<int>& a, size_t k, int dflt) {
    return k < a.size() && a[k] >= 0 ? a[k] : dflt;
  }

  void final(char c, const std::vector<int>& a) {
    pending_ = false;
    switch (c) {
      case 'H':
        row_ = clamp(arg(a, 0, 1) - 1, rows_);
        col_ = clamp(arg(a, 1, 1) - 1, cols_);
        break;
      case 'r':
        top_ = arg(a, 0, 1) - 1;
        bottom_ = arg(a, 1, rows_) - 1;
        EXPECT_LT(top_, bottom_) << "real terminals ignore a scrolling region of one row";
        row_ = col_ = 0;  // DECSTBM homes the cursor
        break;
      case 'K':
        for (int k = col_; k < cols_; k++) cell(row_, k) = ' ';
        break;
      case 'J':
        EXPECT_EQ(arg(a, 0, 0), 2);
        for (auto& r : cells_) r.assign(static_cast<size_t>(cols_), ' ');
        break;
      default:
        ADD_FAILURE() << "unknown final byte " << c;
    }
  }

  static int clamp(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }
  char& cell(int r, int c) { return cells_[static_cast<size_t>(r)][static_cast<size_t>(c)]; }

  void put(char c) {
    if (pending_) {
      col_ = 0;
      line_feed();
    }
    cell(row_, col_) = c;
    if (col_ < cols_ - 1) {
      col_++;
    } else if (at_once_) {
      if (row_ == rows_ - 1) scrolls_of_screen++;
      col_ = 0;
      line_feed();
    } else {
      pending_ = true;
    }
  }

  void line_feed() {
    pending_ = false;
    if (row_ == bottom_) {
      for (int r = top_; r < bottom_; r++) cells_[static_cast<size_t>(r)] = row(r + 1);
      cells_[static_cast<size_t>(bottom_)].assign(static_cast<size_t>(cols_), ' ');
    } else if (row_ < rows_ - 1) {
      row_++;
    }
  }

  void reverse_index() {
    pending_ = false;
    if (row_ == top_) {
      for (int r = bottom_; r > top_; r--) cells_[static_cast<size_t>(r)] = row(r - 1);
      cells_[static_cast<size_t>(top_)].assign(static_cast<size_t>(cols_), ' ');
    } else if (row_ > 0) {
      row_--;
    }
  }

  int rows_, cols_;
  bool at_once_;
  std::vector<std::string> cells_;
  int row_ = 0, col_ = 0, top_ = 0, bottom_;
  bool pending_ = false;
};

std::string fmt2(const char* f, int a, int b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

struct Variant {
  const char* name;
  int rows, cols;
  bool region, eol, clear, wraps_at_once;
};

TermCaps caps_for(const Variant& v) {
  TermCaps c;
  c.cursor_to = [](int r, int col) { return fmt2("\x1b[%d;%dH", r + 1, col + 1); };
  if (v.region) {
    c.set_region = [](int t, int b) { return fmt2("\x1b[%d;%dr", t + 1, b + 1); };
    c.scroll_fwd.assign(1, '\n');
    c.scroll_rev = "\x1bM";
  }
  if (v.eol) c.eol_clear = "\x1b[K";
  if (v.clear) c.screen_clear = "\x1b[H\x1b[2J";
  c.wraps_at_once = v.wraps_at_once;
  return c;
}

std::string grid_row(const Grid& g, int r) {
  std::string s(g.row_data(r), SCREEN_COLS);
  for (char& c : s)
    if (c < 32 || c >= 127) c = '?';
  return s;
}

const Variant kVariants[] = {
    {"no scrolling region", 25, 80, false, true, true, false},
    {"no clear strings", 25, 80, true, false, false, false},
    {"wraps at once", 25, 80, true, true, true, true},
};

// Random drawing, blanking, scrolling and clearing, a frame after each few
// steps; the model terminal must then show the grid and its cursor.
TEST(Renderer, EveryFrameShowsTheGrid) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    Renderer ren(caps_for(v));
    ren.set_size(v.rows, v.cols);
    AnsiModel term(v.rows, v.cols, v.wraps_at_once);
    Grid g;
    std::mt19937 rng(7);
    for (int step = 0; step < 3000; step++) {
      const unsigned k = rng() % 100;
      const int r = static_cast<int>(rng() % SCREEN_ROWS);
      const int c = static_cast<int>(rng() % SCREEN_COLS);
      if (k < 55) {
        g.set_cursor(c, r);
        const int n = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < n; i++) g.put_char(static_cast<int>(rng() % 130));
      } else if (k < 70) {
        g.blank(c, r, 1 + static_cast<int>(rng() % 80));
      } else if (k < 80) {
        g.scroll_up(r);
        ren.scroll(r, 1);
      } else if (k < 90) {
        g.scroll_down(r);
        ren.scroll(r, -1);
      } else if (k < 92) {
        g.clear();
      } else if (k < 93) {
        ren.invalidate();
      }
      g.set_cursor(static_cast<int>(rng() % SCREEN_COLS), static_cast<int>(rng() % SCREEN_ROWS));
      if (rng() % 3 != 0) continue;
      term.feed(ren.frame(g));
      for (int row = 0; row < SCREEN_ROWS; row++) {
        std::string want = grid_row(g, row);
        std::string got = term.row(row).substr(0, SCREEN_COLS);
        if (v.wraps_at_once && row == SCREEN_ROWS - 1) want[79] = got[79];  // left alone
        ASSERT_EQ(got, want) << "row " << row << " after step " << step;
        ASSERT_EQ(term.row(row).find_first_not_of(' ', SCREEN_COLS), std::string::npos)
            << "right of the screen, row " << row;
      }
      for (int row = SCREEN_ROWS; row < v.rows; row++)
        ASSERT_EQ(term.row(row), std::string(static_cast<size_t>(v.cols), ' ')) << "row " << row;
      ASSERT_EQ(term.cursor_row(), g.row()) << "after step " << step;
      ASSERT_EQ(term.cursor_col(), g.col()) << "after step " << step;
      ASSERT_EQ(term.scrolls_of_screen, 0);
    }
  }
}

// What a frame costs in bytes for the common changes.
TEST(Renderer, SmallChangesSendLittle) {
  const Variant v = {"xterm-like 80x25", 25, 80, true, true, true, false};
  Renderer ren(caps_for(v));
  ren.set_size(v.rows, v.cols);
  AnsiModel term(v.rows, v.cols, false);
  Grid g;
  for (int r = 0; r < SCREEN_ROWS; r++) {
    g.set_cursor(0, r);
    for (int i = 0; i < 70; i++) g.put_char('a' + (r + i) % 26);
  }
  term.feed(ren.frame(g));
  EXPECT_EQ(ren.frame(g), "") << "nothing changed";

  // A typed letter: a move, the letter, the cursor back.
  g.set_cursor(10, 5);
  g.put_char('Z');
  std::string one = ren.frame(g);
  term.feed(one);
  EXPECT_LE(one.size(), 16u) << one;

  // The window's band scrolled up one row with a new row at its foot: one
  // scroll of the terminal and that row, not the band again.
  g.scroll_up(1);
  ren.scroll(1, 1);
  g.set_cursor(0, 24);
  for (const char* p = "the new last row"; *p; p++) g.put_char(*p);
  std::string scrolled = ren.frame(g);
  term.feed(scrolled);
  EXPECT_LE(scrolled.size(), 60u) << scrolled;
  EXPECT_EQ(term.row(24).substr(0, 16), "the new last row");

  // A row emptied: its tail cleared with one control string.
  g.blank(0, 3, 80);
  std::string cleared = ren.frame(g);
  term.feed(cleared);
  EXPECT_LE(cleared.size(), 20u) << cleared;
  EXPECT_EQ(term.row(3), std::string(80, ' '));
}

}  // namespace
}  // namespace quen
