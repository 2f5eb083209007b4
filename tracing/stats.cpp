// The statistics report written at exit.
#include <cstdint>

#include "tracing/trace.h"

namespace {

bool wd_before(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (*a == '\0') return false;
  return static_cast<signed char>(*a) < static_cast<signed char>(*b);
}

void wd_insert(tracepoint* r) {
  tracepoint* at = &wd_rhead;
  while (at->rlink != nullptr && wd_before(at->rlink->name, r->name)) at = at->rlink;
  r->rlink = at->rlink;
  at->rlink = r;
}

void wd_rjnum(int width, long long value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%lld", value);
  wd_rjust(width, buf);
}

}  // namespace

void wd_stats() {
  wd_settle();
  wd_puts("\n\nReport of statistics:\n\n");

  // The list is rebuilt here, so a second report lists each point once
  // instead of linking it into the list twice. The totals are 64-bit: the
  // sum of 32-bit counts, and count times 100, would overflow 32 bits.
  wd_rhead.rlink = nullptr;
  int64_t total = 0;
  for (tracepoint* b : wd_buckets) {
    for (tracepoint* r = b; r != nullptr; r = r->link) {
      total += r->hits;
      if (r->hits != 0 || r->enabled != 0) wd_insert(r);
    }
  }

  wd_rjust(20, "tracepoints");
  wd_putc(' ');
  wd_rjust(12, "ticks");
  wd_rjust(5, " ");
  wd_puts("tracing\n\n");

  int64_t sum = 0;
  for (tracepoint* r = wd_rhead.rlink; r != nullptr; r = r->rlink) {
    int64_t percent = total != 0 ? int64_t{r->hits} * 100 / total : 0;
    sum += percent;
    wd_rjust(20, r->name);
    wd_putc(' ');
    wd_rjnum(8, r->hits);
    wd_puts(" = ");
    wd_rjnum(3, percent);
    wd_puts("% ");
    wd_rjust(9, r->enabled != 0 ? "ON\n" : "OFF\n");
  }

  wd_rjust(20, "TOTALS:");
  wd_puts(" ");
  wd_rjnum(8, total);
  wd_puts("   ");
  wd_rjnum(3, sum);
  wd_puts("%");
  wd_puts("TIME_ADJUST is ");
  wd_rjnum(0, TIME_ADJUST);
  wd_puts("\n\n");

  wd_rjust(20, "Wildcards");
  wd_puts("  tracing\n\n");
  for (tracepoint* w = wd_wild; w != nullptr; w = w->link) {
    wd_rjust(20, w->name);
    wd_puts("  ");
    wd_rjust(8, w->enabled != 0 ? "ON\n" : "OFF\n");
  }
}
