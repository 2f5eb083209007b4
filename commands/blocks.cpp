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

void copy(const char* line) {
  if (TRACEPB("copy")) {
    wd_plpar();
    wd_puts(line);
    wd_prpar();
  }
  movecopy(line, "usage: copy <block> <n>", "-- copying --", 0);
  wd_exits("copy");
}

void move(const char* line) {
  if (TRACEPB("move")) {
    wd_plpar();
    wd_puts(line);
    wd_prpar();
  }
  movecopy(line, "usage: move <block> <n>", "-- moving --", 1);
  wd_exits("move");
}

void movecopy(const char* line, const char* usage, const char* prompt, int16_t moveflag) {
  if (TRACEPB("movecopy")) {
    wd_plpar();
    wd_puts(line);
    wd_pcomma();
    wd_puts(usage);
    wd_pcomma();
    wd_puts(prompt);
    wd_pcomma();
    wd_pint(moveflag);
    wd_prpar();
  }
  int16_t fstart, fend, tstart;
  if (get3args(line, &fstart, -1, &fend, -1, &tstart, -1) != 0) {
    wd_exits("movecopy");
    return;
  }
  if (TRACEP("movecopy")) {
    wd_puts("fstart ");
    wd_pint(fstart);
    wd_puts(", fend ");
    wd_pint(fend);
    wd_puts(", tstart ");
    wd_pint(tstart);
    wd_putc('\n');
  }
  if (fstart == -1 || fend == -1) {
    cmderr(usage);
    wd_exits("movecopy");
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
  const int16_t cur = b_line;
  bool temp = false;  // the temporary file may exist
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
      wd_exits("movecopy");
      return;
    }
    // A block that runs past the end is the lines that exist: n must count
    // only those, or a move would delete from the wrong place.
    if (fend > maxline) fend = maxline;
    const auto n = static_cast<int16_t>(fend - fstart + 1);
    // The block is inserted before the old one goes, so the text must have
    // room for it whole.
    if (!bufroom(n)) {
      bufgo(cur);
      wd_exits("movecopy");
      return;
    }

    temp = true;
    xtrct(TEMP_FILE, fstart, fend, prompt, 1);
    if (x_status == -1) {
      bufgo(cur);
      wd_exits("movecopy");
      return;
    }
    if (x_status != 1) {
      sysunlink(TEMP_FILE);
      bufgo(cur);
      cmderr(x_status == 2 ? "Block holds CR, LF or ^Z." : "Can not write temporary file.");
      wd_exits("movecopy");
      return;
    }
    append(TEMP_FILE, tstart, prompt, MAX_STORED);
    if (a_count == A_READ_FAILED) {
      // append has taken out what came in.
      cmderr("Can not read temporary file.");
    } else if (a_count >= 0 && a_count != n) {
      // The file did not give the block back whole: take out what came in,
      // so that neither a copy nor a move leaves half a block behind.
      bufgo(static_cast<int16_t>(tstart + 1));
      bufdeln(a_count);
      cmderr("Can not read temporary file.");
    } else if (a_count == n && moveflag) {
      bufgo(fstart < tstart ? fstart : static_cast<int16_t>(fstart + n));
      bufdeln(n);
    }
    sysunlink(TEMP_FILE);
    bufgo(tstart);
  } catch (const DiskErrorJump&) {
    if (temp) sysunlink(TEMP_FILE);
    // A walk cut short leaves the buffer part-way: back to the edit line's.
    bufgo(cur);
    throw;
  }
  edclr();
  edgo(tstart, 0);
  wd_exits("movecopy");
}

void delete_(const char* line) {
  if (TRACEPB("delete")) {
    wd_plpar();
    wd_puts(line);
    wd_prpar();
  }
  int16_t first, last, ignored;
  if (get3args(line, &first, b_line, &last, -1, &ignored, 0) != 0) {
    wd_exits("delete");
    return;
  }
  if (last == -1) last = first;
  // Line 0 is not a line: counting from it would delete one line too many.
  if (first < 1) first = 1;
  setprompt("-- deleting --");
  bufgo(first);
  bufdeln(static_cast<int16_t>(last - first + 1));
  bufgo(first);
  edclr();
  edgo(first, 0);
  wd_exits("delete");
}

void list(const char* line) {
  if (TRACEPB("list")) {
    wd_plpar();
    wd_puts(line);
    wd_prpar();
  }
  const int16_t cur = b_line;
  int16_t first, last, ignored;
  if (get3args(line, &first, 1, &last, 32000, &ignored, 0) != 0) {
    wd_exits("list");
    return;
  }
  setprompt("-- listing --");
  char text[EDMAX + 1];
  // Line 0 would show line 1 twice; an int so that 32767 ends the loop.
  for (int i = first < 1 ? 1 : first; i <= last; i++) {
    outdev(0);
    if (stopkey()) break;
    outdev(1);
    bufgo(static_cast<int16_t>(i));
    if (b_line > maxline) break;
    bufgetln(text, sizeof text);
    outstr(text, 0);
    outnl();
  }
  outdev(0);
  bufgo(cur);
  wd_exits("list");
}

}  // namespace quen
