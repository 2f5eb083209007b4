// Shows the key value the terminal layer delivers for each key pressed, one
// line per key, until 'q' (or, given a count, after that many keys).
//
//   keytest [count]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

void text_at(quen::Platform& p, int col, int row, const char* s) {
  p.blank(0, row, quen::SCREEN_COLS);
  p.set_cursor(col, row);
  for (; *s; s++) p.put_char(*s);
}

}  // namespace

int main(int argc, char** argv) {
  long limit = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  quen::Platform* term = quen::open_terminal();
  if (term == nullptr) return 1;
  quen::Platform& p = *term;
  p.clear();
  text_at(p, 0, 0, "keytest: press keys; q quits");
  text_at(p, 0, 1, "last: none");
  const int first = 2;  // the log of keys scrolls in rows 2..24
  int row = first;
  long count = 0;
  char line[64];
  for (;;) {
    p.set_cursor(0, 1);
    p.present();
    if (p.key_peek() < 0 && p.key_wait() < 0) break;
    int key = p.key_peek();
    p.key_remove();
    count++;
    std::snprintf(line, sizeof line, "%4ld key 0x%04X", count, static_cast<unsigned>(key));
    if (row > quen::SCREEN_ROWS - 1) {
      p.scroll_up(first);
      row = quen::SCREEN_ROWS - 1;
    }
    text_at(p, 0, row++, line);
    std::snprintf(line, sizeof line, "last: key 0x%04X", static_cast<unsigned>(key));
    text_at(p, 0, 1, line);
    if (key == 'q' || (limit > 0 && count >= limit)) break;
  }
  p.present();
  p.exit_program(0);
}
