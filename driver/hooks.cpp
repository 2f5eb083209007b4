// The calls and reads that have to go up the layers, installed from the top
// at start-up: the key wait drawing pending window rows, the status row
// showing the buffer's line and file name, the dump command's redraw.
#include "buffer/buffer.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "system/system.h"

namespace quen {

namespace {

void redraw_window() {
  edclr();
  edgo(b_line, 0);
}

}  // namespace

void install_hooks() {
  sys_fill_hook = edfill;
  sys_resize_hook = edresize;
  buf_redraw_hook = redraw_window;
  stat_line = &b_line;
  stat_name = filename;
  chr_utf8 = &sys_utf8;
}

}  // namespace quen
