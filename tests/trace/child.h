// Running a tracing scenario in a child process of its own.
//
// The facility's state is static and cannot be reset (each macro use site
// caches its trace point), so every scenario forks: the child starts from the
// zero state, runs the body and leaves; the parent, which never touches the
// facility, reads what the child left behind.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "tests/support/support.h"
#include "tracing/trace.h"

namespace quen::test {

struct ChildRun {
  int status;         // exit status; -1 when the child did not exit normally
  std::string trace;  // the file "trace"
  std::string notes;  // what the child wrote with note()
};

// The child's side channel: appends text and a newline to the file "notes".
void note(const std::string& text);
void note(const char* key, long long value);

// "%p" as the facility renders an address.
std::string addr(const void* p);

// wd_init with the current version, then WD_PARSE on the program name and
// the given arguments ("++" and "--"); returns the argument count left.
int start(std::initializer_list<const char*> args = {});

class TraceTest : public TempDirTest {
 protected:
  ChildRun run(const std::function<void()>& body);
};

}  // namespace quen::test
