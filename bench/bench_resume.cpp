// What a resume costs: the start that takes back a suspended text (bufinit
// on the work file a quit left; the largest the header can record, 9,000
// lines of 1,000 characters, 9,001 records), and the check of a work file
// against its counts alone on the 30 MB text (30,000 lines of 1,000
// characters, 30,001 records, read once in order).
//
//   bench_resume [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/texts.h"
#include "buffer/buffer.h"
#include "platform/platform.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace {

using namespace quen;

std::string file_bytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put_bytes(const char* name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The globals as a new run of the program finds them.
void fresh_globals() {
  if (data_fd != -1) sysclose(data_fd);
  data_fd = -1;
  max_written = writing = loading = 0;
  b_slot = nullptr;
  b_line = b_start = maxline = head = tail = quen::free = max_diskp = b_cflag = 0;
  filename[0] = '\0';
}

void BM_Resume(benchmark::State& state, const std::string* work) {
  for (auto _ : state) {
    state.PauseTiming();
    fresh_globals();
    put_bytes(WORK_FILE, *work);
    // The run before ended without a quit: what it kept for a crash goes,
    // so that each start is the resume after a quit.
    (void)std::remove(RCV_FILE);
    state.ResumeTiming();
    bufinit();
  }
  state.counters["records"] = static_cast<double>(work->size() / BLOCK_SIZE);
  state.counters["lines"] = maxline;
}

// The counts of a work file kept aside, which the check reads on its own.
struct Counts {
  int tail, max_diskp, lines, free;
};

void BM_ChainSound(benchmark::State& state, const Counts* c) {
  const int16_t fd = sysopen("large.work");
  if (fd < 0) std::abort();
  for (auto _ : state) {
    if (chain_sound(fd, c->tail, c->max_diskp, c->lines, c->free) != 1)
      state.SkipWithError("refused");
  }
  sysclose(fd);
  state.counters["records"] = c->max_diskp + 1;
  state.SetBytesProcessed(state.iterations() * (c->max_diskp + 1) *
                          static_cast<int64_t>(BLOCK_SIZE));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = start_in_scratch();

  // The work file a quit leaves for the largest text it can record.
  make_text("suspend.txt", 9000, 1000);
  read_file("suspend.txt");
  std::strcpy(filename, "suspend.txt");
  if (bufsusp() != 1) std::abort();
  static const std::string work = file_bytes(WORK_FILE);

  // The 30 MB text, every block in the work file as a load leaves it.
  fresh_globals();
  (void)std::remove(WORK_FILE);
  bufinit();
  make_text("large.txt", 30000, 1000);
  read_file("large.txt");
  swap_all();
  put_bytes("large.work", file_bytes(WORK_FILE));
  static const Counts large = {tail, max_diskp, maxline, quen::free};

  // A fixed count: each iteration first writes the 9 MB work file again,
  // outside the timing, however short the start itself is.
  benchmark::RegisterBenchmark("resume/9000x1000", BM_Resume, &work)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(40);
  benchmark::RegisterBenchmark("chain_sound/30MB", BM_ChainSound, &large)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  bufend();
  (void)!chdir("/");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
