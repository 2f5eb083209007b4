// The exit side of the call stack, the exit reporters and the value printers.
#include <cstring>

#include "tracing/trace.h"

namespace {

void wd_dump_stack() {
  wd_puts("Dump of call stack: \n\n");
  for (int i = wd_depth - 1; i >= 0; --i) wd_puts2(wd_stack[i]->name, "\n");
  wd_putc('\n');
}

// The exit line: as many dots as the entry line of the same call.
void wd_exitline(const char* name, const char* text) {
  wd_indent(wd_depth);
  wd_puts2(name, text);
}

}  // namespace

int wd_ret(const char* name) {
  if (wd_alloff == 1) return 0;
  if (wd_depth == 0) {
    wd_puts3("Wendal call stack underflow at exit point ", name, "\n");
    return 0;
  }
  tracepoint* r = wd_stack[wd_depth - 1];
  // Usually the very literal of the entry: the text compare is the fallback.
  if (name != r->name && std::strcmp(name, r->name) != 0) {
    wd_fatal_begin();
    wd_puts3("wd_ret: Entry/Exit mismatch at exit point ", name, "\n");
    wd_puts("Check for missing or misnamed exit macros.\n");
    wd_dump_stack();
    wd_fatal();
  }
  --wd_depth;
  return wd_decide(r);
}

void wd_longjump(const char* name) {
  if (wd_alloff == 1) return;
  for (int i = wd_depth - 1; i >= 0; --i) {
    if (std::strcmp(name, wd_stack[i]->name) == 0) {
      wd_depth = i + 1;
      return;
    }
  }
  wd_fatal_begin();
  wd_puts3("wd_longjump: ", name, " is not on call stack\n");
  wd_dump_stack();
  wd_fatal();
}

void wd_exits_line(const char* name) { wd_exitline(name, ": exits\n"); }

void wd_rvoid_line(const char* name) { wd_exitline(name, ": returns void\n"); }

void wd_rbool_line(const char* name, int value) {
  wd_exitline(name, value ? ": returns TRUE\n" : ": returns FALSE\n");
}

void wd_rint_line(const char* name, int value) {
  wd_exitline(name, ": returns ");
  wd_pint(value);
  wd_putc('\n');
}

void wd_rptr_line(const char* name, void* value) {
  wd_exitline(name, ": returns ptr: ");
  wd_pptr(value);
  wd_putc('\n');
}

void wd_plpar() { wd_putc('('); }
void wd_pcomma() { wd_puts(", "); }
void wd_prpar() { wd_puts(")\n"); }

void wd_pint(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  wd_puts(buf);
}

void wd_plong(long value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "(long) %ld", value);
  wd_puts(buf);
}

void wd_pptr(const void* value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", value);
  wd_puts(buf);
}
