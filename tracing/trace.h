// The Wendal tracing facility: trace points, entry and exit reporting,
// the statistics report and the command-line switches. All of its output
// goes to the text file "trace" in the current directory.
//
// The macros and routines keep their wd_/WD_ names at global scope.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>

#define WD_VERSION "1.5"

struct tracepoint {
  tracepoint* link;   // next in the hash chain, or in the wildcard list
  tracepoint* rlink;  // next in the report's sorted list
  const char* name;   // not copied: must outlive the program's run
  int32_t hits;
  int32_t disable;
  int16_t enabled;
};

// The counts a pass keeps for its point. A step repeated without its calls
// (wd_repeat) adds each of these again, and only these: points.cpp does not
// build while tracepoint has a field that is neither here nor one of those
// it names there.
inline constexpr int32_t tracepoint::*const wd_counts[] = {&tracepoint::hits};
constexpr int WD_COUNTS = sizeof wd_counts / sizeof wd_counts[0];

// --- sizes and constants ---
constexpr int WD_TABLE = 500;    // records, trace points and patterns together
constexpr int WD_BUCKETS = 241;  // hash chains
constexpr int WD_STACK = 100;    // call-stack entries
constexpr int TIME_ADJUST = 0;   // shown in the report, used nowhere else

// --- facility state ---
// The trace points and patterns registered. Each use site keeps its point's
// address once looked up (WD_POINT), so a point stays registered for the
// life of the process: only a process none of whose sites has passed a
// point may empty these (wd_points = WdPoints{}).
struct WdPoints {
  tracepoint table[WD_TABLE] = {};
  int used = 0;
  tracepoint* buckets[WD_BUCKETS] = {};
  tracepoint* wild = nullptr;  // wildcard patterns, newest first
  tracepoint rhead = {};       // head record of the report's sorted list (rlink)
};
// What a run changes besides: the switches' global state, the call stack
// and the trace file.
struct WdRun {
  int alloff = 0;
  const char* label = nullptr;
  int32_t pending = 0;
  int32_t skip = 0;
  int depth = 0;
  tracepoint* stack[WD_STACK] = {};
  FILE* file = nullptr;
  int tried = 0;
  // The banner wd_init leaves for the file's creation to write first; null
  // once written (or when the file was already made).
  const char* banner = nullptr;
};
// Two objects, not one: a store to the run's counts then cannot touch a
// trace point, which lets the passes keep a point's fields in registers.
extern WdPoints wd_points;
extern WdRun wd_run;
// The run's state as a new run finds it, the trace file closed (the next
// output creates it anew) and the counts a repeat owes added. The points
// registered stay, with their counts and switches. The hooks stay.
void wd_reset();
// The facility's parts keep their names as references, which cost nothing
// over plain globals.
inline constexpr tracepoint (&wd_table)[WD_TABLE] = wd_points.table;
inline constexpr int& wd_used = wd_points.used;
inline constexpr tracepoint* (&wd_buckets)[WD_BUCKETS] = wd_points.buckets;
inline constexpr tracepoint*& wd_wild = wd_points.wild;
inline constexpr tracepoint& wd_rhead = wd_points.rhead;
inline constexpr int& wd_alloff = wd_run.alloff;
inline constexpr const char*& wd_label = wd_run.label;
inline constexpr int32_t& wd_pending = wd_run.pending;
inline constexpr int32_t& wd_skip = wd_run.skip;
inline constexpr int& wd_depth = wd_run.depth;
inline constexpr tracepoint* (&wd_stack)[WD_STACK] = wd_run.stack;
inline constexpr FILE*& wd_file = wd_run.file;
inline constexpr int& wd_tried = wd_run.tried;
inline constexpr const char*& wd_banner = wd_run.banner;

// --- start-up and switches ---
void wd_init(const char* version);
void WD_PARSE(int* argc, char** argv, const char* on, const char* off);
void WD_ON(const char* text);
void WD_OFF(const char* text);
void wd_set(const char* text, int enable);
int wd_match(const char* pattern, const char* name);

// --- table and pass ---
tracepoint* wd_lookup(const char* label, const char* name);
tracepoint* wd_new(const char* name);
void wd_check(const char* name);
int wd_hash(const char* name);
int wd_hit(tracepoint* r, int count, int push);
// The decision of a pass or an exit for r, using up the disable counts.
int wd_decide(tracepoint* r);

// Whether a pass or exit of r would only be counted: nothing to write, no
// count to use up. Every operation passes its trace points, so this case is
// decided inline and the library is called only when there is more to do.
inline bool wd_only_counts(const tracepoint* r) {
  return wd_skip == 0 && r->disable == 0 && r->enabled == 0;
}

// --- exit side ---
int wd_ret(const char* name);
void wd_longjump(const char* name);
// The exit reporters' lines, written once wd_ret has decided on them.
void wd_exits_line(const char* name);
void wd_rvoid_line(const char* name);
void wd_rbool_line(const char* name, int value);
void wd_rint_line(const char* name, int value);
void wd_rptr_line(const char* name, void* value);

// wd_ret with its common case inline: the innermost entry is the one named
// (the same literal) and its exit would only be counted.
inline int wd_ret_inline(const char* name) {
  if (wd_alloff == 1) return 0;
  if (wd_depth > 0) {
    const tracepoint* r = wd_stack[wd_depth - 1];
    if (r->name == name && wd_only_counts(r)) {
      --wd_depth;
      return 0;
    }
  }
  return wd_ret(name);
}
inline void wd_exits(const char* name) {
  if (wd_ret_inline(name)) wd_exits_line(name);
}
// Writes a void operation's exit line when the scope it guards ends by a
// return, whichever return, and nothing while an exception unwinds it: an
// operation a disk error abandons has no exit line (main cuts the call stack
// back with wd_longjump). Declare it just after the entry's pass, and after
// any local whose destructor traces, so that the lines keep their order.
class WdExits {
 public:
  explicit WdExits(const char* name) : name_(name), unwinding_(std::uncaught_exceptions()) {}
  WdExits(const WdExits&) = delete;
  WdExits& operator=(const WdExits&) = delete;
  // A misnamed exit ends the program, which the headless screen does by an
  // exception: let it leave.
  ~WdExits() noexcept(false) {
    if (std::uncaught_exceptions() == unwinding_) wd_exits(name_);
  }

 private:
  const char* name_;
  int unwinding_;
};
inline void wd_rvoid(const char* name) {
  if (wd_ret_inline(name)) wd_rvoid_line(name);
}
inline int wd_rbool(const char* name, int value) {
  if (wd_ret_inline(name)) wd_rbool_line(name, value);
  return value;
}
inline int wd_rint(const char* name, int value) {
  if (wd_ret_inline(name)) wd_rint_line(name, value);
  return value;
}
inline void* wd_rptr(const char* name, void* value) {
  if (wd_ret_inline(name)) wd_rptr_line(name, value);
  return value;
}
inline int wd_rquiet(const char* name) { return wd_ret_inline(name); }

// --- value printers ---
void wd_plpar();
void wd_pcomma();
void wd_prpar();
void wd_pint(int value);
void wd_plong(long value);
void wd_pptr(const void* value);

// --- output routines ---
void wd_putc(int c);
void wd_puts(const char* s);
void wd_puts2(const char* a, const char* b);
void wd_puts3(const char* a, const char* b, const char* c);
void wd_rjust(int width, const char* s);
void wd_indent(int n);

// --- several values in one call ---
// The address of a character pointer, which would otherwise print as text.
struct wd_addr {
  explicit wd_addr(const void* q) : p(q) {}
  const void* p;
};
inline void wd_pval(const char* s) { wd_puts(s); }
inline void wd_pval(int v) { wd_pint(v); }
inline void wd_pval(long v) { wd_plong(v); }
inline void wd_pval(const void* p) { wd_pptr(p); }
inline void wd_pval(wd_addr a) { wd_pptr(a.p); }
// Writes its arguments in order: texts as they are, numbers in decimal,
// pointers as with "%p".
template <typename... T>
void wd_print(const T&... v) {
  (wd_pval(v), ...);
}
// An entry line's argument list: "(a, b, c)" and the line end.
template <typename T0, typename... T>
void wd_args(const T0& first, const T&... rest) {
  wd_plpar();
  wd_pval(first);
  ((wd_pcomma(), wd_pval(rest)), ...);
  wd_prpar();
}

// --- statistics report ---
void wd_stats();

// --- hooks the program installs ---
// How the trace file is created (default: fopen for writing). Returns the
// stream or null.
using wd_create_hook = FILE* (*)(const char* name);
// Called once when the trace file cannot be created, with "Can not create
// trace" (default: nothing; tracing then runs on without output).
using wd_fail_hook = void (*)(const char* message);
// The fatal end of the facility, exit status 1 (default: flush and close
// the trace file, then exit). It must not return.
using wd_exit_hook = void (*)(int status);
void wd_set_hooks(wd_create_hook create, wd_fail_hook fail, wd_exit_hook fatal);
// Flushes and closes the trace file (the program's end and fatal paths).
void wd_close();
// Whether the trace file is open.
int wd_isopen();
// The facility's own fatal end: runs the exit hook with status 1.
[[noreturn]] void wd_fatal();
// Called before a fatal message is written: its first line is kept, apart
// from the trace file, so that the program can repeat it where the user
// looks (the trace file may not exist).
void wd_fatal_begin();
// That first line without its line end; empty before any fatal message.
const char* wd_fatal_text();

// --- passes in bulk ---
// A loop that would pass an entered trace point once per byte (the text-file
// reader and writer) may skip the passes while they cannot write or use up a
// disable count: wd_quiet says whether each pass of r would only be counted
// (true when all tracing is off, too), wd_count then adds n such passes.
// The condition cannot become false later in a run: the switches apply only
// at start-up and the global disable count only goes down.
int wd_quiet(tracepoint* r);
void wd_count(tracepoint* r, long n);
// A step that makes the same passes each time it runs (the buffer's steady
// line steps) may count them instead of making them: wd_record notes the
// counts, the step runs once for real, wd_recorded takes what it added to
// each of wd_counts, and wd_repeat adds that again for each repeat. Only while wd_all_quiet: every
// pass and exit would only be counted, and the stack has room to spare.
constexpr int WD_PASSES = 32;
struct wd_passes {
  int n = -1;  // -1: nothing that can be repeated
  tracepoint* r[WD_PASSES];
  int32_t k[WD_PASSES][WD_COUNTS];  // what the step added to r[i]->*wd_counts[c]
};
int wd_all_quiet();
void wd_record();
// n is -1 when the step passed more points than the record holds or a count
// reached its limit (what it added is then not known).
void wd_recorded(wd_passes* p);
// The record's passes once more. The counts may be added only at the next
// wd_settle, which wd_record, wd_stats and a repeat of another record make:
// whoever reads the counts otherwise settles first. The record must not
// change until then.
void wd_repeat(const wd_passes* p);
void wd_settle();
// The trace point a use site names, registered on first use like a macro's.
#define WD_POINT(label, tpname)                                                    \
  ([](const char* wd_n) -> tracepoint* {                                           \
    static tracepoint* wd_slot = nullptr;                                          \
    if (__builtin_expect(wd_slot == nullptr, 0)) wd_slot = wd_lookup(label, wd_n); \
    return wd_slot;                                                                \
  }(tpname))

// --- macros: each use site keeps its own cache slot ---
// A pass: look the trace point up once per use site, decide with wd_hit and,
// for the writing macros, start the line ("dots name" + tail) when on.
// Returns the decision (tail null) or whether the line was written.
int wd_pass(tracepoint* r, int push, const char* tail);

inline int wd_pass_inline(tracepoint* r, int push, const char* tail) {
  if (wd_alloff == 1) return 0;
  if (!wd_only_counts(r)) return wd_pass(r, push, tail);
  if (r->hits != INT32_MAX) ++r->hits;
  if (push == 1 && wd_depth < WD_STACK) wd_stack[wd_depth++] = r;
  return 0;
}

#define WD_PASS(label, tpname, push, tail)                                         \
  ([](const char* wd_n) -> int {                                                   \
    static tracepoint* wd_slot = nullptr;                                          \
    if (__builtin_expect(wd_slot == nullptr, 0)) wd_slot = wd_lookup(label, wd_n); \
    return wd_pass_inline(wd_slot, push, tail);                                    \
  }(tpname))

#define TRACE(tpname) WD_PASS("TRACE", tpname, 0, nullptr)
#define TRACEP(tpname) WD_PASS("TRACEP", tpname, 0, ": ")
#define TRACEPB(tpname) WD_PASS("TRACEPB", tpname, 1, ": ")
#define TICK(tpname) ((void)WD_PASS("TICK", tpname, 0, ":\n"))
#define TICKB(tpname) ((void)WD_PASS("TICKB", tpname, 1, ":\n"))
#define STATB(tpname) WD_PASS("STATB", tpname, 1, nullptr)
