// find, findr, search, change and again: one range walker (srch1) over the
// lines, one line handler (srch2), and the builder of changed lines.

#include <cstdio>
#include <cstring>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

constexpr int SEARCHED = 200;  // only this much of a line is searched and changed

// Occurrences the walk met and changed, for its word at the end.
int16_t s_found = 0, s_changed = 0;

// What the walk found, said at its end: nothing found, or for change how
// many of the occurrences it changed. A walk stopped by a key says nothing.
void say_found(int16_t chng, bool stopped) {
  if (s_found == 0) {
    if (!stopped) setnotice("Not found.");
    return;
  }
  if (chng == 0) return;
  char word[80];
  std::snprintf(word, sizeof word, "Changed %s of %s.", counted(s_changed, nullptr),
                counted(s_found, nullptr));
  setnotice(word);
}

// The current line: all of it in `full` (up to the longest stored line),
// its first 200 characters NUL-terminated in `head`.
struct CurLine {
  char full[MAX_STORED + 1];
  char head[SEARCHED + 1];
  int16_t len;  // the whole line
  int16_t n;    // the searched part
};

void read_current(CurLine& c) {
  c.len = bufgetln(c.full, sizeof c.full);
  if (c.len > MAX_STORED) c.len = MAX_STORED;
  c.n = c.len > SEARCHED ? SEARCHED : c.len;
  std::memcpy(c.head, c.full, static_cast<size_t>(c.n));
  c.head[c.n] = 0;
}

// Stores the first part anew and keeps whatever lay beyond the searched
// 200 characters, so a change never cuts a long line.
void put_back(const CurLine& c, const char* first, int16_t firstlen) {
  static char out[MAX_STORED + SEARCHED + 1];
  int tail = c.len - c.n;
  std::memcpy(out, first, static_cast<size_t>(firstlen));
  std::memcpy(out + firstlen, c.full + c.n, static_cast<size_t>(tail));
  int total = firstlen + tail;
  if (total > MAX_STORED) total = MAX_STORED;
  bufrepl_walk(out, static_cast<int16_t>(total));
}

int lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// In a UTF-8 locale a word is made of letters beyond ASCII too (the rule
// of kill and the in-line search); one byte at a time elsewhere.
bool word_end(const char* line, int16_t n, int at) {
  if (!chutf8()) return delim(static_cast<unsigned char>(line[at])) != 0;
  return delim(static_cast<unsigned char>(line[at])) != 0 && chletter(line + at, n - at) == 0;
}

// Bytes of the occurrence of the mask (after its "^") at pos of the line of
// length n, or -1. A "?" stands for one character: in a UTF-8 locale one
// with its marks, of any number of bytes.
int match_at(const char* line, int16_t n, const char* m, int16_t mlen, int16_t pos) {
  if (wordon && pos > 0 && !word_end(line, n, chprev(line, pos))) return -1;
  int at = pos;
  const bool utf8 = chutf8();
  for (int i = 0; i < mlen; i++) {
    if (at >= n) return -1;
    if (m[i] == '?') {
      at = utf8 ? chnext(line, at, n) : at + 1;
      continue;
    }
    if (m[i] != line[at]) return -1;
    at++;
  }
  if (wordon && at < n && !word_end(line, n, at)) return -1;
  return at - pos;
}

// Where the part of the line that the mask's first k bytes matched at pos
// ends (a "?" over one whole character).
int match_end(const char* line, int n, const char* m, const char* upto, int pos) {
  int at = pos;
  for (const char* k = m; k < upto && at < n; k++) at = *k == '?' ? chnext(line, at, n) : at + 1;
  return at;
}

void redraw_row(int16_t col) {
  if (siderow != 0 && siderow == scrrow) {
    // A row scrolled sideways: the line as it now is, in the same view, so
    // that the change shows where it was made.
    edgetln();
    edpos = edscan(col);
    vgoto(0, scrrow);
    outcols(edbuf, 0, edlen);
    vgoto(col, scrrow);
    edview();
    return;
  }
  vgoto(0, scrrow);
  edshowln(b_line);
  vgoto(col, scrrow);
}

// The range arguments of find and findr; a bad one stops the command.
bool range_args(const char* line, int32_t* first, int32_t dfirst, int32_t* last, int32_t dlast) {
  int32_t ignored;
  return get3args(line, first, dfirst, last, dlast, &ignored, 0) == 0;
}

// Reads the search mask, and with chng the change mask, into s_mask and
// s_cmask; false when the search mask is empty and the command ends.
bool read_masks(int16_t chng) {
  char typed[CMDMAX + 1] = {};
  setprompt("Search mask? ");
  getcmnd(typed);
  if (typed[0] == 0) return false;
  std::strncpy(s_mask, typed, 200);
  s_mask[200] = 0;
  if (chng) {
    setprompt("Change mask? ");
    getcmnd(typed);
    std::strncpy(s_cmask, typed, 200);
    s_cmask[200] = 0;
  }
  return true;
}

// The walk's one wrap: to line 1 going down, to the last line going up.
void wrap_around(bool down) {
  if (down) {
    bufgo(1);
  } else {
    bufgo(maxline < TO_END ? TO_END : maxline + 1);
    bufup();
  }
}

}  // namespace

int delim(int c) {
  bool word =
      (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return word ? 0 : 1;
}

void find(const char* line) {
  if (TRACEPB("find")) {
    wd_args(line);
  }
  const WdExits exits("find");
  int32_t first, last;
  if (!range_args(line, &first, b_line + 1, &last, TO_END)) return;
  s_active = 0;
  srch1(first, last, 0, 1, 0);
  s_active = 1;
  s_back = 0;
}

void findr(const char* line) {
  if (TRACEPB("findr")) {
    wd_args(line);
  }
  const WdExits exits("findr");
  int32_t first, ignored;
  if (!range_args(line, &first, b_line - 1, &ignored, 0)) return;
  s_active = 0;
  srch1(first < 1 ? 1 : first, 1, 0, 1, 0);
  s_active = 1;
  s_back = 1;
}

void search(const char* line) {
  if (TRACEPB("search")) {
    wd_args(line);
  }
  const WdExits exits("search");
  int32_t first, last;
  if (!range_args(line, &first, 1, &last, TO_END)) return;
  s_active = 0;
  srch1(first, last, 0, 0, 1);
  s_active = 1;
}

void change(const char* line) {
  if (TRACEPB("change")) {
    wd_args(line);
  }
  const WdExits exits("change");
  int32_t first, last;
  if (!range_args(line, &first, 1, &last, TO_END)) return;
  s_active = 0;
  // The walk changes its blocks one after another: those it leaves go to
  // the work file several to a write (the shortcuts of lines in bulk; off,
  // one at a time, as the tests compare).
  const int16_t was = bulk_insert;
  if (fast_lines != 0) bulk_insert = 1;
  try {
    srch1(first, last, 1, 0, 1);
  } catch (const DiskErrorJump&) {
    bulk_insert = was;
    throw;
  }
  bulk_insert = was;
  s_active = 1;
}

void again() {
  TICKB("again");
  const WdExits exits("again");
  if (!s_active) {
    // "change" twice and no "search" is the message as users know it: kept.
    cmderr("no change/find/change active");
    return;
  }
  // After find or findr, the line of the occurrence just found is passed over.
  if (s_line == b_line && s_chng == 0 && s_wrap == 1 && s_each == 0)
    s_line = s_back ? s_line - 1 : s_line + 1;
  else
    s_line = b_line;
  srch1(s_line, s_end, s_chng, s_wrap, s_each);
}

void srch1(int32_t first, int32_t last, int16_t chng, int16_t wrap, int16_t each) {
  if (TRACEPB("srch1")) {
    wd_args(first, last, chng, wrap, each);
  }
  const WdExits exits("srch1");
  s_line = first;
  s_end = last;
  s_chng = chng;
  s_wrap = wrap;
  s_each = each;

  if (!s_active && !read_masks(chng)) return;
  if (s_mask[0] == 0) return;
  char mask[201], cmask[201];
  std::memcpy(mask, s_mask, sizeof mask);
  std::memcpy(cmask, s_cmask, sizeof cmask);

  int32_t ret = b_line;
  bufgo(first);
  if (b_line > maxline) bufup();
  int32_t start = b_line;
  s_line = start;
  s_end = last;

  int16_t sanchor = mask[0] == '^';
  auto mlen = static_cast<int16_t>(std::strlen(mask));
  int16_t eanchor = 0;
  if (mlen > 0 && mask[mlen - 1] == '$') {
    eanchor = 1;
    mask[--mlen] = 0;
  }
  auto masklen = static_cast<int16_t>(mlen - sanchor);

  int16_t answer = 0;
  bool stopped = false;
  s_found = 0;
  s_changed = 0;
  setprompt("-- searching --");
  // Down when the start is not below the end, else up; at the buffer's end
  // in that direction the walk may wrap once and go on to its start line.
  const bool down = start <= last;
  if (!down && last < 1) last = 1;
  while (down ? b_line <= last : b_line >= last) {
    if (stopkey()) {
      stopped = true;
      break;
    }
    int16_t r = srch2(mask, cmask, chng, each, &answer, sanchor, eanchor, masklen);
    if (r == 1) {
      say_found(chng, false);
      return;
    }
    if (r == 0) {
      ret = b_line;
      // Only the walk down shows the prompt again after an occurrence.
      if (down) setprompt("-- searching --");
    }
    if (down ? b_line >= maxline : b_line == 1) {
      if (!wrap) break;
      wrap = 0;
      wrap_around(down);
      last = start;
      s_end = start;
    } else if (down) {
      bufdn();
    } else {
      bufup();
    }
    s_line = b_line;
  }
  if (answer == 'a') edclr();
  edgo(ret, 0);
  say_found(chng, stopped);
}

int16_t srch2(const char* mask, const char* cmask, int16_t chng, int16_t each, int16_t* answer,
              int16_t sanchor, int16_t eanchor, int16_t masklen) {
  if (TRACEPB("srch2")) {
    wd_args(mask, cmask, chng, each, wd_addr(answer), sanchor, eanchor, masklen);
  }
  static CurLine cur;
  read_current(cur);
  int16_t n = cur.n;
  // A "?" may take more than a byte of a character beyond ASCII.
  const bool varies = chutf8() && std::memchr(mask, '?', static_cast<size_t>(masklen + sanchor));
  if (sanchor && eanchor && masklen != n && !varies)
    return static_cast<int16_t>(wd_rint("srch2", -1));
  if (masklen > n) return static_cast<int16_t>(wd_rint("srch2", -1));
  const char* m = mask + sanchor;
  auto cmlen = static_cast<int16_t>(std::strlen(cmask));
  auto pos = static_cast<int16_t>(eanchor ? n - masklen : 0);
  if (eanchor && varies) {
    // The occurrence that ends the line: its start found by trying each one.
    pos = -1;
    for (int at = 0; at < n; at = chnext(cur.head, at, n)) {
      if (sanchor && at > 0) break;
      if (match_at(cur.head, n, m, masklen, static_cast<int16_t>(at)) == n - at) {
        pos = static_cast<int16_t>(at);
        break;
      }
    }
    if (pos < 0) return static_cast<int16_t>(wd_rint("srch2", -1));
  }
  bool found = false;
  int16_t col = scrcol;

  // Unanchored, with a fixed first character: only where that character
  // stands can an occurrence begin, so the look jumps from one to the next.
  const bool skip = !sanchor && !eanchor && masklen > 0 && m[0] != '?';
  while (pos < n) {
    if (skip) {
      const void* at = std::memchr(cur.head + pos, m[0], static_cast<size_t>(n - pos));
      if (at == nullptr) break;
      pos = static_cast<int16_t>(static_cast<const char*>(at) - cur.head);
    }
    // Where the mask's second byte is not there the look goes on at once:
    // most places its first byte is found hold no occurrence.
    const bool second_differs =
        skip && masklen > 1 && m[1] != '?' && (pos + 1 >= n || cur.head[pos + 1] != m[1]);
    const int matched = second_differs ? -1 : match_at(cur.head, n, m, masklen, pos);
    if (matched < 0) {
      if (sanchor || eanchor) return static_cast<int16_t>(wd_rint("srch2", -1));
      // A byte of ASCII before another is a character of its own.
      const bool ascii = static_cast<unsigned char>(cur.head[pos]) < 0x80 &&
                         (pos + 1 >= n || static_cast<unsigned char>(cur.head[pos + 1]) < 0x80);
      pos = static_cast<int16_t>(ascii ? pos + 1 : chnext(cur.head, pos, n));
      continue;
    }
    found = true;
    s_found++;
    bool put = false;
    // How far past the occurrence the walk goes on: past what was found,
    // or past what the change put in its place.
    int16_t passed = masklen, changed_len = cmlen;
    if (chutf8()) passed = static_cast<int16_t>(matched);
    if (*answer != 'a') {
      edgo(b_line, pos);
      edfinish();
      col = scrcol;
    }
    if (chng) {
      char changed[SEARCHED + 1];
      int16_t len = replace(cur.head, changed, m, cmask, pos);
      if (len >= 0) {
        put_back(cur, changed, len);
        put = true;
        s_changed++;
      }
      if (len >= 0 && chutf8()) changed_len = static_cast<int16_t>(len - n + matched);
      if (*answer != 'a') redraw_row(col);
    }
    if (!each) return static_cast<int16_t>(wd_rint("srch2", 1));
    if (*answer == 'a') {
      read_current(cur);
      n = cur.n;
      pos = static_cast<int16_t>(pos + changed_len);
    } else if (!chng) {
      setprompt("next, exit? ");
      int c = lower(syscin() & 0xff);
      if (c != 'n' && c != 'y') return static_cast<int16_t>(wd_rint("srch2", 1));
      pos = static_cast<int16_t>(pos + passed);
    } else {
      setprompt("yes, no, all, exit? ");
      *answer = static_cast<int16_t>(lower(syscin() & 0xff));
      if (*answer == 'y' || *answer == 'a') {
        read_current(cur);
        n = cur.n;
        pos = static_cast<int16_t>(pos + changed_len);
      } else {
        // Undo: the line as it was before this occurrence was changed.
        bufrepl(cur.full, cur.len);
        if (put) s_changed--;
        redraw_row(col);
        if (*answer != 'n') return static_cast<int16_t>(wd_rint("srch2", 1));
        pos = static_cast<int16_t>(pos + passed);
      }
    }
    if (sanchor || eanchor) return static_cast<int16_t>(wd_rint("srch2", 0));
  }
  return static_cast<int16_t>(wd_rint("srch2", found ? 0 : -1));
}

int16_t replace(const char* oldline, char* newline, const char* mask, const char* cmask,
                int16_t pos) {
  if (TRACEPB("replace")) {
    wd_args(oldline, wd_addr(newline), mask, cmask, pos);
  }
  int w = pos;
  std::memcpy(newline, oldline, static_cast<size_t>(pos));
  const char* q = mask;  // where the next "?" of the search mask is looked for
  for (const char* c = cmask; *c; c++) {
    if (w >= SEARCHED) {
      cmderr("New line too long.");
      return static_cast<int16_t>(wd_rint("replace", -1));
    }
    if (*c == '?') {
      while (*q && *q != '?') q++;
      if (!*q) {
        cmderr("Too many ?'s in change mask.");
        return static_cast<int16_t>(wd_rint("replace", -1));
      }
      if (chutf8()) {
        // The character the "?" stood for, whole (and the line's cut kept).
        const int n = static_cast<int>(std::strlen(oldline));
        const int at = match_end(oldline, n, mask, q, pos);
        const int len = chnext(oldline, at, n) - at;
        if (w + len > SEARCHED) {
          cmderr("New line too long.");
          return static_cast<int16_t>(wd_rint("replace", -1));
        }
        std::memcpy(newline + w, oldline + at, static_cast<size_t>(len));
        w += len;
      } else {
        newline[w++] = oldline[pos + (q - mask)];
      }
      q++;
    } else {
      newline[w++] = *c;
    }
  }
  auto n = static_cast<int>(std::strlen(oldline));
  const auto mlen = static_cast<int>(std::strlen(mask));
  // Without a "?" the occurrence is the mask's own bytes.
  const bool varies = chutf8() && std::memchr(mask, '?', static_cast<size_t>(mlen)) != nullptr;
  const int from = varies ? match_end(oldline, n, mask, mask + mlen, pos) : pos + mlen;
  if (from < n) {
    // Each character of the rest needs fewer than 199 already written.
    const int rest = n - from;
    if (w + rest > SEARCHED - 1) {
      cmderr("New line too long.");
      return static_cast<int16_t>(wd_rint("replace", -1));
    }
    std::memcpy(newline + w, oldline + from, static_cast<size_t>(rest));
    w += rest;
  }
  newline[w] = 0;
  return static_cast<int16_t>(wd_rint("replace", w));
}

}  // namespace quen
