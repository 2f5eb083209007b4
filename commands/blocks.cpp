// The block commands: copy and move (through the temporary file), delete
// and list.
#include <cstdint>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

// Puts the k lines from line from after line at through the temporary file,
// taking them out of their old place for a move. 1: done; 0: stopped with a
// message, nothing lost; -1: the temporary file could not be created, nothing
// changed (xtrct has said so).
int32_t move_piece(int32_t from, int32_t k, int32_t at, const char* prompt, int16_t moveflag) {
  const int16_t status = xtrct(TEMP_FILE, from, from + k - 1, prompt, 1).status;
  if (status == -1) return -1;
  if (status != 1) {
    sysunlink(TEMP_FILE);
    cmderr(status == 2 ? "Block holds CR, LF or ^Z." : "Can not write temporary file.");
    return 0;
  }
  const int32_t count = append(TEMP_FILE, at, prompt, MAX_STORED);
  int32_t done = 1;
  if (count == A_READ_FAILED) {
    // append has taken out what came in.
    cmderr("Can not read temporary file.");
    done = 0;
  } else if (count >= 0 && count != k) {
    // The file did not give the block back whole: take out what came in,
    // so that neither a copy nor a move leaves half a block behind.
    bufgo(at + 1);
    bufdeln(count);
    cmderr("Can not read temporary file.");
    done = 0;
  } else if (count < 0) {
    done = 0;  // append has said "File not found."
  } else if (moveflag) {
    // The emptied blocks leave the cache one after another: in runs too.
    const BulkRun bulk;
    bufgo(from < at ? from : static_cast<int32_t>(from + k));
    bufdeln(k);
  }
  sysunlink(TEMP_FILE);
  return done;
}

}  // namespace

void copy(const char* line) {
  if (TRACEPB("copy")) {
    wd_args(line);
  }
  movecopy(line, "usage: copy <block> <n>", "-- copying --", 0);
  wd_exits("copy");
}

void move(const char* line) {
  if (TRACEPB("move")) {
    wd_args(line);
  }
  movecopy(line, "usage: move <block> <n>", "-- moving --", 1);
  wd_exits("move");
}

void movecopy(const char* line, const char* usage, const char* prompt, int16_t moveflag) {
  if (TRACEPB("movecopy")) {
    wd_args(line, usage, prompt, moveflag);
  }
  const WdExits exits("movecopy");
  int32_t fstart, fend, tstart;
  if (get3args(line, &fstart, -1, &fend, -1, &tstart, -1) != 0) {
    return;
  }
  if (TRACEP("movecopy")) {
    wd_print("fstart ", fstart, ", fend ", fend, ", tstart ", tstart, "\n");
  }
  if (fstart == -1 || fend == -1) {
    cmderr(usage);
    return;
  }
  if (tstart == -1) {
    // Two numbers: one line and its target.
    tstart = fend;
    fend = fstart;
  }
  // The edit line stays on the current line when the command is refused:
  // the buffer's position must come back to it, or the next write-back of
  // the edit line would land on another line.
  const int32_t cur = b_line;
  bool temp = false;  // the temporary file may exist
  {
    // A walk cut short leaves the buffer part-way: back to the edit line's,
    // once the temporary file is gone.
    const LineOnDiskError back(cur);
    try {
      bufgo(fstart > tstart ? fstart : tstart);
      if (b_line > maxline) {
        if (fstart < tstart) {
          tstart = maxline;
        } else {
          fend = maxline;
        }
      }
      if (fend < fstart || fstart <= 0 || tstart < 0 || (tstart >= fstart && tstart < fend)) {
        bufgo(cur);
        cmderr(usage);
        return;
      }
      // A block that runs past the end is the lines that exist: n must count
      // only those, or a move would delete from the wrong place.
      if (fend > maxline) fend = maxline;
      const auto n = static_cast<int32_t>(fend - fstart + 1);
      // A long text's move relinks its blocks: no copy, and no room needed
      // beyond its cuts. So does any move whose copy might not find the free
      // blocks (at most one new block a line, and no more than the text's
      // blocks, besides the cuts).
      const int32_t copy_blocks = (n < max_diskp + 1 ? n : max_diskp + 1) + 4;
      if (moveflag && (maxline > INT16_MAX || copy_blocks > buf_maxblocks - 1 - max_diskp)) {
        setprompt(prompt);
        bufmove(fstart, n, tstart);
        bufgo(tstart);
        edclr();
        edgo(tstart, 0);
        return;
      }
      // Each piece is inserted before its old lines go, so the text needs room
      // for it. A copy needs room for the whole block; a move leaves the count
      // as it was and goes in pieces as large as the room allows, each piece a
      // whole move of its own: a failure part-way leaves every line once.
      const int32_t room = static_cast<int32_t>(buf_maxlines - maxline);
      if (!bufroom(moveflag && n > room ? (room > 0 ? room : 1) : n)) {
        bufgo(cur);
        return;
      }
      const int32_t piece = moveflag && n > room ? room : n;
      int32_t from = fstart, at = tstart;
      // A piece's walk also sends out the blocks the piece before emptied.
      const BulkRun bulk;
      for (int32_t left = n; left > 0;) {
        const int32_t k = left < piece ? left : piece;
        temp = true;
        const int32_t status = move_piece(from, k, at, prompt, moveflag);
        temp = false;
        // Refused only before anything moved; later the text has changed.
        if (status == -1 && left == n) {
          bufgo(cur);
          return;
        }
        if (status != 1) break;
        left = static_cast<int32_t>(left - k);
        // Down: the next piece follows the one put; up: the old lines after
        // the piece have moved up into its place.
        if (fstart > tstart) {
          from = static_cast<int32_t>(from + k);
          at = static_cast<int32_t>(at + k);
        }
      }
      bufgo(tstart);
    } catch (const DiskErrorJump&) {
      if (temp) sysunlink(TEMP_FILE);
      throw;
    }
  }
  edclr();
  edgo(tstart, 0);
}

void delete_(const char* line) {
  if (TRACEPB("delete")) {
    wd_args(line);
  }
  const WdExits exits("delete");
  int32_t first, last, ignored;
  if (get3args(line, &first, b_line, &last, -1, &ignored, 0) != 0) return;
  if (last == -1) last = first;
  // Line 0 is not a line: counting from it would delete one line too many.
  if (first < 1) first = 1;
  setprompt("-- deleting --");
  bufgo(first);
  bufdeln(static_cast<int32_t>(last - first + 1));
  bufgo(first);
  edclr();
  edgo(first, 0);
}

void list(const char* line) {
  if (TRACEPB("list")) {
    wd_args(line);
  }
  const WdExits exits("list");
  const int32_t cur = b_line;
  int32_t first, last, ignored;
  if (get3args(line, &first, 1, &last, TO_END, &ignored, 0) != 0) return;
  setprompt("-- listing --");
  char text[EDMAX + 1];
  // Line 0 would show line 1 twice; an int so that 32767 ends the loop.
  for (int i = first < 1 ? 1 : first; i <= last; i++) {
    outdev(0);
    if (stopkey()) break;
    outdev(1);
    bufgo(static_cast<int32_t>(i));
    if (b_line > maxline) break;
    bufgetln(text, sizeof text);
    outstr(text, 0);
    outnl();
  }
  outdev(0);
  bufgo(cur);
}

}  // namespace quen
