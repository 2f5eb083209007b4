// Keyboard input and key translation: the one blocking key reader, which
// finishes the window a row at a time while it waits.
#include <cstdint>

#include "platform/platform.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

void (*sys_hangup_hook)() = nullptr;
void (*sys_idle_hook)() = nullptr;
void (*sys_fill_hook)(int16_t line, int16_t row, int16_t count) = nullptr;
int16_t sys_idle_armed = 0;
int16_t sys_keep_due = 0;

namespace {

// Codes for character code 0 and the scan codes 71..83 (Home .. Del): each
// acts like the control key of the same code.
constexpr int16_t keymap[13] = {
    200,  // 71 Home
    21,   // 72 Up      = Ctrl-U
    17,   // 73 PgUp    = Ctrl-Q
    0,    // 74 keypad minus
    12,   // 75 Left    = Ctrl-L
    0,    // 76 keypad 5
    18,   // 77 Right   = Ctrl-R
    0,    // 78 keypad plus
    201,  // 79 End
    4,    // 80 Down    = Ctrl-D
    16,   // 81 PgDn    = Ctrl-P
    10,   // 82 Ins     = Ctrl-J
    127,  // 83 Del
};

}  // namespace

int16_t syspoll() {
  int key = plat().key_peek();
  if (key == -1) return -1;
  plat().key_remove();
  return static_cast<int16_t>(key);
}

void (*sys_resize_hook)() = nullptr;

void sysresize() {
  if (!plat().take_resize()) return;
  if (sys_resize_hook != nullptr)
    sys_resize_hook();
  else
    scrsize();
}

int16_t syscin() {
  int16_t key;
  bool idle_done = false;  // once for each pause
  for (;;) {
    sysresize();
    key = syspoll();
    if (key == -1) {
      if (lazyfill != 0 && pendcount > 0 && sys_fill_hook != nullptr) {
        sys_fill_hook(pendline, pendrow, pendcount);
        continue;
      }
      // The window is complete: show it, then keep the command's result.
      if (sys_keep_due != 0 && sys_idle_hook != nullptr) {
        plat().present();
        sys_keep_due = 0;
        sys_idle_hook();
        continue;
      }
      // Nothing to draw: sleep in the platform instead of spinning.
      if (sys_idle_armed != 0 && sys_idle_hook != nullptr && !idle_done) {
        const int w = plat().key_wait_idle(SYS_IDLE_MS);
        if (w == 1) {
          idle_done = true;
          sys_idle_hook();
          continue;
        }
        if (w == 0) continue;
        if (sys_hangup_hook != nullptr) sys_hangup_hook();
        sysexit(1);
      }
      if (plat().key_wait() == -1) {
        if (sys_hangup_hook != nullptr) sys_hangup_hook();
        sysexit(1);
      }
      continue;
    }
    // The value 0 is the keyboard's Ctrl-Break entry, not a key: drop it so
    // that it cannot stand in front of the keys behind it.
    if (key == 0) continue;
    // A key typed ahead finds the last command's result kept all the same.
    if (sys_keep_due != 0 && sys_idle_hook != nullptr) {
      sys_keep_due = 0;
      sys_idle_hook();
    }
    break;
  }
  // A command's word of success goes with the key after it.
  dropnotice();
  const uint16_t value = static_cast<uint16_t>(key);
  const int ch = value & 0xff;
  const int scan = value >> 8;
  if (TRACEP("syscin")) {
    wd_print(" main: ", ch, " aux: ", scan, "\n");
  }
  if (ch != 0) return static_cast<int16_t>(value & 127);
  if (scan >= 71 && scan <= 83) return keymap[scan - 71];
  return static_cast<int16_t>(value & 127);
}

}  // namespace quen
