// The frame: scrolls first, then each changed row's changed stretches, then
// the cursor. Every cursor move is the shortest the terminal has for it
// (absolute, from home, from the saved cursor, or relative: steps, counts,
// tabs, or the row's own text written again), and the scrolling region stays
// set between frames, so a scroll that follows another costs one byte.
#include "platform/render.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace quen {

namespace {

char shown_as(char c) { return c >= 32 && c < 127 ? c : '?'; }

void put_utf8(std::string& out, int cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Rows of bytes compared eight cells at a time: most rows of a frame differ
// in a cell or two, or not at all.
uint64_t word_at(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
constexpr bool LITTLE = std::endian::native == std::endian::little;

// The first cell of from..n-1 where a and b differ, or n.
int first_diff(const char* a, const char* b, int from, int n) {
  int i = from;
  if constexpr (LITTLE)
    for (; i + 8 <= n; i += 8)
      if (const uint64_t x = word_at(a + i) ^ word_at(b + i); x != 0)
        return i + std::countr_zero(x) / 8;
  for (; i < n; i++)
    if (a[i] != b[i]) return i;
  return n;
}

// The last cell of 0..n-1 where a and b differ, or -1.
int last_diff(const char* a, const char* b, int n) {
  int i = n;
  if constexpr (LITTLE)
    for (; i >= 8; i -= 8)
      if (const uint64_t x = word_at(a + i - 8) ^ word_at(b + i - 8); x != 0)
        return i - 1 - std::countl_zero(x) / 8;
  for (; i > 0; i--)
    if (a[i - 1] != b[i - 1]) return i - 1;
  return -1;
}

// The last cell of 0..n-1 that is not blank, or -1.
int last_not_blank(const char* a, int n) {
  constexpr uint64_t BLANKS = 0x2020202020202020ULL;
  int i = n;
  if constexpr (LITTLE)
    for (; i >= 8; i -= 8)
      if (const uint64_t x = word_at(a + i - 8) ^ BLANKS; x != 0)
        return i - 1 - std::countl_zero(x) / 8;
  for (; i > 0; i--)
    if (a[i - 1] != ' ') return i - 1;
  return -1;
}

constexpr int NO_WAY = 1 << 20;  // the cost of a move the terminal cannot make

std::vector<std::string> table(const std::function<std::string(int)>& f, int from, int to) {
  std::vector<std::string> t(static_cast<size_t>(to + 1));
  if (f)
    for (int n = from; n <= to; n++) t[static_cast<size_t>(n)] = f(n);
  return t;
}

int len(const std::string& s) { return s.empty() ? NO_WAY : static_cast<int>(s.size()); }

// How a part of a move is made.
enum { BY_NONE, BY_STEPS, BY_COUNT, BY_ABS, BY_TEXT, BY_TABS, BY_CR };
enum { FROM_CUR, FROM_CUP, FROM_HOME, FROM_SAVED };
enum { IN_PLACE, CURSOR_ROW_FIRST, CURSOR_ROW_LAST };
enum { SAVE_NONE, SAVE_AT_CURSOR, SAVE_AT_START };

}  // namespace

struct Renderer::Move {
  int cost = NO_WAY;
  int from = FROM_CUP;
  int vhow = BY_NONE, hhow = BY_NONE;
};

// A stretch of the row's own text can be written again to move over it only
// where it holds no character beyond ASCII; a screen of bytes alone holds none.
bool Renderer::text_ok(const char* row_now, int from, int to) const {
  if (row_now == nullptr) return false;
  if (!wide_) return true;
  for (int i = from; i < to; i++)
    if (row_now[i] == Grid::CELL_WIDE) return false;
  return true;
}

Renderer::Renderer(const TermCaps& caps) : caps_(caps) { set_size(SCREEN_ROWS, SCREEN_COLS); }

void Renderer::set_size(int rows, int cols) {
  term_rows_ = rows;
  term_cols_ = cols;
  const int R = rows < MAX_ROWS ? rows : MAX_ROWS, C = cols < MAX_COLS ? cols : MAX_COLS;
  if (R != rows_ || C != cols_ || cup_.empty()) {
    rows_ = R;
    cols_ = C;
    cup_.assign(static_cast<size_t>(R) * C, std::string());
    up_ = table(caps_.up_n, 1, R - 1);
    down_ = table(caps_.down_n, 1, R - 1);
    left_ = table(caps_.left_n, 1, C);  // from the column past the last one
    right_ = table(caps_.right_n, 1, C);
    vpa_ = table(caps_.row_to, 0, R - 1);
    hpa_ = table(caps_.col_to, 0, C - 1);
    shown_.assign(static_cast<size_t>(R) * C, ' ');
    shown_uc_.assign(static_cast<size_t>(R) * C, 0);
    shown_mk_.assign(static_cast<size_t>(R) * C * Grid::MARKS, 0);
    shown_beyond_ = false;
    horiz_memo_.assign(size_t{1} << HORIZ_BITS, HorizMemo{});
    move_memo_.assign(size_t{1} << MOVE_BITS, MoveMemo{});
    known_.assign(static_cast<size_t>(R), 0);
    plans_.assign(static_cast<size_t>(R), RowPlan{});
  }
  valid_ = false;
}

void Renderer::set_region(std::string& out, int top, int bottom) {
  out += caps_.set_region(top, bottom);
  region_top_ = top;
  region_bot_ = bottom;
  st_.cur = Pos{};  // setting the region may home the cursor
}

std::string Renderer::release() {
  // Scrolls not yet sent are dropped with what they assumed: the terminal
  // still has the region of the last frame.
  if (!pending_.empty()) {
    pending_.clear();
    valid_ = false;
  }
  region_top_ = sent_top_;
  region_bot_ = sent_bot_;
  std::string out;
  if (caps_.set_region && (region_top_ != 0 || region_bot_ != term_rows_ - 1)) {
    set_region(out, 0, term_rows_ - 1);
    sent_top_ = region_top_;
    sent_bot_ = region_bot_;
  }
  return out;
}

// A move down stops at (or scrolls at) the region's foot, a move up at its
// head: relative moves never cross them.
int Renderer::vert_cost(int from, int to, int* how) const {
  *how = BY_NONE;
  if (from == to) return 0;
  const int n = from < to ? to - from : from - to;
  int best = len(vpa_[static_cast<size_t>(to)]);
  *how = BY_ABS;
  const bool blocked = from < to ? (from <= region_bot_ && region_bot_ < to)
                                 : (to < region_top_ && region_top_ <= from);
  if (blocked) return best;
  const std::string& step = from < to ? caps_.down1 : caps_.up1;
  const std::vector<std::string>& count = from < to ? down_ : up_;
  const int steps = step.empty() ? NO_WAY : n * static_cast<int>(step.size());
  if (steps < best) {
    best = steps;
    *how = BY_STEPS;
  }
  const int counted = len(count[static_cast<size_t>(n)]);
  if (counted < best) {
    best = counted;
    *how = BY_COUNT;
  }
  return best;
}

// row_now: what the target row shows (or will show) from `from` on, written
// again to move right; null when it is not known.
int Renderer::horiz_cost(int from, int to, const char* row_now, int* how) const {
  *how = BY_NONE;
  if (from == to) return 0;
  // On a screen of bytes alone the cost is the same on every row: kept.
  if (!wide_) {
    const int key = ((from * MAX_COLS + to) << 1) | (row_now != nullptr ? 1 : 0);
    HorizMemo& e = horiz_memo_[(static_cast<unsigned>(key) * 2654435761U) >> (32 - HORIZ_BITS)];
    if (e.key != key) {
      int way = BY_NONE;
      const int cost = horiz_calc(from, to, row_now, &way);
      e = HorizMemo{key, cost, way};
    }
    *how = e.how;
    return e.cost;
  }
  return horiz_calc(from, to, row_now, how);
}

int Renderer::horiz_calc(int from, int to, const char* row_now, int* how) const {
  int best = len(hpa_[static_cast<size_t>(to)]);
  *how = BY_ABS;
  auto take = [&](int cost, int way) {
    if (cost < best) {
      best = cost;
      *how = way;
    }
  };
  if (to > from) {
    const int n = to - from;
    if (!caps_.right1.empty()) take(n * static_cast<int>(caps_.right1.size()), BY_STEPS);
    take(len(right_[static_cast<size_t>(n)]), BY_COUNT);
    if (text_ok(row_now, from, to)) take(n, BY_TEXT);
    const int tabs = to / 8 - from / 8;
    if (!caps_.to_tab.empty() && tabs > 0) {
      const int rest = to - to / 8 * 8;
      const int after = rest == 0                         ? 0
                        : text_ok(row_now, to - rest, to) ? rest
                                                          : len(right_[static_cast<size_t>(rest)]);
      take(tabs * static_cast<int>(caps_.to_tab.size()) + after, BY_TABS);
    }
  } else {
    const int n = from - to;
    if (!caps_.left1.empty()) take(n * static_cast<int>(caps_.left1.size()), BY_STEPS);
    take(len(left_[static_cast<size_t>(n)]), BY_COUNT);
    if (!caps_.to_col0.empty()) {
      int sub = 0;
      const int rest = to == 0 ? 0 : horiz_cost(0, to, row_now, &sub);
      take(static_cast<int>(caps_.to_col0.size()) + rest, BY_CR);
    }
  }
  return best;
}

// Made when first needed: most places are never the target of a move.
const std::string& Renderer::cup(int row, int col) const {
  std::string& s = cup_[(static_cast<size_t>(row) * cols_) + col];
  if (s.empty() && caps_.cursor_to) s = caps_.cursor_to(row, col);
  return s;
}

Renderer::Move Renderer::best_move(const State& s, int row, int col, const char* row_now) const {
  Move m;
  auto from = [&](Pos p, int base_cost, int kind) {
    if (base_cost >= m.cost) return;
    int vhow = 0, hhow = 0;
    const int cost =
        base_cost + vert_cost(p.row, row, &vhow) + horiz_cost(p.col, col, row_now, &hhow);
    if (cost < m.cost) m = Move{cost, kind, vhow, hhow};
  };
  // On a screen of bytes alone all but the way from the saved cursor is the
  // same each time the cursor goes from here to there: kept, as the frame's
  // trials and the keys that follow ask for the same moves again.
  MoveMemo* e = nullptr;
  const int text = row_now != nullptr ? 1 : 0;
  if (!wide_) {
    const unsigned h =
        ((static_cast<unsigned>(s.cur.row) * 131U + static_cast<unsigned>(s.cur.col)) *
         2654435761U) ^
        ((static_cast<unsigned>(row) * 257U + static_cast<unsigned>(col) * 2U +
          static_cast<unsigned>(text)) *
         40503U) ^
        (static_cast<unsigned>(region_top_) * 7919U + static_cast<unsigned>(region_bot_));
    e = &move_memo_[h >> (32 - MOVE_BITS)];
  }
  if (e != nullptr && e->cur.row == s.cur.row && e->cur.col == s.cur.col && e->row == row &&
      e->col == col && e->text == text && e->top == region_top_ && e->bot == region_bot_) {
    m = Move{e->cost, e->from, e->vhow, e->hhow};
  } else {
    m.cost = len(cup(row, col));
    if (s.cur.row >= 0) from(s.cur, 0, FROM_CUR);
    if (!caps_.to_home.empty()) from(Pos{0, 0}, static_cast<int>(caps_.to_home.size()), FROM_HOME);
    if (e != nullptr)
      *e =
          MoveMemo{s.cur, row, col, text, region_top_, region_bot_, m.cost, m.from, m.vhow, m.hhow};
  }
  if (s.saved.row >= 0 && !caps_.restore_pos.empty())
    from(s.saved, static_cast<int>(caps_.restore_pos.size()), FROM_SAVED);
  return m;
}

void Renderer::emit_move(std::string& out, State& s, const Move& m, int row, int col,
                         const char* row_now) const {
  Pos p;
  switch (m.from) {
    case FROM_CUP:
      out += cup(row, col);
      s.cur = Pos{row, col};
      return;
    case FROM_HOME:
      out += caps_.to_home;
      p = Pos{0, 0};
      break;
    case FROM_SAVED:
      out += caps_.restore_pos;
      p = s.saved;
      break;
    default:
      p = s.cur;
  }
  const int n = row > p.row ? row - p.row : p.row - row;
  switch (m.vhow) {
    case BY_STEPS:
      for (int i = 0; i < n; i++) out += row > p.row ? caps_.down1 : caps_.up1;
      break;
    case BY_COUNT:
      out += (row > p.row ? down_ : up_)[static_cast<size_t>(n)];
      break;
    case BY_ABS:
      out += vpa_[static_cast<size_t>(row)];
      break;
    default:
      break;
  }
  int c = p.col, how = m.hhow;
  for (;;) {
    const int k = col > c ? col - c : c - col;
    switch (how) {
      case BY_STEPS:
        for (int i = 0; i < k; i++) out += col > c ? caps_.right1 : caps_.left1;
        break;
      case BY_COUNT:
        out += (col > c ? right_ : left_)[static_cast<size_t>(k)];
        break;
      case BY_ABS:
        out += hpa_[static_cast<size_t>(col)];
        break;
      case BY_TEXT:
        for (int i = c; i < col; i++) out += shown_as(row_now[i]);
        break;
      case BY_TABS:
        for (int i = col / 8 - c / 8; i > 0; i--) out += caps_.to_tab;
        c = col / 8 * 8;
        if (c != col) {
          how = text_ok(row_now, c, col) ? BY_TEXT : BY_COUNT;
          continue;
        }
        break;
      case BY_CR:
        out += caps_.to_col0;
        c = 0;
        if (col != 0) {
          horiz_cost(0, col, row_now, &how);
          continue;
        }
        break;
      default:
        break;
    }
    break;
  }
  s.cur = Pos{row, col};
}

bool Renderer::move_to(std::string& out, State& s, int row, int col, const char* row_now,
                       size_t limit) const {
  if (s.cur.row == row && s.cur.col == col) return true;
  const Move m = best_move(s, row, col, row_now);
  if (out.size() + static_cast<size_t>(m.cost) >= limit) return false;
  emit_move(out, s, m, row, col, row_now);
  return true;
}

// The terminal's bottom-right cell of the region or the screen, written,
// would scroll it where the terminal wraps at once.
bool Renderer::corner_scrolls(int r) const {
  return caps_.wraps_at_once && cols_ == term_cols_ && (r == term_rows_ - 1 || r == region_bot_);
}

void Renderer::scroll(int top, int n) {
  if (!valid_ || top < 0 || top >= rows_ || (n != 1 && n != -1)) return;
  const int bottom = rows_ - 1;
  // A band of one row is simply drawn again: terminals ignore a scrolling
  // region of one row and would scroll the whole screen.
  if (top == bottom) return;
  // A band of blanks looks the same scrolled.
  bool blank = true;
  for (int r = top; r <= bottom && blank; r++) {
    if (!known_[r]) blank = false;
    for (int c = 0; c < cols_ && blank; c++) blank = sh(r)[c] == ' ';
  }
  if (blank) return;
  const std::string& step = n > 0 ? caps_.scroll_fwd : caps_.scroll_rev;
  if (step.empty()) return;  // the rows are redrawn
  if (region_top_ != top || region_bot_ != bottom) {
    if (!caps_.set_region) return;
    set_region(pending_, top, bottom);
  }
  const int at = n > 0 ? bottom : top;
  move_to(pending_, st_, at, st_.cur.row >= 0 ? st_.cur.col : 0, nullptr);
  pending_ += step;
  const size_t band = static_cast<size_t>(bottom - top) * cols_;
  const size_t rows = static_cast<size_t>(bottom - top);
  const auto cols = static_cast<size_t>(cols_);
  if (n > 0) {
    std::memmove(sh(top), sh(top + 1), band);
    std::memmove(&known_[top], &known_[top + 1], rows);
    std::memset(sh(bottom), ' ', cols);
    if (shown_beyond_) {
      std::memmove(shuc(top), shuc(top + 1), band * sizeof(int));
      std::memmove(shmk(top), shmk(top + 1), band * Grid::MARKS * sizeof(int));
      std::memset(shuc(bottom), 0, cols * sizeof(int));
      std::memset(shmk(bottom), 0, cols * Grid::MARKS * sizeof(int));
    }
    known_[bottom] = 1;
  } else {
    std::memmove(sh(top + 1), sh(top), band);
    std::memmove(&known_[top + 1], &known_[top], rows);
    std::memset(sh(top), ' ', cols);
    if (shown_beyond_) {
      std::memmove(shuc(top + 1), shuc(top), band * sizeof(int));
      std::memmove(shmk(top + 1), shmk(top), band * Grid::MARKS * sizeof(int));
      std::memset(shuc(top), 0, cols * sizeof(int));
      std::memset(shmk(top), 0, cols * Grid::MARKS * sizeof(int));
    }
    known_[top] = 1;
  }
}

Renderer::RowPlan Renderer::plan_row(int r, const char* want) const {
  RowPlan p;
  const char* have = sh(r);
  int first = 0, last = cols_ - 1;
  if (known_[r]) {
    const auto n = static_cast<size_t>(cols_);
    if (std::memcmp(have, want, n) == 0 &&
        (!wide_ || (std::memcmp(shuc(r), want_uc_[r], n * sizeof(int)) == 0 &&
                    std::memcmp(shmk(r), want_mk_[r], n * Grid::MARKS * sizeof(int)) == 0)))
      return p;
    if (!wide_) {
      first = first_diff(have, want, 0, cols_);
      last = last_diff(have, want, cols_);
    } else {
      while (first < cols_ && same(r, first, want)) first++;
      if (first == cols_) return p;
      while (same(r, last, want)) last--;
    }
  }
  p.any = true;
  p.first = first;
  p.end = last;
  if (!caps_.eol_clear.empty()) {
    int text_end = cols_ - 1;  // the last cell that is not blank
    if (!wide_) {
      text_end = last_not_blank(want, cols_);
    } else {
      while (text_end >= 0 && want[text_end] == ' ' && want_mk_[r][marks_at(text_end)] == 0)
        text_end--;
    }
    const int from = text_end >= first ? text_end + 1 : first;  // where blanks start
    if (from <= last) {
      int at = from;  // the first cell of the blank tail that changes
      if (known_[r] && !wide_) {
        at = first_diff(have, want, at, cols_);
      } else if (known_[r]) {
        while (same(r, at, want)) at++;
      }
      // Beyond the grid's last column the terminal's row is blank, so clearing the whole
      // rest of the row changes nothing there.
      if (last - at + 1 > static_cast<int>(caps_.eol_clear.size())) {
        p.clear_from = at;
        p.end = from - 1;
      }
    }
  }
  if (p.clear_from < 0 && p.end == cols_ - 1 && corner_scrolls(r)) p.end--;
  return p;
}

bool Renderer::put_row(std::string& out, State& s, int r, const char* want, const RowPlan& p,
                       size_t limit) const {
  const bool known = known_[r] != 0;
  const int* uc = want_uc_[r];
  const char* have = sh(r);
  for (int c = p.first; !wide_ && c <= p.end;) {
    if (known && have[c] == want[c]) {
      c++;
      continue;
    }
    int e = c;
    for (;;) {
      while (e < p.end && !(known && have[e + 1] == want[e + 1])) e++;
      // One cell as shown between two stretches is written again: it costs
      // a byte, and no move costs less.
      if (e + 2 > p.end || have[e + 2] == want[e + 2]) break;
      e += 2;
    }
    const auto n = static_cast<size_t>(e + 1 - c);
    if (!move_to(out, s, r, c, want, limit) || out.size() + n >= limit) return false;
    const size_t at = out.size();
    out.append(want + c, n);
    for (size_t k = at; k < out.size(); k++) out[k] = shown_as(out[k]);
    s.cur = Pos{r, e + 1};
    c = e + 1;
  }
  for (int c = p.first; wide_ && c <= p.end;) {
    if (known && same(r, c, want)) {
      c++;
      continue;
    }
    int e = c;
    while (e < p.end && !(known && same(r, e + 1, want))) e++;
    // A wide character is written whole, from its left half.
    if (uc[c] == Grid::WIDE_RIGHT && c > 0) c--;
    if (e + 1 < cols_ && uc[e + 1] == Grid::WIDE_RIGHT) e++;
    if (!move_to(out, s, r, c, want, limit)) return false;
    for (int k = c; k <= e; k++) {
      if (want[k] != Grid::CELL_WIDE || uc[k] == 0) {
        out += shown_as(want[k]);
      } else if (uc[k] != Grid::WIDE_RIGHT) {
        put_utf8(out, uc[k]);
      }
      const int* m = want_mk_[r] + marks_at(k);
      for (int i = 0; i < Grid::MARKS && m[i] != 0; i++) put_utf8(out, m[i]);
    }
    s.cur = Pos{r, e + 1};
    c = e + 1;
  }
  // At the terminal's last column the cursor waits to wrap (or has
  // wrapped): its place is then not certain.
  if (s.cur.row == r && s.cur.col >= term_cols_) s.cur = Pos{};
  if (s.cur.row == r && s.cur.col == cols_ && caps_.wraps_at_once) s.cur = Pos{};
  if (p.clear_from >= 0) {
    if (!move_to(out, s, r, p.clear_from, want, limit)) return false;
    out += caps_.eol_clear;
  }
  return out.size() < limit;
}

bool Renderer::draw(std::string& out, State& s, const Grid& g, const char* const* rows,
                    const RowPlan* plans, const int* list, int nlist, int order, int save,
                    size_t limit) const {
  const int cr = g.row(), cc = g.col();
  const char* cursor_row = rows[cr];
  if (save == SAVE_AT_START && s.cur.row >= 0 &&
      !(s.saved.row == s.cur.row && s.saved.col == s.cur.col)) {
    out += caps_.save_pos;
    s.saved = s.cur;
  }
  auto save_here = [&] {
    if (save == SAVE_AT_CURSOR && s.cur.row == cr && s.cur.col == cc &&
        !(s.saved.row == cr && s.saved.col == cc)) {
      out += caps_.save_pos;
      s.saved = s.cur;
    }
  };
  // A trial that has already sent as much as the best one is given up.
  auto row = [&](int r) {
    if (!put_row(out, s, r, rows[r], plans[r], limit)) return false;
    save_here();
    return out.size() < limit;
  };
  save_here();
  if (order == CURSOR_ROW_FIRST && plans[cr].any && !row(cr)) return false;
  for (int i = 0; i < nlist; i++)
    if ((list[i] != cr || order == IN_PLACE) && !row(list[i])) return false;
  if (order == CURSOR_ROW_LAST && plans[cr].any && !row(cr)) return false;
  return move_to(out, s, cr, cc, cursor_row, limit) && out.size() < limit;
}

namespace {

bool counter_cell(char c) { return c == ' ' || (c >= '0' && c <= '9'); }

}  // namespace

std::string Renderer::frame(const Grid& g, int hold_cols) {
  std::string out;
  held_ = false;
  // A repaint shows everything as it is.
  if (!valid_) hold_cols = 0;
  if (!valid_) {
    pending_.clear();
    st_ = State{};
    // Whatever region the terminal has, the whole screen from here on.
    if (caps_.set_region) set_region(out, 0, term_rows_ - 1);
    region_top_ = 0;
    region_bot_ = term_rows_ - 1;
    const bool cleared = !caps_.screen_clear.empty();
    if (cleared) {
      out += caps_.screen_clear;
      std::fill(shown_.begin(), shown_.end(), ' ');
      if (shown_beyond_) {
        std::fill(shown_uc_.begin(), shown_uc_.end(), 0);
        std::fill(shown_mk_.begin(), shown_mk_.end(), 0);
        shown_beyond_ = false;
      }
      st_.cur = Pos{0, 0};
    }
    // Nothing to clear with: every cell is written.
    std::fill(known_.begin(), known_.end(), cleared ? 1 : 0);
    valid_ = true;
  } else {
    out.swap(pending_);
  }
  // The grid is the terminal's size; a grid of another size (a resize not
  // yet laid out) is drawn where it overlaps, the rest blank.
  if (blank_.size() != static_cast<size_t>(cols_)) {
    blank_.assign(static_cast<size_t>(cols_), ' ');
    zero_.assign(static_cast<size_t>(cols_) * Grid::MARKS, 0);
  }
  fitted_.resize(static_cast<size_t>(rows_));
  fitted_uc_.resize(static_cast<size_t>(rows_));
  fitted_mk_.resize(static_cast<size_t>(rows_));
  const char* rows[MAX_ROWS];
  std::fill(std::begin(rows), std::end(rows), blank_.data());
  for (int r = 0; r < rows_; r++) {
    if (r >= g.rows()) {
      rows[r] = blank_.data();
      want_uc_[r] = want_mk_[r] = zero_.data();
    } else if (g.cols() == cols_) {
      rows[r] = g.row_data(r);
      want_uc_[r] = g.uc_data(r);
      want_mk_[r] = g.mark_data(r);
    } else {
      const int n = g.cols() < cols_ ? g.cols() : cols_;
      std::string& f = fitted_[static_cast<size_t>(r)];
      f.assign(static_cast<size_t>(cols_), ' ');
      f.replace(0, static_cast<size_t>(n), g.row_data(r), static_cast<size_t>(n));
      std::vector<int>& fu = fitted_uc_[static_cast<size_t>(r)];
      std::vector<int>& fm = fitted_mk_[static_cast<size_t>(r)];
      fu.assign(static_cast<size_t>(cols_), 0);
      fm.assign(static_cast<size_t>(cols_) * Grid::MARKS, 0);
      std::copy(g.uc_data(r), g.uc_data(r) + n, fu.begin());
      std::copy(g.mark_data(r), g.mark_data(r) + marks_at(n), fm.begin());
      // A wide character the edge cuts is not drawn half.
      if (n < g.cols() && g.uc_data(r)[n] == Grid::WIDE_RIGHT) {
        f[static_cast<size_t>(n - 1)] = ' ';
        fu[static_cast<size_t>(n - 1)] = 0;
        std::fill_n(fm.begin() + static_cast<std::ptrdiff_t>(marks_at(n - 1)), Grid::MARKS, 0);
      }
      rows[r] = f.data();
      want_uc_[r] = fu.data();
      want_mk_[r] = fm.data();
    }
  }
  wide_ = shown_beyond_ || g.beyond_ascii();
  RowPlan* const plans = plans_.data();  // each of the first rows_ is set below
  // The rows that change, top first: row 0 goes in front once it is planned.
  int changed[MAX_ROWS + 1];
  int* const text = changed + 1;
  int text_rows = 0;  // rows below the status row that change
  const auto width = static_cast<size_t>(cols_);
  // Most rows of a frame are as shown: where the grid's rows and the shown
  // ones are each one run of cells, four rows at a time.
  const int run_end = g.cols() == cols_ && !wide_ &&
                              std::memchr(&known_[0], 0, static_cast<size_t>(rows_)) == nullptr
                          ? (g.rows() < rows_ ? g.rows() : rows_)
                          : 1;
  for (int r = 1; r < rows_; r++) {
    if (r + 4 <= run_end && std::memcmp(sh(r), rows[r], 4 * width) == 0) {
      for (int k = 0; k < 4; k++) plans[r + k].any = false;
      r += 3;
      continue;
    }
    if (!wide_ && known_[r] && std::memcmp(sh(r), rows[r], width) == 0) {
      plans[r].any = false;
      continue;
    }
    plans[r] = plan_row(r, rows[r]);
    if (plans[r].any) text[text_rows++] = r;
  }
  // Row 0 as it is to be shown: the grid's, but for the counter cells held.
  // Only a frame of a key's own small change (a character, a line scrolled
  // in) waits for them: after a redraw of more rows, a command's for
  // instance, the screen is shown whole at once.
  char top[MAX_COLS];
  if (hold_cols > 0 && known_[0] && text_rows <= 1) {
    std::memcpy(top, rows[0], static_cast<size_t>(cols_));
    const int n = hold_cols < cols_ ? hold_cols : cols_;
    for (int c = 0; c < n; c++)
      if (top[c] != sh(0)[c] && counter_cell(top[c]) && counter_cell(sh(0)[c])) {
        top[c] = sh(0)[c];
        held_ = true;
      }
    if (held_) rows[0] = top;
  }
  plans[0] = plan_row(0, rows[0]);
  const int* list = plans[0].any ? changed : text;
  if (plans[0].any) changed[0] = 0;
  const int nlist = text_rows + (plans[0].any ? 1 : 0);
  // The cursor saved where the frame leaves it, where it starts, or not
  // (nothing to try when the saved cursor is already where it ends).
  const bool can_save = !caps_.save_pos.empty() && !caps_.restore_pos.empty() &&
                        !(st_.saved.row == g.row() && st_.saved.col == g.col());
  // Saving where the frame starts is no save when the cursor is saved there.
  const bool saves_at_start =
      st_.cur.row >= 0 && !(st_.saved.row == st_.cur.row && st_.saved.col == st_.cur.col);
  const int saves = !can_save ? 1 : saves_at_start ? 3 : 2;
  // The cursor's row in its place, first or last: whichever sends least
  // (the same when it is the only row, or the first or last that changed).
  const int cr = g.row();
  const bool before = nlist > 0 && list[0]<cr, after = nlist> 0 && list[nlist - 1] > cr;
  int orders[3], norders = 0;
  orders[norders++] = IN_PLACE;
  if (plans[cr].any && before) orders[norders++] = CURSOR_ROW_FIRST;
  if (plans[cr].any && after) orders[norders++] = CURSOR_ROW_LAST;
  std::string best, trial;
  State best_state;
  bool have_best = false;
  // A frame that saves the cursor sends less only if it also goes back to
  // it: it costs at least the changed cells, a byte for each way over the
  // unchanged cells between them, the clears, a save and a restore. A frame
  // without that is already that cheap needs no such try.
  size_t floor = caps_.save_pos.size() + caps_.restore_pos.size();
  for (int i = 0; i < nlist; i++) {
    const int r = list[i];
    const RowPlan& p = plans[r];
    bool gap = false;
    for (int c = p.first; c <= p.end; c++) {
      if (known_[r] && sh(r)[c] == rows[r][c]) {
        gap = true;
        continue;
      }
      floor += gap ? 2 : 1;
      gap = false;
    }
    if (p.clear_from >= 0) floor += caps_.eol_clear.size();
  }
  // Saving at the cursor's place changes a frame only if the cursor starts
  // there or the cursor's row is drawn before another: else the save would
  // come last, and that trial is the one without it and a save longer.
  const bool starts_at_cursor = st_.cur.row == cr && st_.cur.col == g.col();
  auto saves_at_cursor = [&](int order) {
    if (starts_at_cursor) return true;
    if (!plans[cr].any) return false;
    return order == CURSOR_ROW_FIRST || (order == IN_PLACE && after);
  };
  for (int save = 0; save < saves; save++) {
    if (save > 0 && best.size() <= floor) break;
    for (int k = 0; k < norders; k++) {
      if (save == SAVE_AT_CURSOR && !saves_at_cursor(orders[k])) continue;
      trial.clear();
      State s = st_;
      const size_t limit = have_best ? best.size() : SIZE_MAX;
      if (draw(trial, s, g, rows, plans, list, nlist, orders[k], save, limit)) {
        best.swap(trial);
        best_state = s;
        have_best = true;
      }
    }
  }
  out += best;
  st_ = best_state;
  for (int i = 0; i < nlist; i++) {
    const int r = list[i];
    const char* want = rows[r];
    const char keep = sh(r)[cols_ - 1];
    const int keep_uc = shuc(r)[cols_ - 1];
    int keep_mk[Grid::MARKS];
    std::memcpy(keep_mk, shmk(r) + marks_at(cols_ - 1), sizeof keep_mk);
    std::memcpy(sh(r), want, static_cast<size_t>(cols_));
    if (wide_) {
      std::memcpy(shuc(r), want_uc_[r], sizeof(int) * static_cast<size_t>(cols_));
      std::memcpy(shmk(r), want_mk_[r], sizeof(int) * Grid::MARKS * static_cast<size_t>(cols_));
    }
    // The corner cell left alone still shows what it showed.
    if (known_[r] && plans[r].end < cols_ - 1 && plans[r].clear_from < 0 && corner_scrolls(r)) {
      sh(r)[cols_ - 1] = keep;
      shuc(r)[cols_ - 1] = keep_uc;
      std::memcpy(shmk(r) + marks_at(cols_ - 1), keep_mk, sizeof keep_mk);
    }
    known_[r] = 1;
  }
  if (g.beyond_ascii()) shown_beyond_ = true;
  sent_top_ = region_top_;
  sent_bot_ = region_bot_;
  return out;
}

}  // namespace quen
