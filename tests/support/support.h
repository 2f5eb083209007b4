// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "system/system.h"

namespace quen::test {

// Runs each test in a fresh temporary directory (the program writes "trace"
// and its work files into the current directory) and removes it afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
  std::string old_;
};

// A forked child leaves by _exit, which skips gcov's writing of its counts:
// a coverage build writes them here first; other builds do nothing.
void flush_coverage();

// Reads a whole file; "" when it does not exist.
std::string read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// "a\r\nb\r\n" from {"a", "b"}: the bytes the editor writes.
std::string crlf(const std::vector<std::string>& lines);
// "a\nb\n" from {"a", "b"}: the bytes of a text from no file, or one that
// came with LF alone.
std::string lf(const std::vector<std::string>& lines);

// Row 0 from column 41 without its trailing blanks: the prompt or message.
std::string prompt_text(const std::string& row0);
std::string prompt_text(const Headless& h);

// Answers each key wait that finds no key queued, noting the prompt text
// shown then (the message or question being acknowledged) in `shown`: the
// next of `answers` when given, else a blank. Once more than `limit` waits
// are noted a wait gets no key, so a runaway wait loop ends the test.
void answer_waits(Headless& h, std::vector<std::string>& shown,
                  size_t limit = std::numeric_limits<size_t>::max(),
                  std::deque<int>* answers = nullptr);

// Runs an operation as the main loop's recovery point meets it: true when it
// ended in a disk error, the trace call stack then cut back to where it
// stood before the operation.
bool disk_error_in(const std::function<void()>& op);

// The line buffer's globals as a new run of the program finds them (its
// files closed, no text, no file name) and the trace call stack empty.
void fresh_buffer_run();

// A start that may end the program: -1 when it started, else the exit
// status (1 when a disk error stopped it: the driver ends with 1 then), the
// trace call stack emptied.
int start_status(const std::function<void()>& start);

// The name of a kind of system call the fault seam can fail ("read", ...).
const char* sysop_name(SysOp op);

// Runs body as a user whose opens obey the modes: directly when this is
// not root, else in a forked child as the user nobody (the current
// directory made 0755 first so that nobody reaches its files). body
// returns 0 when its checks held; the result is its status (99: the child
// could not become nobody, 100: it did not exit).
int as_unprivileged(const std::function<int()>& body);

}  // namespace quen::test
