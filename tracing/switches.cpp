// The command-line trace switches and wildcard matching.
#include <cstdint>
#include <cstring>

#include "tracing/trace.h"

namespace {

[[noreturn]] void wd_lone(const char* prefix) {
  wd_fatal_begin();
  wd_puts3("Lone '", prefix, "'\n");
  wd_fatal();
}

}  // namespace

// Switches are taken out of argv and the other arguments move down in order, with argv[0]
// untouched. The loop bound is read beforehand because *argc drops with each switch. With prefixes
// "+" and "-", {prog, +foo, x} becomes {prog, x} and *argc goes from 3 to 2.
void WD_PARSE(int* argc, char** argv, const char* on, const char* off) {
  const size_t lon = std::strlen(on);
  const size_t loff = std::strlen(off);
  const int n = *argc;
  int kept = 1;
  for (int i = 1; i < n; ++i) {
    char* a = argv[i];
    if (std::strncmp(a, on, lon) == 0) {
      if (a[lon] == '\0') wd_lone(on);
      WD_ON(a + lon);
      --*argc;
    } else if (std::strncmp(a, off, loff) == 0) {
      if (a[loff] == '\0') wd_lone(off);
      WD_OFF(a + loff);
      --*argc;
    } else {
      argv[kept++] = a;
    }
  }
}

// "trace" only clears the global off flag; each point keeps its own enabled state. Other text may
// be stored as a record's name, so it must last for the run.
void WD_ON(const char* text) {
  if (std::strcmp(text, "trace") == 0) {
    wd_puts("Enabling ALL tracing...\n");
    wd_alloff = 0;
    return;
  }
  wd_puts3("Enabling trace of ", text, "\n");
  wd_label = "TRACE_ON";
  wd_set(text, 1);
}

void WD_OFF(const char* text) {
  if (std::strcmp(text, "trace") == 0) {
    wd_puts("Disabling ALL tracing...\n");
    wd_alloff = 1;
    return;
  }
  wd_puts3("Disabling trace of ", text, "\n");
  wd_label = "TRACE_OFF";
  wd_set(text, 0);
}

void wd_set(const char* text, int enable) {
  // A count too large for 32 bits is held at the largest one rather than
  // overflowing into a negative (and so ignored) count.
  wd_pending = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    int digit = *text - '0';
    // The test runs before the multiplication: 214748364 then 7 gives 2147483647, while 8
    // saturates, as do further digits.
    wd_pending = wd_pending > (INT32_MAX - digit) / 10 ? INT32_MAX : wd_pending * 10 + digit;
  }
  // A bare number, under either switch, suppresses that many coming pass or exit decisions across
  // all points.
  if (*text == '\0') {
    wd_skip = wd_pending;
    wd_pending = 0;
    return;
  }
  wd_check(text);
  if (std::strpbrk(text, "*?") == nullptr) {
    tracepoint* r = wd_lookup("WD_ON, WD_OFF or WD_PARSE", text);
    r->enabled = static_cast<int16_t>(enable);
    if (enable == 0 && r->disable != 0) {
      r->disable = 0;
      wd_puts("disable count ignored after off prefix\n");
    }
  } else {
    // This reaches points already registered; later ones take their state in wd_new from the first
    // match in wd_wild, so the newest pattern wins.
    for (tracepoint* b : wd_buckets)
      for (tracepoint* r = b; r != nullptr; r = r->link)
        if (wd_match(text, r->name)) r->enabled = static_cast<int16_t>(enable);
    tracepoint* w = wd_new(text);
    w->link = wd_wild;
    wd_wild = w;
    w->enabled = static_cast<int16_t>(enable);
    if (w->disable != 0) {
      w->disable = 0;
      wd_puts("disable count ignored in wildcard\n");
    }
  }
  // wd_new copies this into each new record, so a leftover count would delay unrelated points.
  wd_pending = 0;
}

// '*' accepts the rest of the name, so pattern text after it is ignored: "ab*z" matches "abc". '?'
// needs exactly one character.
int wd_match(const char* pattern, const char* name) {
  for (;; ++pattern, ++name) {
    if (*pattern == '*') return 1;
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '?') {
      if (*name == '\0') return 0;
    } else if (*pattern != *name) {
      return 0;
    }
  }
}
