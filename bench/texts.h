// The benchmarks' texts: lines of printable characters in a steady pattern,
// each ended by CR LF, as the editor writes them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"
#include "system/system.h"
#include "tracing/trace.h"

// The program's start as far as the buffer needs it, on the headless screen,
// in a scratch directory of its own, whose name it returns.
inline std::string start_in_scratch() {
  static quen::Headless screen;
  quen::set_platform(&screen);
  std::string dir = (std::filesystem::temp_directory_path() / "quen-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
  wd_init(WD_VERSION);
  quen::sysinit();
  quen::start_buffer();
  return dir;
}

inline void make_text(const char* name, int lines, int width) {
  std::FILE* f = std::fopen(name, "wb");
  std::string line(static_cast<size_t>(width), ' ');
  for (int i = 0; i < lines; i++) {
    for (int k = 0; k < width; k++) line[k] = static_cast<char>('!' + (i * 7 + k) % 90);
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputs("\r\n", f);
  }
  std::fclose(f);
}
