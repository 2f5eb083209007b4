// The frames, played on a real terminal emulator (libvterm) with the strings
// of real terminfo entries: after every frame the emulator must show exactly
// the grid and its cursor, whatever was drawn, blanked, scrolled or cleared
// before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/render.h"

// After the program's own headers: terminfo's capability macros must not
// reach them.
#include <term.h>

namespace quen {
namespace {

const char* const kTerms[] = {"xterm-256color", "tmux-256color", "screen", "linux", "vt100"};

// The strings of one terminfo entry. The entries stay loaded: the strings'
// functions point into them.
TermCaps caps_of(const char* name) {
  static int null_fd = open("/dev/null", O_WRONLY);
  int err = 0;
  set_curterm(nullptr);
  if (setupterm(name, null_fd, &err) != 0) {
    ADD_FAILURE() << "no terminfo entry for " << name << " (install ncurses-term)";
    return TermCaps{};
  }
  // Held here, so that the entries stay reachable once the caps are gone.
  static auto* loaded = new std::vector<TERMINAL*>;  // never freed: read by the leak check
  loaded->push_back(cur_term);
  return terminfo_caps();
}

class Emulator {
 public:
  Emulator(int rows, int cols, bool utf8 = false)
      : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(const std::string& bytes) {
    one_row_regions(bytes);
    if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < cols_; c++) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      const uint32_t ch = cell.chars[0];
      s += ch == 0 ? ' ' : ch < 127 ? static_cast<char>(ch) : '#';
    }
    return s;
  }
  // The row as code points: a wide character once, then its marks.
  std::vector<uint32_t> chars(int r) const {
    std::vector<uint32_t> v;
    for (int c = 0; c < cols_; c++) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      v.push_back(cell.chars[0] == 0 ? ' ' : cell.chars[0]);
      // The marks after it; a blank cell's entries past the first are not set.
      for (int i = 1; cell.chars[0] != 0 && i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; i++)
        v.push_back(cell.chars[i]);
      if (cell.width == 2) c++;
    }
    return v;
  }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The terminal resized: libvterm keeps what fits, as a terminal does.
  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    vterm_screen_flush_damage(screen_);
  }

 private:
  // libvterm takes a scrolling region of one row; xterm and tmux ignore
  // it (and then scroll the whole screen), so it must never be sent.
  static void one_row_regions(const std::string& b) {
    for (size_t i = 0; i + 1 < b.size(); i++) {
      if (b[i] != '\x1b' || b[i + 1] != '[') continue;
      int top = 0, bottom = 0, n = 0;
      size_t j = i + 2;
      for (; j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';'); j++) {
        if (b[j] == ';') {
          n++;
        } else {
          int& v = n == 0 ? top : bottom;
          v = v * 10 + (b[j] - '0');
        }
      }
      if (j < b.size() && b[j] == 'r' && n == 1) {
        EXPECT_LT(top, bottom) << "a scrolling region of one row (" << top << ";" << bottom << ")";
      }
    }
  }

  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;
};

std::string grid_row(const Grid& g, int r) {
  std::string s(g.row_data(r), static_cast<size_t>(g.cols()));
  for (char& c : s)
    if (c < 32 || c >= 127) c = '?';
  return s;
}

// The emulator shows the grid at the top-left, blanks elsewhere, and the cursor.
::testing::AssertionResult shows(const Emulator& term, const Grid& g) {
  for (int r = 0; r < term.rows(); r++) {
    std::string want = r < g.rows() ? grid_row(g, r) : std::string();
    want.resize(static_cast<size_t>(term.cols()), ' ');
    const std::string got = term.row(r);
    if (got != want)
      return ::testing::AssertionFailure()
             << "row " << r << "\n got: [" << got << "]\nwant: [" << want << "]";
  }
  const VTermPos p = term.cursor();
  if (p.row != g.row() || p.col != g.col())
    return ::testing::AssertionFailure()
           << "cursor at " << p.row << "," << p.col << ", grid at " << g.row() << "," << g.col();
  return ::testing::AssertionSuccess();
}

// The grid's row as the terminal should show it, in code points.
std::vector<uint32_t> grid_chars(const Grid& g, int r, int cols) {
  std::vector<uint32_t> v;
  for (int c = 0; c < g.cols(); c++) {
    const int u = g.uc_data(r)[c];
    if (u == Grid::WIDE_RIGHT) continue;
    const auto b = static_cast<unsigned char>(g.row_data(r)[c]);
    v.push_back(u != 0 ? static_cast<uint32_t>(u) : b < 32 || b >= 127 ? '?' : b);
    const int* m = g.marks(c, r);
    for (int k = 0; k < Grid::MARKS && m[k] != 0; k++) v.push_back(static_cast<uint32_t>(m[k]));
  }
  for (int c = g.cols(); c < cols; c++) v.push_back(' ');
  return v;
}

// An editor's screen: a status row and 24 rows of text.
void fill(Grid& g) {
  for (int r = 0; r < SCREEN_ROWS; r++) {
    g.set_cursor(0, r);
    char line[80];
    std::snprintf(line, sizeof line, "%05d the quick brown fox jumps over the lazy dog", r);
    for (const char* p = line; *p; p++) g.put_char(*p);
  }
}

// tputs of a capability into a string, padding and all.
std::string* tputs_sink = nullptr;
int tputs_put(int c) {
  tputs_sink->push_back(static_cast<char>(c));
  return c;
}
std::string through_terminfo(const char* cap, int a, int b) {
  std::string out;
  tputs_sink = &out;
  tputs(tiparm(cap, a, b), 1, tputs_put);
  tputs_sink = nullptr;
  return out;
}

// The strings of cursor moves are formatted without terminfo's interpreter
// where they are plain: each must be the byte string terminfo makes, on
// entries with and without padding, with %i and without.
TEST(TermStrings, CursorMovesAsTerminfoMakesThem) {
  const char* const terms[] = {"xterm", "xterm-256color", "tmux-256color", "screen",
                               "linux", "vt100",          "vt220",         "ansi",
                               "rxvt",  "putty",          "konsole",       "st-256color"};
  int checked = 0;
  for (const char* name : terms) {
    SCOPED_TRACE(name);
    int err = 0;
    set_curterm(nullptr);
    static int null_fd = open("/dev/null", O_WRONLY);
    if (setupterm(name, null_fd, &err) != 0) continue;  // not every entry is installed
    static auto* loaded = new std::vector<TERMINAL*>;   // never freed: the caps point into them
    loaded->push_back(cur_term);
    const TermCaps caps = terminfo_caps();
    checked++;
    char cup[] = "cup";
    const char* s = tigetstr(cup);
    ASSERT_TRUE(caps.cursor_to);
    for (int r = 0; r < 250; r += 7)
      for (int c = 0; c < 500; c += 3) ASSERT_EQ(caps.cursor_to(r, c), through_terminfo(s, r, c));
    const struct {
      const char* cap;
      const std::function<std::string(int)>& f;
    } counted[] = {{"cuu", caps.up_n},    {"cud", caps.down_n}, {"cub", caps.left_n},
                   {"cuf", caps.right_n}, {"vpa", caps.row_to}, {"hpa", caps.col_to}};
    for (const auto& k : counted) {
      SCOPED_TRACE(k.cap);
      std::string capname = k.cap;
      const char* str = tigetstr(capname.data());
      if (str == nullptr || str == reinterpret_cast<char*>(-1)) {
        EXPECT_FALSE(k.f);
        continue;
      }
      ASSERT_TRUE(k.f);
      for (int n = 0; n < 500; n++) ASSERT_EQ(k.f(n), through_terminfo(str, n, 0));
    }
  }
  EXPECT_GE(checked, 5);
}

struct Size {
  int rows, cols;
};
const Size kSizes[] = {{25, 80}, {30, 100}};

// Random drawing, blanking, scrolling of every band (one-row bands at rows
// 1 and 24 often), clearing, repainting and cursor moves, several steps to a
// frame.
TEST(RendererOnTerminals, EveryFrameShowsTheGrid) {
  for (const char* name : kTerms) {
    const TermCaps caps = caps_of(name);
    ASSERT_TRUE(caps.cursor_to) << name;
    for (const Size& size : kSizes) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size.rows) + "x" +
                   std::to_string(size.cols));
      Renderer ren(caps);
      ren.set_size(size.rows, size.cols);
      Emulator term(size.rows, size.cols);
      Grid g;
      std::mt19937 rng(11);
      auto any_row = [&] {
        const unsigned k = rng() % 8;
        return k == 0 ? 1 : k == 1 ? SCREEN_ROWS - 1 : static_cast<int>(rng() % SCREEN_ROWS);
      };
      int frames = 0;
      for (int step = 0; frames < 3000; step++) {
        const unsigned k = rng() % 100;
        const int r = static_cast<int>(rng() % SCREEN_ROWS);
        const int c = static_cast<int>(rng() % SCREEN_COLS);
        if (k < 40) {
          g.set_cursor(c, r);
          const int n = 1 + static_cast<int>(rng() % 30);
          for (int i = 0; i < n; i++)
            g.put_char(rng() % 4 == 0 ? ' ' : static_cast<int>(rng() % 130));
        } else if (k < 50) {
          g.set_cursor(c, r);
          g.put_char('0' + static_cast<int>(rng() % 10));  // one cell, as a counter changes
        } else if (k < 60) {
          g.blank(c, r, 1 + static_cast<int>(rng() % 80));
        } else if (k < 73) {
          const int top = any_row();
          g.scroll_up(top);
          ren.scroll(top, 1);
        } else if (k < 86) {
          const int top = any_row();
          g.scroll_down(top);
          ren.scroll(top, -1);
        } else if (k < 88) {
          g.clear();
        } else if (k < 89) {
          fill(g);
        } else if (k < 90) {
          ren.invalidate();
        }
        if (rng() % 2 == 0)
          g.set_cursor(static_cast<int>(rng() % SCREEN_COLS),
                       static_cast<int>(rng() % SCREEN_ROWS));
        if (rng() % 3 != 0) continue;
        term.feed(ren.frame(g));
        frames++;
        ASSERT_TRUE(shows(term, g)) << "after step " << step;
      }
    }
  }
}

// The grid as large as the terminal, at the sizes terminals come in, and
// across resizes (the terminal keeping what fits, the grid too): random
// drawing, blanking, scrolling of every band, clearing and cursor moves, each
// frame's screen the grid.
TEST(RendererOnTerminals, EveryFrameShowsTheGridAtTheTerminalsSize) {
  const Size sizes[] = {{24, 80}, {25, 80}, {30, 100}, {43, 132}, {60, 200}};
  for (const char* name : kTerms) {
    const TermCaps caps = caps_of(name);
    SCOPED_TRACE(name);
    std::mt19937 rng(23);
    Renderer ren(caps);
    Emulator term(sizes[0].rows, sizes[0].cols);
    Grid g;
    int frames = 0;
    for (int round = 0; round < 2 * 5; round++) {
      // The first five rounds one size each, then resizes in a random order.
      const Size& size = round < 5 ? sizes[round] : sizes[rng() % 5];
      SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
      term.resize(size.rows, size.cols);
      g.set_size(size.rows, size.cols);
      ren.set_size(size.rows, size.cols);
      term.feed(ren.frame(g));
      ASSERT_TRUE(shows(term, g)) << "after the resize";
      const int R = size.rows, C = size.cols;
      for (int step = 0; frames < 400 * (round + 1); step++) {
        const unsigned k = rng() % 100;
        const int r = static_cast<int>(rng() % R);
        const int c = static_cast<int>(rng() % C);
        const unsigned t = rng() % 8;
        const int top = t == 0 ? 1 : t == 1 ? R - 1 : static_cast<int>(rng() % R);
        if (k < 40) {
          g.set_cursor(c, r);
          const int n = 1 + static_cast<int>(rng() % 40);
          for (int i = 0; i < n; i++)
            g.put_char(rng() % 4 == 0 ? ' ' : 32 + static_cast<int>(rng() % 95));
        } else if (k < 50) {
          g.set_cursor(c, r);
          g.put_char('0' + static_cast<int>(rng() % 10));
        } else if (k < 60) {
          g.blank(c, r, 1 + static_cast<int>(rng() % C));
        } else if (k < 73) {
          g.scroll_up(top);
          ren.scroll(top, 1);
        } else if (k < 86) {
          g.scroll_down(top);
          ren.scroll(top, -1);
        } else if (k < 88) {
          g.clear();
        }
        if (rng() % 2 == 0) g.set_cursor(static_cast<int>(rng() % C), static_cast<int>(rng() % R));
        if (rng() % 3 != 0) continue;
        term.feed(ren.frame(g));
        frames++;
        ASSERT_TRUE(shows(term, g)) << "after step " << step;
      }
    }
  }
}

// The editor's row edits at the window's head, near and at its foot: a line
// deleted (the band below moves up), opened (moves down), and bursts of 50.
TEST(RendererOnTerminals, BandScrollsAtTheWindowsEdges) {
  struct Case {
    const char* what;
    int top, n, times;
  };
  const Case cases[] = {
      {"delete on row 1", 1, 1, 1},        {"open on row 1", 1, -1, 1},
      {"delete on row 23", 23, 1, 1},      {"open on row 23", 23, -1, 1},
      {"delete on row 24", 24, 1, 1},      {"open on row 24", 24, -1, 1},
      {"50 deletes on row 24", 24, 1, 50}, {"50 opens on row 1", 1, -1, 50},
      {"50 deletes on row 23", 23, 1, 50}, {"whole screen up", 0, 1, 3},
  };
  for (const char* name : kTerms) {
    const TermCaps caps = caps_of(name);
    for (const Case& cs : cases) {
      SCOPED_TRACE(std::string(name) + ": " + cs.what);
      Renderer ren(caps);
      ren.set_size(SCREEN_ROWS, SCREEN_COLS);
      Emulator term(SCREEN_ROWS, SCREEN_COLS);
      Grid g;
      fill(g);
      term.feed(ren.frame(g));
      ASSERT_TRUE(shows(term, g));
      for (int i = 0; i < cs.times; i++) {
        if (cs.n > 0)
          g.scroll_up(cs.top);
        else
          g.scroll_down(cs.top);
        ren.scroll(cs.top, cs.n);
        g.set_cursor(0, cs.top);
        for (const char* p = "the line that came in"; *p; p++) g.put_char(*p);
        g.set_cursor(3, cs.top);
        term.feed(ren.frame(g));
        ASSERT_TRUE(shows(term, g)) << "after edit " << i + 1;
      }
    }
  }
}

// Handing the terminal back leaves the whole screen as its scrolling region:
// a line feed at the foot then scrolls the status row away too.
TEST(RendererOnTerminals, ReleaseRestoresTheWholeScreen) {
  for (const char* name : kTerms) {
    SCOPED_TRACE(name);
    Renderer ren(caps_of(name));
    ren.set_size(SCREEN_ROWS, SCREEN_COLS);
    Emulator term(SCREEN_ROWS, SCREEN_COLS);
    Grid g;
    fill(g);
    term.feed(ren.frame(g));
    g.scroll_up(1);
    ren.scroll(1, 1);
    term.feed(ren.frame(g));
    term.feed(ren.release());
    term.feed(std::string(caps_of(name).cursor_to(24, 0)) + "\n");
    EXPECT_EQ(term.row(0), grid_row(g, 1));
  }
}

// One line down at the window's foot, as the editor draws it: the band 1..24
// scrolled, the new last row and the line number in the status row. With the
// region kept and the cursor at the foot, that is one line feed, the row,
// a short way to the number and back: under 80 bytes a line.
TEST(RendererOnTerminals, ALineDownCostsLessThanEightyBytes) {
  for (const char* name : kTerms) {
    SCOPED_TRACE(name);
    Renderer ren(caps_of(name));
    ren.set_size(SCREEN_ROWS, SCREEN_COLS);
    Emulator term(SCREEN_ROWS, SCREEN_COLS);
    Grid g;
    fill(g);
    g.set_cursor(0, 24);
    term.feed(ren.frame(g));
    size_t most = 0;
    for (int line = 1000; line < 1040; line++) {
      g.scroll_up(1);
      ren.scroll(1, 1);
      char text[80];
      std::snprintf(text, sizeof text,
                    "%05d the quick brown fox jumps over the lazy dog and runs on and on a", line);
      g.set_cursor(0, 24);
      for (const char* p = text; *p; p++) g.put_char(*p);
      std::snprintf(text, sizeof text, "%d", line);
      g.set_cursor(6, 0);
      for (const char* p = text; *p; p++) g.put_char(*p);
      g.set_cursor(0, 24);
      const std::string bytes = ren.frame(g);
      term.feed(bytes);
      ASSERT_TRUE(shows(term, g)) << "line " << line;
      if (line > 1001 && bytes.size() > most) most = bytes.size();
    }
    // vt100's strings carry padding; the others are what the benchmark's
    // terminals get.
    if (std::string(name) != "vt100") {
      EXPECT_LT(most, 80u);
    }
  }
}

bool counter_cell(char c) { return c == ' ' || (c >= '0' && c <= '9'); }

// As shows(), but the cells of row 0 left of hold_cols may still show an
// older counter: a digit or a blank where the grid has a digit or a blank.
::testing::AssertionResult shows_lagging(const Emulator& term, const Grid& g, int hold_cols) {
  for (int r = 0; r < term.rows(); r++) {
    std::string want = r < SCREEN_ROWS ? grid_row(g, r) : std::string();
    want.resize(static_cast<size_t>(term.cols()), ' ');
    const std::string got = term.row(r);
    for (int c = 0; c < term.cols(); c++) {
      const char w = want[static_cast<size_t>(c)], h = got[static_cast<size_t>(c)];
      if (w == h || (r == 0 && c < hold_cols && counter_cell(w) && counter_cell(h))) continue;
      return ::testing::AssertionFailure()
             << "row " << r << " column " << c << "\n got: [" << got << "]\nwant: [" << want << "]";
    }
  }
  const VTermPos p = term.cursor();
  if (p.row != g.row() || p.col != g.col())
    return ::testing::AssertionFailure()
           << "cursor at " << p.row << "," << p.col << ", grid at " << g.row() << "," << g.col();
  return ::testing::AssertionSuccess();
}

void put_text(Grid& g, int col, int row, const char* text) {
  g.set_cursor(col, row);
  for (const char* p = text; *p; p++) g.put_char(*p);
}

// Frames that let the counters lag, between frames that don't, over random
// edits that favour row 0 (digits, blanks, letters, a cleared row, whole
// screen scrolls): a lagging frame shows everything but older counter cells,
// with the cursor in its place; the next frame that does not hold shows the
// grid exactly, and held() says whether anything was left behind.
TEST(RendererOnTerminals, CountersLagOnlyWhileHeld) {
  constexpr int HOLD = 23;
  for (const char* name : kTerms) {
    SCOPED_TRACE(name);
    Renderer ren(caps_of(name));
    ren.set_size(SCREEN_ROWS, SCREEN_COLS);
    Emulator term(SCREEN_ROWS, SCREEN_COLS);
    Grid g;
    fill(g);
    put_text(g, 0, 0, "line: 1      column: 0    name.txt        edit:");
    term.feed(ren.frame(g));
    ASSERT_TRUE(shows(term, g));
    std::mt19937 rng(5);
    for (int step = 0; step < 3000; step++) {
      const unsigned k = rng() % 100;
      const int c = static_cast<int>(rng() % SCREEN_COLS);
      if (k < 30) {
        char num[16];
        std::snprintf(num, sizeof num, "%-5d", static_cast<int>(rng() % 30000));
        put_text(g, 6, 0, num);
      } else if (k < 50) {
        char num[16];
        std::snprintf(num, sizeof num, "%-3d", static_cast<int>(rng() % 80));
        put_text(g, 20, 0, num);
      } else if (k < 60) {
        g.set_cursor(static_cast<int>(rng() % 30), 0);
        g.put_char(rng() % 2 == 0 ? ' ' : 'a' + static_cast<int>(rng() % 26));
      } else if (k < 65) {
        g.blank(0, 0, SCREEN_COLS);
      } else if (k < 70) {
        put_text(g, 0, 0, "line: 1      column: 0    name.txt        edit:");
      } else if (k < 73) {
        g.scroll_up(0);
        ren.scroll(0, 1);
      } else if (k < 80) {
        g.scroll_up(1);
        ren.scroll(1, 1);
      } else {
        g.set_cursor(c, 1 + static_cast<int>(rng() % 24));
        g.put_char('a' + static_cast<int>(rng() % 26));
      }
      g.set_cursor(static_cast<int>(rng() % SCREEN_COLS), static_cast<int>(rng() % SCREEN_ROWS));
      if (rng() % 2 != 0) continue;
      if (rng() % 4 != 0) {
        term.feed(ren.frame(g, HOLD));
        ASSERT_TRUE(shows_lagging(term, g, HOLD)) << "after step " << step;
        bool differs = false;
        for (int col = 0; col < HOLD; col++) differs |= term.row(0)[col] != grid_row(g, 0)[col];
        ASSERT_EQ(ren.held(), differs) << "after step " << step;
      } else {
        term.feed(ren.frame(g));
        ASSERT_TRUE(shows(term, g)) << "after step " << step;
        ASSERT_FALSE(ren.held());
      }
    }
    term.feed(ren.frame(g));
    ASSERT_TRUE(shows(term, g));
  }
}

// A renderer and an emulator showing a status row and an empty window.
struct StatusRig {
  explicit StatusRig(const char* name) : ren(caps_of(name)), term(SCREEN_ROWS, SCREEN_COLS) {
    ren.set_size(SCREEN_ROWS, SCREEN_COLS);
    put_text(g, 0, 0, "line: 1      column: 0     ..no file..    insert:");
    g.set_cursor(0, 1);
    term.feed(ren.frame(g));
  }
  Renderer ren;
  Emulator term;
  Grid g;
};

// Typing at the end of a line while the column counter lags: each key costs
// the terminal the typed character alone; once the keys pause, one short
// frame brings the counter up to date.
TEST(RendererOnTerminals, ATypedKeyCostsOneByteWhileTheCountersLag) {
  for (const char* name : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
    SCOPED_TRACE(name);
    StatusRig t(name);
    for (int col = 0; col < 40; col++) {
      put_text(t.g, col, 1, "x");
      char num[16];
      std::snprintf(num, sizeof num, "%-3d", col + 1);
      put_text(t.g, 20, 0, num);
      t.g.set_cursor(col + 1, 1);
      const std::string bytes = t.ren.frame(t.g, 23);
      t.term.feed(bytes);
      ASSERT_TRUE(shows_lagging(t.term, t.g, 23)) << "column " << col;
      EXPECT_EQ(bytes, "x") << "column " << col;
    }
    const std::string flush = t.ren.frame(t.g);
    t.term.feed(flush);
    ASSERT_TRUE(shows(t.term, t.g));
    EXPECT_LT(flush.size(), 16u);
  }
}

// A frame that redraws more than one text row (a command's new window) is
// shown whole at once, counters included: the user waits for such a frame,
// it is not one of a burst of keys.
TEST(RendererOnTerminals, AFrameOfManyRowsHoldsNoCounter) {
  for (const char* name : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
    SCOPED_TRACE(name);
    StatusRig t(name);
    for (int rows = 1; rows <= 3; rows++) {
      SCOPED_TRACE(rows);
      char num[16];
      std::snprintf(num, sizeof num, "%-5d", 100 * rows);
      put_text(t.g, 6, 0, num);
      for (int r = 1; r <= rows; r++) put_text(t.g, 0, r, rows % 2 == 0 ? "even" : "odd ");
      t.term.feed(t.ren.frame(t.g, 23));
      if (rows == 1) {
        EXPECT_TRUE(t.ren.held());
        ASSERT_TRUE(shows_lagging(t.term, t.g, 23));
      } else {
        EXPECT_FALSE(t.ren.held());
        ASSERT_TRUE(shows(t.term, t.g));
      }
    }
  }
}

}  // namespace
}  // namespace quen

namespace quen {
namespace {

// Wide characters, narrow ones beyond ASCII and combining marks among the
// same random drawing, scrolling and clearing: the terminal shows each cell
// of the grid, a wide character over its two cells, its marks on its letter
// (one to three, as Hindi, pointed Hebrew and decomposed Vietnamese have
// them, and now and then more than a cell keeps, the rest dropped by both).
// (A wide character never takes the last column: the grid moves it on.)
TEST(RendererOnTerminals, WideAndCombiningCharactersShowAsTheGridHasThem) {
  const int wide[] = {0x65E5, 0x672C, 0x1F600, 0xAC00};
  const int narrow[] = {0xE9, 0xDA, 0x436, 0x3B1};
  const int marks[] = {0x301, 0x308, 0x94D, 0x941, 0x5B0, 0x5BC, 0x323, 0x302};
  for (const char* name : {"xterm-256color", "tmux-256color"}) {
    const TermCaps caps = caps_of(name);
    ASSERT_TRUE(caps.cursor_to) << name;
    for (const Size& size : kSizes) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size.rows) + "x" +
                   std::to_string(size.cols));
      Renderer ren(caps);
      ren.set_size(size.rows, size.cols);
      Emulator term(size.rows, size.cols, true);
      Grid g;
      std::mt19937 rng(23);
      int frames = 0;
      for (int step = 0; frames < 1500; step++) {
        const unsigned k = rng() % 100;
        const int r = static_cast<int>(rng() % SCREEN_ROWS);
        const int c = static_cast<int>(rng() % (SCREEN_COLS - 2));
        if (k < 50) {
          g.set_cursor(c, r);
          const int n = 1 + static_cast<int>(rng() % 20);
          bool after_letter = false;
          for (int i = 0; i < n && g.col() < SCREEN_COLS - 2 && g.row() == r; i++) {
            const unsigned t = rng() % 5;
            if (t == 0) {
              g.put_cell(wide[rng() % 4], 2);
            } else if (t == 1) {
              g.put_cell(narrow[rng() % 4], 1);
            } else if (t == 2 && after_letter) {
              const int m = rng() % 16 == 0 ? Grid::MARKS + 2 : 1 + static_cast<int>(rng() % 3);
              int at = g.col() - 1;
              if (g.uc_data(r)[at] == Grid::WIDE_RIGHT) at--;
              std::vector<int> put;
              for (int j = 0; j < m; j++) {
                put.push_back(marks[rng() % 8]);
                g.put_cell(put.back(), 0);
              }
              // The cell keeps them all, up to what a cell holds.
              put.resize(Grid::MARKS, 0);
              ASSERT_EQ(std::vector<int>(g.marks(at, r), g.marks(at, r) + Grid::MARKS), put)
                  << "step " << step;
            } else {
              g.put_char(rng() % 4 == 0 ? ' ' : 'a' + static_cast<int>(rng() % 26));
            }
            after_letter = t != 2;
          }
        } else if (k < 62) {
          g.blank(static_cast<int>(rng() % SCREEN_COLS), r, 1 + static_cast<int>(rng() % 80));
        } else if (k < 75) {
          const int top = 1 + static_cast<int>(rng() % (SCREEN_ROWS - 1));
          g.scroll_up(top);
          ren.scroll(top, 1);
        } else if (k < 88) {
          const int top = 1 + static_cast<int>(rng() % (SCREEN_ROWS - 1));
          g.scroll_down(top);
          ren.scroll(top, -1);
        } else if (k < 90) {
          g.clear();
        } else if (k < 91) {
          ren.invalidate();
        }
        g.set_cursor(static_cast<int>(rng() % SCREEN_COLS), static_cast<int>(rng() % SCREEN_ROWS));
        if (rng() % 3 != 0) continue;
        const std::string bytes = ren.frame(g);
        term.feed(bytes);
        frames++;
        for (int row = 0; row < SCREEN_ROWS; row++) {
          const auto got = term.chars(row), want = grid_chars(g, row, size.cols);
          size_t at = 0;
          while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
          ASSERT_EQ(got, want) << "row " << row << " after step " << step << ", from " << at
                               << ": got " << (at < got.size() ? got[at] : 0) << " want "
                               << (at < want.size() ? want[at] : 0);
        }
        const VTermPos p = term.cursor();
        ASSERT_EQ(p.row, g.row()) << step;
        ASSERT_EQ(p.col, g.col()) << step;
      }
    }
  }
}

// The same characters on grids of the terminal's own size, from 80x24 to
// 200x60, and across resizes that cut a wide character at the new edge:
// wide ones up to the last column (where the grid moves them on), marks on
// every kind of cell.
TEST(RendererOnTerminals, WideAndCombiningCharactersAtEverySizeAndAcrossResizes) {
  const Size sizes[] = {{24, 80}, {25, 80}, {30, 100}, {43, 132}, {60, 200}};
  const int wide[] = {0x65E5, 0x672C, 0x1F600, 0xAC00};
  const int narrow[] = {0xE9, 0xDA, 0x436, 0x3B1};
  const int marks[] = {0x301, 0x308, 0x94D, 0x941, 0x5B0, 0x5BC, 0x323, 0x302};
  for (const char* name : {"xterm-256color", "tmux-256color"}) {
    const TermCaps caps = caps_of(name);
    ASSERT_TRUE(caps.cursor_to) << name;
    SCOPED_TRACE(name);
    std::mt19937 rng(29);
    Renderer ren(caps);
    Emulator term(sizes[0].rows, sizes[0].cols, true);
    Grid g;
    int frames = 0;
    for (int round = 0; round < 2 * 5; round++) {
      const Size& size = round < 5 ? sizes[round] : sizes[rng() % 5];
      SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
      term.resize(size.rows, size.cols);
      g.set_size(size.rows, size.cols);
      ren.set_size(size.rows, size.cols);
      const int R = size.rows, C = size.cols;
      for (int step = 0; frames < 300 * (round + 1); step++) {
        const unsigned k = rng() % 100;
        const int r = static_cast<int>(rng() % R);
        // Runs start anywhere, the last columns often.
        const int c =
            rng() % 4 == 0 ? C - 1 - static_cast<int>(rng() % 4) : static_cast<int>(rng() % C);
        if (k < 50) {
          g.set_cursor(c, r);
          const int n = 1 + static_cast<int>(rng() % 20);
          bool after_letter = false;
          for (int i = 0; i < n && g.row() == r && g.col() < C - 1; i++) {
            const unsigned t = rng() % 5;
            if (t == 0) {
              g.put_cell(wide[rng() % 4], 2);
            } else if (t == 1) {
              g.put_cell(narrow[rng() % 4], 1);
            } else if (t == 2 && after_letter) {
              const int m = 1 + static_cast<int>(rng() % 3);
              for (int j = 0; j < m; j++) g.put_cell(marks[rng() % 8], 0);
            } else {
              g.put_char(rng() % 4 == 0 ? ' ' : 'a' + static_cast<int>(rng() % 26));
            }
            after_letter = t != 2;
          }
        } else if (k < 62) {
          g.blank(static_cast<int>(rng() % C), r, 1 + static_cast<int>(rng() % C));
        } else if (k < 75) {
          const int top = 1 + static_cast<int>(rng() % (R - 1));
          g.scroll_up(top);
          ren.scroll(top, 1);
        } else if (k < 88) {
          const int top = 1 + static_cast<int>(rng() % (R - 1));
          g.scroll_down(top);
          ren.scroll(top, -1);
        } else if (k < 89) {
          g.clear();
        }
        g.set_cursor(static_cast<int>(rng() % C), static_cast<int>(rng() % R));
        if (rng() % 3 != 0) continue;
        term.feed(ren.frame(g));
        frames++;
        for (int row = 0; row < R; row++)
          ASSERT_EQ(term.chars(row), grid_chars(g, row, C)) << "row " << row << " step " << step;
        const VTermPos p = term.cursor();
        ASSERT_EQ(p.row, g.row()) << step;
        ASSERT_EQ(p.col, g.col()) << step;
      }
    }
  }
}

}  // namespace
}  // namespace quen
