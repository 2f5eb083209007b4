// The calls and reads that have to go up the layers, installed from the top
// at start-up: the key wait drawing pending window rows, the status row
// showing the buffer's line and file name; and what the buffer shows (the
// fill held, its internal-error message, the dump command's screen), so
// that the data layer knows no display.
#include "buffer/buffer.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"

namespace quen {

namespace {

int16_t hold_window_fill(int16_t on) {
  const int16_t was = lazyfill;
  lazyfill = on;
  return was;
}

void dump_start() { vgoto(0, geo.last_row()); }

void dump_shown() {
  statall();
  statupd();
}

void dump_done() {
  statall();
  edclr();
  edgo(b_line, 0);
}

}  // namespace

void install_hooks() {
  sys_fill_hook = edfill;
  buf_display = {hold_window_fill, putmsg, dump_start, dump_shown, dump_done};
  sys_resize_hook = edresize;
  stat_line = &b_line;
  stat_name = filename;
  chr_utf8 = &sys_utf8;
}

}  // namespace quen
