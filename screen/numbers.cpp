// Numbers as decimal text: into a buffer, and onto the screen at the cursor
// (the status row's fields, the headers of the work file).
#include <cstdint>

#include "screen/screen.h"
#include "tracing/trace.h"

namespace quen {

int itoc(int value, char* buf, int size) {
  if (TRACEPB("itoc")) {
    wd_args(value, wd_addr(buf), size);
  }
  if (buf == nullptr || size <= 0) return wd_rint("itoc", 0);
  // The magnitude as unsigned: -32768 (and the int minimum) come out whole.
  unsigned mag = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  const int room = size - 1;
  char digits[16];
  int n = 0;
  while (n < room) {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
    if (mag == 0) break;
  }
  if (value < 0 && n < room) digits[n++] = '-';
  for (int i = 0; i < n; i++) buf[i] = digits[n - 1 - i];
  buf[n] = '\0';
  return wd_rint("itoc", n);
}

void putdec(int value, int width) {
  if (TRACEPB("putdec")) {
    wd_args(value, width);
  }
  char text[10] = {};
  int n = itoc(value, text, sizeof text);
  for (int i = 0; i < n; i++) vputc(text[i]);
  for (; n < width; n++) vputc(' ');
  wd_exits("putdec");
}

}  // namespace quen
