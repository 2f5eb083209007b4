// The cost of the tracing facility's passes: every instrumented operation
// pays at least one entry and one exit pass per call.
#include <benchmark/benchmark.h>

#include "tracing/trace.h"

namespace {

// The facility is started once per process, with one point switched on.
void start_tracing() {
  static bool started = false;
  if (started) return;
  started = true;
  static char name[] = "bench_trace";
  static char on[] = "++on_point";
  static char* argv[] = {name, on, nullptr};
  int argc = 2;
  wd_init(WD_VERSION);
  WD_PARSE(&argc, argv, "++", "--");
}

// A pass of a macro whose trace point is off: the cost left in every
// operation when tracing is not wanted.
void BM_PassOff(benchmark::State& state) {
  start_tracing();
  for (auto _ : state) benchmark::DoNotOptimize(TRACEP("off_point"));
}
BENCHMARK(BM_PassOff);

// Entry and exit of an operation whose point is off.
void BM_EntryExitOff(benchmark::State& state) {
  start_tracing();
  int v = 0;
  for (auto _ : state) {
    if (TRACEPB("off_call")) {
      wd_plpar();
      wd_pint(v);
      wd_prpar();
    }
    benchmark::DoNotOptimize(wd_rint("off_call", v++));
  }
}
BENCHMARK(BM_EntryExitOff);

// Entry with a parameter and exit with a value, both written to "trace".
void BM_EntryExitOn(benchmark::State& state) {
  start_tracing();
  int v = 0;
  for (auto _ : state) {
    if (TRACEPB("on_point")) {
      wd_plpar();
      wd_pint(v);
      wd_prpar();
    }
    benchmark::DoNotOptimize(wd_rint("on_point", v++));
  }
}
BENCHMARK(BM_EntryExitOn);

}  // namespace

BENCHMARK_MAIN();
