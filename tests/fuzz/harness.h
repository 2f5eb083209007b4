// What the fuzz targets share: a private working directory emptied before
// each input, the headless screen, the program's globals as a new run finds
// them, and the one way to report a finding (abort, so libFuzzer keeps the
// input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "system/system.h"

namespace quen::fuzz {

// The tracing facility's fatal end, as the targets install it: a broken
// entry/exit pairing or a bad switch unwinds to the target.
struct TraceFatal {};

// Once per process: the environment of the runs (no real shell for "!",
// the trace hooks, a private directory).
void setup_process();

// Enters the private directory and removes everything in it; leave()
// returns to where libFuzzer started (its corpus paths may be relative).
void enter_workdir();
void leave_workdir();

// One input of a target: body runs in the private directory; any way out it
// did not expect (a tracing stop, the program ending, a disk error, more key
// waits than keys, the last described by `starved`) is a finding.
int run_input(const uint8_t* data, size_t size, void (*body)(const uint8_t*, size_t),
              const char* starved);

// A new headless screen for this input. Each wait for a key with none
// queued is answered with the next of `answers` (then Esc), at most
// `budget` times; after that the wait starves (HeadlessStarved).
Headless& fresh_screen(const std::vector<int>& answers, int budget);

// The screen fresh_screen made last.
Headless& screen();
// Answers the next `budget` waits again, from the start of the answers.
void rearm_answers(int budget);
bool exists(const char* name);

// A byte as the kind of disk operation to make fail: read, write or seek.
SysOp fault_kind(uint8_t b);

// The buffer's and the tracing stack's globals as a new run of the program
// finds them; the fault seam off; the minimum of slots so blocks swap.
void reset_run_state();

// The editor's start-up settings around the buffer (what the driver sets
// before its main loop), on an already started buffer.
void reset_editor_state();

// Closes what a run left open (work file, text file).
void close_files();

// QUEN_FUZZ_VERBOSE=1: the targets describe each run on stderr (for
// looking at one input).
bool verbose();

// QUEN_FUZZ_AVOID=a,b,...: findings already reported and not yet mended
// that the targets steer around, so that a run can find others (see
// known-open): "faults" (no disk faults), "workname" (no '@' typed, so no
// work-file names), "damaged-blocks" (work files whose blocks are damaged).
bool avoid(const char* what);

// Reports a finding and aborts.
[[noreturn]] void finding(const std::string& what);

// Text file bytes as the loader must see them: 7-bit, Ctrl-Z ends, CR
// dropped, LF ends a line, lines cut at the longest storable length.
std::vector<std::string> expected_lines(const uint8_t* data, size_t size);

// The buffer's full consistency check ("" when consistent) and its lines
// in chain order, read without disturbing the slots.
std::string violation();
std::vector<std::string> text();

// Reads a whole file ("" when missing).
std::string slurp(const char* name);
void spill(const char* name, const uint8_t* data, size_t size);

}  // namespace quen::fuzz
