// Keyboard input and key translation: the one blocking key reader, which
// finishes the window a row at a time while it waits.
#include <cstdint>

#include "platform/keys.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

void (*sys_hangup_hook)() = nullptr;
void (*sys_idle_hook)() = nullptr;
void (*sys_fill_hook)(int32_t line, int16_t row, int16_t count) = nullptr;

namespace {

constexpr long& unkept_since = sys_state.unkept_since;

void keep() {
  unkept_since = -1;
  sys_idle_hook();
}

// What a wait inside an operation (a question, the command line, a message)
// gets once the terminal has gone: a key that answers no to every question
// and ends the command line (a mode key), so that the operation ends as a
// "no" ends it and the main loop's wait then keeps the text.
constexpr int16_t HUNG_ANSWER = CC_EDIT_MODE;

// Codes for character code 0 and the scan codes 71..83 (Home .. Del): each
// acts like the control key of the same code.
constexpr int16_t keymap[13] = {
    CC_TOP_ROW,      // 71 Home
    CC_UP,           // 72 Up      = Ctrl-U
    CC_PAGE_UP,      // 73 PgUp    = Ctrl-Q
    0,               // 74 keypad minus
    CC_LEFT,         // 75 Left    = Ctrl-L
    0,               // 76 keypad 5
    CC_RIGHT,        // 77 Right   = Ctrl-R
    0,               // 78 keypad plus
    CC_BOTTOM_ROW,   // 79 End
    CC_DOWN,         // 80 Down    = Ctrl-D
    CC_PAGE_DOWN,    // 81 PgDn    = Ctrl-P
    CC_OPEN_ABOVE,   // 82 Ins     = Ctrl-J
    CC_DELETE_HERE,  // 83 Del
};

void trace_key(int16_t key) {
  const auto value = static_cast<uint16_t>(key);
  if (TRACEP("syscin")) {
    wd_print(" main: ", value & 0xff, " aux: ", value >> 8, "\n");
  }
}

}  // namespace

int16_t syspoll() {
  int key = plat().key_peek();
  if (key == -1) return -1;
  plat().key_remove();
  if ((key & KEY_CHAR) != 0) {
    // The character's bytes wait in sys_char; its key is one value.
    const int cp = key & 0x1FFFFF;
    int n;
    if (cp < 0x800) {
      sys_char[0] = static_cast<char>(0xC0 | cp >> 6);
      n = 2;
    } else if (cp < 0x10000) {
      sys_char[0] = static_cast<char>(0xE0 | cp >> 12);
      n = 3;
    } else {
      sys_char[0] = static_cast<char>(0xF0 | cp >> 18);
      n = 4;
    }
    for (int i = 1; i < n; i++)
      sys_char[i] = static_cast<char>(0x80 | ((cp >> (6 * (n - 1 - i))) & 0x3F));
    sys_char[n] = 0;
    sys_charlen = static_cast<int16_t>(n);
    return SYS_CHARKEY;
  }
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
  // The terminal went away during an operation: it ends as "no" ends it.
  if (sys_hung != 0 && sys_idle_armed == 0 && sys_hangup_hook != nullptr) return HUNG_ANSWER;
  if (sys_hung != 0 && sys_hangup_hook != nullptr) sys_hangup_hook();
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
        keep();
        continue;
      }
      // Nothing to draw: sleep in the platform instead of spinning, until
      // the pause is long enough to keep the text, or the keys typed on
      // since the last keep have waited long enough.
      int w = 0;
      if (sys_idle_armed != 0 && sys_idle_hook != nullptr && !idle_done) {
        int ms = SYS_IDLE_MS;
        if (unkept_since >= 0) {
          const long left = unkept_since + SYS_IDLE_MS - plat().mono_ms();
          ms = left < 1 ? 1 : (left < SYS_IDLE_MS ? static_cast<int>(left) : SYS_IDLE_MS);
        }
        w = plat().key_wait_idle(ms);
        if (w == 1) {
          idle_done = true;
          keep();
          continue;
        }
      } else {
        w = plat().key_wait();
      }
      if (w == 0) continue;
      if (sys_hangup_hook == nullptr) sysexit(1);
      if (sys_idle_armed != 0) sys_hangup_hook();
      // Inside an operation: answered as no, the text kept at the main loop.
      sys_hung = 1;
      return HUNG_ANSWER;
    }
    // The value 0 is the keyboard's Ctrl-Break entry, not a key: drop it so
    // that it cannot stand in front of the keys behind it.
    if (key == 0) continue;
    // A character beyond ASCII is one key: a character in a UTF-8 locale,
    // nothing in any other; never a byte cut to 7 bits, which would be a
    // control key.
    if (key == SYS_CHARKEY ? sys_utf8 == 0 : (key & 0x80) != 0) {
      trace_key(key);
      continue;
    }
    // A key typed ahead finds the last command's result kept all the same.
    if (sys_keep_due != 0 && sys_idle_hook != nullptr) {
      sys_keep_due = 0;
      keep();
    }
    // Keys that come without a pause are kept every SYS_IDLE_MS all the same.
    if (sys_idle_armed != 0 && sys_idle_hook != nullptr) {
      const long now = plat().mono_ms();
      if (unkept_since < 0)
        unkept_since = now;
      else if (now - unkept_since >= SYS_IDLE_MS)
        keep();
    }
    break;
  }
  trace_key(key);
  // A command's word of success goes with the key after it.
  dropnotice();
  const uint16_t value = static_cast<uint16_t>(key);
  const int ch = value & 0xff;
  const int scan = value >> 8;
  if (key == SYS_CHARKEY) return SYS_CHAR;
  if (ch != 0) return static_cast<int16_t>(value & 127);
  if (scan >= 71 && scan <= 83) return keymap[scan - 71];
  return static_cast<int16_t>(value & 127);
}

}  // namespace quen
