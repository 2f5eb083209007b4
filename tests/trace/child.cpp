/*
 * Each scenario runs in a forked child that traces and appends notes; the parent waits for it,
 * then reads both files from the directory they share. Changes a body makes to memory are lost
 * with the child, so results must travel through note(), the trace or the exit status.
 */
#include "tests/trace/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace quen::test {

void note(const std::string& text) {
  FILE* f = std::fopen("notes", "a");
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

void note(const char* key, long long value) {
  note(std::string(key) + "=" + std::to_string(value));
}

std::string addr(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

int start(std::initializer_list<const char*> args) {
  std::vector<char*> argv{const_cast<char*>("quen")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  wd_init(WD_VERSION);
  WD_PARSE(&argc, argv.data(), "++", "--");
  return argc;
}

ChildRun TraceTest::run(const std::function<void()>& body) {
  std::fflush(nullptr);  // or the child's exit writes our buffered output again
  pid_t pid = fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      _exit(99);
    }
    // _exit runs no exit handlers and flushes no stdio, so the trace and the coverage data are
    // written out first.
    wd_close();
    flush_coverage();
    _exit(0);
  }
  ChildRun r{-1, "", ""};
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.trace = read_file_bytes("trace");
  r.notes = read_file_bytes("notes");
  return r;
}

}  // namespace quen::test
