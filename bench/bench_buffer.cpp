// The line buffer's speed with files: load and resave of a 2 MB text (30,000
// lines of 70 characters) and of a 30 MB text (30,000 lines of 1,000
// characters), each beside a copy of the same file by /bin/cp; going from
// line 1 to the last line of the 30 MB text, and random jumps in it, with
// the blocks read per jump; one quiet moment kept for crash recovery after a
// change of one line, after changes in every slot, and with nothing changed,
// with the bytes it wrote.
//
//   bench_buffer [benchmark flags]   the benchmarks
//   bench_buffer --rss               loads and saves the 30 MB text once and
//                                    reports the peak resident memory
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench/texts.h"
#include "buffer/buffer.h"
#include "platform/platform.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace {

using namespace quen;

const char* const SMALL = "small.txt";  // 2 MB
const char* const LARGE = "large.txt";  // 30 MB

// The program's start as far as the buffer needs it, in a directory of its own.
void start() { start_in_scratch(); }

void cleanup() {
  bufend();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    (void)!chdir("/");
    std::error_code ec;
    std::filesystem::remove_all(cwd, ec);
  }
}

void run_cp(const char* from, const char* to) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/cp", "cp", from, to, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

void BM_Load(benchmark::State& state, const char* name) {
  const auto bytes = std::filesystem::file_size(name);
  for (auto _ : state) read_file(name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["lines"] = maxline;
  state.counters["blocks"] = max_diskp + 1;
}

void BM_Resave(benchmark::State& state, const char* name) {
  read_file(name);
  const auto bytes = std::filesystem::file_size(name);
  for (auto _ : state) write_file("out.txt");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Cp(benchmark::State& state, const char* name) {
  const auto bytes = std::filesystem::file_size(name);
  for (auto _ : state) run_cp(name, "copy.txt");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// From line 1 to the last line: the jump restarts from the last block.
void BM_GoToLast(benchmark::State& state) {
  read_file(LARGE);
  long reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bufgo(1);
    const long before = sys_calls(SysOp::read);
    state.ResumeTiming();
    bufgo(maxline);
    reads += sys_calls(SysOp::read) - before;
  }
  state.counters["blocks_read"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
}

void BM_RandomJump(benchmark::State& state) {
  read_file(LARGE);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> line(1, maxline);
  const long before = sys_calls(SysOp::read);
  for (auto _ : state) bufgo(static_cast<int16_t>(line(rng)));
  state.counters["blocks_read"] = benchmark::Counter(
      static_cast<double>(sys_calls(SysOp::read) - before), benchmark::Counter::kAvgIterations);
}

// One quiet moment, after `changed` lines in as many blocks were replaced
// (0: nothing changed since the last one). The time includes the flushes to
// the disk; bytes is the size of the recovery file written.
void BM_Moment(benchmark::State& state, const char* name, int changed) {
  read_file(name);
  bufsaved();
  bufgo(1);
  bufrepl("start", 5);
  (void)bufcheckpoint(nullptr, 0, 0);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> line(1, maxline);
  long bytes = 0, undo = 0, kept = 0, last = 0;
  struct stat st {};
  if (stat(RCV_FILE, &st) == 0) last = st.st_size;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < changed; i++) {
      bufgo(static_cast<int16_t>(line(rng)));
      bufrepl("changed", 7);
    }
    // What the edits appended: the old records they wrote over.
    if (stat(RCV_FILE, &st) == 0) undo += st.st_size - last;
    state.ResumeTiming();
    kept += bufcheckpoint(nullptr, 0, 0) == 1 ? 1 : 0;
    state.PauseTiming();
    if (stat(RCV_FILE, &st) == 0) {
      if (changed > 0) bytes += st.st_size;
      last = st.st_size;
    }
    state.ResumeTiming();
  }
  state.counters["bytes_written"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.counters["undo_bytes"] =
      benchmark::Counter(static_cast<double>(undo), benchmark::Counter::kAvgIterations);
  state.counters["written"] =
      benchmark::Counter(static_cast<double>(kept), benchmark::Counter::kAvgIterations);
  bufsaved();
  (void)bufcheckpoint(nullptr, 0, 0);
}

long maxrss_kib() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const bool rss = argc > 1 && std::strcmp(argv[1], "--rss") == 0;
  start();
  make_text(LARGE, 30000, 1000);
  if (rss) {
    // The text is written by stdio above, whose buffer counts too; measure
    // the process at this point and after the buffer has carried the text.
    const long before = maxrss_kib();
    read_file(LARGE);
    write_file("out.txt");
    const long after = maxrss_kib();
    std::printf("lines %d, blocks %d, slots %d\n", maxline, max_diskp + 1, nslots);
    std::printf(
        "peak resident before load: %ld KiB, after load and save: %ld KiB, growth %ld KiB\n",
        before, after, after - before);
    cleanup();
    return 0;
  }
  make_text(SMALL, 30000, 70);
  benchmark::RegisterBenchmark("load/2MB", BM_Load, SMALL)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("resave/2MB", BM_Resave, SMALL)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("cp/2MB", BM_Cp, SMALL)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("load/30MB", BM_Load, LARGE)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("resave/30MB", BM_Resave, LARGE)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("cp/30MB", BM_Cp, LARGE)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bufgo/1_to_last/30MB", BM_GoToLast)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("bufgo/random/30MB", BM_RandomJump)->Unit(benchmark::kMicrosecond);
  for (const char* t : {SMALL, LARGE}) {
    const std::string size = t == SMALL ? "2MB" : "30MB";
    // The edits between two moments are not timed but cost: a fixed count.
    benchmark::RegisterBenchmark(("moment/unchanged/" + size).c_str(), BM_Moment, t, 0)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("moment/one_line/" + size).c_str(), BM_Moment, t, 1)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(200);
    benchmark::RegisterBenchmark(("moment/40_blocks/" + size).c_str(), BM_Moment, t, 40)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(50);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cleanup();
  return 0;
}
