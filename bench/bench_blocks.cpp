// The block commands on the 2 MB text (30,000 lines of 70 characters), each
// on a freshly loaded text (the load is not timed): move of lines 1 to 10000
// after line 30000, copy of lines 1 to 10000 after line 20000 and inject of
// the 10,000-line file after line 20000 (both on the first 20,000 lines),
// and extract of lines 1 to 10000.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/texts.h"
#include "buffer/buffer.h"
#include "commands/commands.h"
#include "editor/editor.h"
#include "platform/platform.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace {

using namespace quen;

void start() {
  start_in_scratch();
  // Crash recovery keeps no moment here: the commands alone are timed.
  rcv_enabled = 0;
}

void cleanup() {
  bufend();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    (void)!chdir("/");
    std::error_code ec;
    std::filesystem::remove_all(cwd, ec);
  }
}

void BM_Command(benchmark::State& state, const char* text, void (*cmd)(const char*),
                const char* line) {
  for (auto _ : state) {
    state.PauseTiming();
    read_file(text);
    bufgo(1);
    state.ResumeTiming();
    cmd(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  start();
  make_text("small.txt", 30000, 70);
  make_text("small20.txt", 20000, 70);
  make_text("ten.txt", 10000, 70);
  benchmark::RegisterBenchmark("move/10000", BM_Command, "small.txt", move, "move 1 10000 30000")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("copy/10000", BM_Command, "small20.txt", copy, "copy 1 10000 20000")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("extract/10000", BM_Command, "small.txt", extract,
                               "extract part.txt 1 10000")
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("inject/10000", BM_Command, "small20.txt", inject,
                               "inject ten.txt 20000")
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cleanup();
  return 0;
}
