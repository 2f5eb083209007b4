// Messages and numbers: the acknowledged error message, and decimal text
// read from the user (the screen layer writes numbers: itoc, putdec).
#include <cstdint>

#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

void error(const char* message) {
  if (TRACEPB("error")) {
    wd_args(message);
  }
  const int col = scrcol;
  const int row = scrrow;
  putmsg("Error: ", message);
  (void)syscin();
  vgoto(col, row);
  wd_exits("error");
}

int number(const char* text, int32_t* result) {
  if (TRACEPB("number")) {
    wd_args(text, wd_addr(result));
  }
  if (text == nullptr || *text < '0' || *text > '9') return wd_rint("number", 0);
  // A number past what the result holds is held at the largest: a line
  // beyond the end means the last line, never one that wrapped round.
  constexpr int32_t most = 999999999;
  int32_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; p++)
    value = value > (most - (*p - '0')) / 10 ? most : value * 10 + (*p - '0');
  *result = value;
  return wd_rint("number", 1);
}

}  // namespace quen
