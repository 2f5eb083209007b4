// Messages and numbers: the acknowledged error message, and decimal text in
// and out.
#include <cstdint>

#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

void error(const char* message) {
  if (TRACEPB("error")) {
    wd_plpar();
    wd_puts(message);
    wd_prpar();
  }
  const int col = scrcol;
  const int row = scrrow;
  putmsg("Error: ", message);
  (void)syscin();
  vgoto(col, row);
  wd_exits("error");
}

int number(const char* text, int16_t* result) {
  if (TRACEPB("number")) {
    wd_plpar();
    wd_puts(text);
    wd_pcomma();
    wd_pptr(result);
    wd_prpar();
  }
  if (text == nullptr || *text < '0' || *text > '9') return wd_rint("number", 0);
  // Unsigned, so that an overlong run wraps instead of overflowing; only the
  // low 16 bits are kept anyway.
  uint32_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; p++) value = value * 10 + (*p - '0');
  *result = static_cast<int16_t>(static_cast<uint16_t>(value & 0xffff));
  return wd_rint("number", 1);
}

int itoc(int value, char* buf, int size) {
  if (TRACEPB("itoc")) {
    wd_plpar();
    wd_pint(value);
    wd_pcomma();
    wd_pptr(buf);
    wd_pcomma();
    wd_pint(size);
    wd_prpar();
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
    wd_plpar();
    wd_pint(value);
    wd_pcomma();
    wd_pint(width);
    wd_prpar();
  }
  char text[10] = {};
  int n = itoc(value, text, sizeof text);
  for (int i = 0; i < n; i++) vputc(text[i]);
  for (; n < width; n++) vputc(' ');
  wd_exits("putdec");
}

}  // namespace quen
