// The benchmarks' texts: lines of printable characters in a steady pattern,
// each ended by CR LF, as the editor writes them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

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
