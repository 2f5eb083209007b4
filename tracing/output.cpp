// The trace output channel: the file "trace", created at the first character
// written after the banner (which it then begins with), and the facility's
// fatal end.
#include <cstdlib>
#include <cstring>

#include "tracing/trace.h"

namespace {

FILE* default_create(const char* name) { return std::fopen(name, "w"); }
void default_fail(const char*) {}
void default_exit(int status) {
  wd_close();
  std::exit(status);
}

wd_create_hook create_hook = default_create;
wd_fail_hook fail_hook = default_fail;
wd_exit_hook exit_hook = default_exit;

// The first line of the fatal message; capturing only while it is written.
char fatal_line[200];
size_t fatal_len = 0;
bool capturing = false;

void keep(int c) {
  if (c == '\n') {
    capturing = false;
  } else if (fatal_len + 1 < sizeof fatal_line) {
    fatal_line[fatal_len++] = static_cast<char>(c);
    fatal_line[fatal_len] = '\0';
  }
}

// wd_tried goes up before the creation starts: the creation's own trace
// output is dropped instead of recursing, and a failure is never retried.
void wd_create() {
  wd_tried = 1;
  FILE* f = create_hook("trace");
  wd_file = f;
  if (f == nullptr) {
    fail_hook("Can not create trace");
  } else if (wd_banner != nullptr) {
    std::fputs(wd_banner, f);
  }
  wd_banner = nullptr;
}

inline bool wd_ready() {
  if (!wd_tried) wd_create();
  return wd_file != nullptr;
}

}  // namespace

void wd_set_hooks(wd_create_hook create, wd_fail_hook fail, wd_exit_hook fatal) {
  create_hook = create ? create : default_create;
  fail_hook = fail ? fail : default_fail;
  exit_hook = fatal ? fatal : default_exit;
}

void wd_putc(int c) {
  if (capturing) keep(c);
  if (wd_ready()) std::putc(c, wd_file);
}

void wd_puts(const char* s) {
  if (s == nullptr) return;
  if (capturing)
    for (const char* p = s; *p != '\0' && capturing; ++p) keep(static_cast<unsigned char>(*p));
  if (wd_ready()) std::fputs(s, wd_file);
}

void wd_puts2(const char* a, const char* b) {
  wd_puts(a);
  wd_puts(b);
}

void wd_puts3(const char* a, const char* b, const char* c) {
  wd_puts(a);
  wd_puts(b);
  wd_puts(c);
}

void wd_rjust(int width, const char* s) {
  long pad = static_cast<long>(width) - static_cast<long>(s ? std::strlen(s) : 0);
  for (; pad > 0; --pad) wd_putc(' ');
  wd_puts(s);
}

void wd_indent(int n) {
  for (; n > 1; --n) wd_putc('.');
}

void wd_close() {
  if (wd_file != nullptr) {
    std::fclose(wd_file);
    wd_file = nullptr;
  }
}

int wd_isopen() { return wd_file != nullptr; }

void wd_fatal_begin() {
  capturing = true;
  fatal_len = 0;
  fatal_line[0] = '\0';
}

const char* wd_fatal_text() { return fatal_line; }

void wd_fatal() {
  capturing = false;
  exit_hook(1);
  // An exit hook must not return; end the run all the same if one does.
  wd_close();
  std::exit(1);
}
