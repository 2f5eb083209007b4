// Trace points: the table, registration and lookup, the name check and the
// pass behind every trace macro.
#include <cstring>

#include "tracing/trace.h"

WdPoints wd_points;
WdRun wd_run;

void wd_reset() {
  wd_settle();
  wd_close();
  wd_run = WdRun{};
}

namespace {

// Names sort as strings of signed characters.
int wd_cmp(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (*a == '\0') return 0;
  return static_cast<signed char>(*a) < static_cast<signed char>(*b) ? -1 : 1;
}

bool wd_allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '*' || c == '?';
}

const char* wd_curlabel() { return wd_label ? wd_label : ""; }

}  // namespace

void wd_init(const char* version) {
  // The chains are emptied before the banner, not after it: the banner's
  // output creates the trace file, and a trace point registered by the
  // creation must stay findable by the switches.
  for (tracepoint*& b : wd_buckets) b = nullptr;
  wd_rhead.rlink = nullptr;
  // The banner waits for the first trace output, and the file with it: a
  // run that has nothing to trace leaves no file behind.
  static const char banner[] = "Wendal support routines version " WD_VERSION "\n";
  if (wd_tried)
    wd_puts(banner);
  else
    wd_banner = banner;
  if (version == nullptr || std::strcmp(version, WD_VERSION) != 0) {
    wd_fatal_begin();
    wd_puts3("wd_init: Header version ", version ? version : "",
             " does not match version of support routines.\n");
    wd_fatal();
  }
}

int wd_hash(const char* name) {
  int h = 0;
  for (; *name != '\0'; ++name) h = (3 * h + static_cast<unsigned char>(*name)) % WD_BUCKETS;
  return h;
}

void wd_check(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    wd_fatal_begin();
    wd_puts3("wd_check: ", wd_curlabel(), ": null string @ ");
    wd_pptr(name);
    wd_putc('\n');
    wd_fatal();
  }
  for (int i = 0; i < 31; ++i) {
    char c = name[i];
    if (c == '\0') return;
    if (!wd_allowed(c)) {
      wd_fatal_begin();
      wd_puts3("wd_check: ", wd_curlabel(), ": bad character: ");
      wd_putc(static_cast<unsigned char>(c));
      wd_puts3(" in ", name, " @ ");
      wd_pptr(name + i + 1);
      wd_putc('\n');
      wd_fatal();
    }
  }
  wd_fatal_begin();
  wd_puts3("wd_check: ", wd_curlabel(), ": run on argument: ");
  wd_puts2(name, " @ ");
  wd_pptr(name + 31);
  wd_putc('\n');
  wd_fatal();
}

tracepoint* wd_new(const char* name) {
  if (wd_used >= WD_TABLE) {
    wd_fatal_begin();
    wd_puts("wd_new: trace table overflow\n");
    wd_fatal();
  }
  tracepoint* r = &wd_table[wd_used++];
  r->link = nullptr;
  r->rlink = nullptr;
  r->name = name;
  r->hits = 0;
  r->disable = wd_pending;
  r->enabled = 0;
  for (tracepoint* w = wd_wild; w != nullptr; w = w->link) {
    if (wd_match(w->name, name)) {
      r->enabled = w->enabled;
      break;
    }
  }
  return r;
}

tracepoint* wd_lookup(const char* label, const char* name) {
  wd_label = label;
  if (name == nullptr) wd_check(name);  // does not return
  tracepoint** at = &wd_buckets[wd_hash(name)];
  for (; *at != nullptr; at = &(*at)->link) {
    int c = wd_cmp(name, (*at)->name);
    if (c == 0) return *at;
    if (c < 0) break;
  }
  wd_check(name);
  tracepoint* r = wd_new(name);
  r->link = *at;
  *at = r;
  r->disable = wd_pending;
  return r;
}

// The decision shared by a pass and an exit: the global count first, then
// the trace point's own.
int wd_decide(tracepoint* r) {
  if (wd_skip > 0) {
    --wd_skip;
    if (r->disable > 0) --r->disable;
    return 0;
  }
  if (r->disable > 0) {
    --r->disable;
    return 0;
  }
  return r->enabled;
}

int wd_hit(tracepoint* r, int count, int push) {
  if (wd_alloff == 1) return 0;
  // Saturates rather than wrapping: a long session must not turn the
  // report's counts negative.
  if (count == 1 && r->hits != INT32_MAX) ++r->hits;
  if (push == 1 && wd_depth < WD_STACK) wd_stack[wd_depth++] = r;
  return wd_decide(r);
}

int wd_pass(tracepoint* r, int push, const char* tail) {
  int d = wd_hit(r, 1, push);
  if (tail == nullptr) return d;
  if (d == 0) return 0;
  wd_indent(wd_depth - 1);
  wd_puts2(r->name, tail);
  return 1;
}

namespace {
int32_t wd_sat_add(int32_t a, long n) {
  long v = static_cast<long>(a) + n;
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}
}  // namespace

int wd_quiet(tracepoint* r) {
  if (wd_alloff == 1) return 1;
  return wd_only_counts(r) && wd_depth < WD_STACK;
}

void wd_count(tracepoint* r, long n) {
  if (wd_alloff == 1 || n <= 0) return;
  r->hits = wd_sat_add(r->hits, n);
}

namespace {
int32_t wd_snap[WD_TABLE][WD_COUNTS];
int wd_snap_used = 0;

// The number of fields of an aggregate: braces of initializers that convert
// to anything compile up to that many.
struct wd_any {
  template <typename T>
  operator T() const;  // implicit on purpose: it stands for any field
};
template <typename T, typename... F>
constexpr int wd_fields() {
  if constexpr (requires { T{F{}..., wd_any{}}; })
    return wd_fields<T, F..., wd_any>();
  else
    return static_cast<int>(sizeof...(F));
}
}  // namespace

// A trace point's fields other than its counts: link, rlink and name, and
// the switches enabled and disable (which no pass changes while
// wd_all_quiet). Any other field is a count, and a repeat must add it.
constexpr int WD_NOT_COUNTS = 5;
static_assert(wd_fields<tracepoint>() == WD_NOT_COUNTS + WD_COUNTS,
              "a count that tracepoint keeps must be in wd_counts, or repeated steps lose it");

const wd_passes* wd_held = nullptr;
long wd_held_n = 0;

int wd_all_quiet() {
  if (wd_alloff == 1) return 1;
  if (wd_skip != 0 || wd_depth > WD_STACK / 2) return 0;
  // Patterns are records too: one that is on may turn on a point yet to come.
  for (int i = 0; i < wd_used; ++i)
    if (wd_table[i].enabled != 0 || wd_table[i].disable != 0) return 0;
  return 1;
}

void wd_record() {
  wd_settle();
  wd_snap_used = wd_used;
  for (int i = 0; i < wd_used; ++i)
    for (int c = 0; c < WD_COUNTS; ++c) wd_snap[i][c] = wd_table[i].*wd_counts[c];
}

void wd_recorded(wd_passes* p) {
  p->n = 0;
  for (int i = 0; i < wd_used; ++i) {
    int32_t added[WD_COUNTS];
    bool any = false;
    for (int c = 0; c < WD_COUNTS; ++c) {
      const int32_t before = i < wd_snap_used ? wd_snap[i][c] : 0;
      const int32_t now = wd_table[i].*wd_counts[c];
      if (now != before && now == INT32_MAX) {
        p->n = -1;
        return;
      }
      added[c] = now - before;
      any = any || added[c] != 0;
    }
    if (!any) continue;
    if (p->n == WD_PASSES) {
      p->n = -1;
      return;
    }
    p->r[p->n] = &wd_table[i];
    for (int c = 0; c < WD_COUNTS; ++c) p->k[p->n][c] = added[c];
    ++p->n;
  }
}

// The repeats not yet added are counted in wd_held_n and added at once:
// when another record is repeated, before a record or the report is made,
// or when asked.
void wd_repeat(const wd_passes* p) {
  if (p != wd_held) {
    wd_settle();
    wd_held = p;
  }
  ++wd_held_n;
}

void wd_settle() {
  const wd_passes* p = wd_held;
  const long n = wd_held_n;
  wd_held = nullptr;
  wd_held_n = 0;
  if (p == nullptr || wd_alloff == 1) return;
  for (int i = 0; i < p->n; ++i) {
    for (int c = 0; c < WD_COUNTS; ++c) {
      int32_t& v = p->r[i]->*wd_counts[c];
      if (p->k[i][c] > 0) v = wd_sat_add(v, p->k[i][c] * n);
    }
  }
}
