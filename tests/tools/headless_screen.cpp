// Runs the editor on the headless screen with keys named as tmux names them,
// and prints the 25 rows (trailing blanks cut) and then the cursor as
// "cursor COL ROW" once the keys are used up: what a terminal must show after
// the same keys.
//
//   headless_screen "KEY KEY*50 ..." [ARGS...]
//
// KEY: Down, Up, Enter, C-x (a control key), or one plain character; *N
// repeats it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace {

int key_of(const std::string& name) {
  if (name == "Down") return quen::PCK_DOWN;
  if (name == "Up") return quen::PCK_UP;
  unsigned char b = 0;
  if (name == "Enter")
    b = '\r';
  else if (name.size() == 3 && name.compare(0, 2, "C-") == 0)
    b = static_cast<unsigned char>(name[2] & 0x1f);
  else if (name.size() == 1)
    b = static_cast<unsigned char>(name[0]);
  else
    return -1;
  int key = -1;
  quen::decode_key(&b, 1, true, &key);  // as the terminal decodes the byte
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: headless_screen \"KEYS\" [ARGS...]\n", stderr);
    return 2;
  }
  static quen::Headless h;
  quen::set_platform(&h);
  std::istringstream names(argv[1]);
  std::string word;
  while (names >> word) {
    int times = 1;
    const size_t star = word.find('*');
    if (star != std::string::npos) {
      times = std::atoi(word.c_str() + star + 1);
      word.resize(star);
    }
    const int key = key_of(word);
    if (key < 0) {
      std::fprintf(stderr, "headless_screen: unknown key %s\n", word.c_str());
      return 2;
    }
    for (int i = 0; i < times; i++) h.push_key(key);
  }
  // The keys used up: the screen is what the editor shows while it waits.
  h.on_starve = [] {
    for (int r = 0; r < quen::SCREEN_ROWS; r++) {
      std::string s = h.row(r);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      std::printf("%s\n", s.c_str());
    }
    std::printf("cursor %d %d\n", h.cursor_col(), h.cursor_row());
    std::fflush(stdout);
    std::_Exit(0);
  };
  std::vector<char*> args{const_cast<char*>("quen")};
  for (int i = 2; i < argc; i++) args.push_back(argv[i]);
  args.push_back(nullptr);
  try {
    quen::quen_main(static_cast<int>(args.size()) - 1, args.data());
  } catch (quen::HeadlessExit&) {
  }
  std::fputs("headless_screen: the editor ended before the keys were used up\n", stderr);
  return 1;
}
