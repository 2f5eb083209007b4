// The program's entry: the terminal, then the editor.

#include "driver/driver.h"
#include "platform/platform.h"
#include "system/system.h"

#include <cstdio>

int main(int argc, char** argv) {
  // A question about the program needs neither the directory nor the terminal.
  const int answered = quen::quen_answer(argc, argv);
  if (answered >= 0) return answered;
  // Before anything is touched, the trace file included: another editor
  // here owns the work file, and two would destroy each other's text.
  if (quen::syslockdir() == 0) {
    std::fprintf(stderr,
                 "quen: another editor is using the work file @@DATA@@.TMP in this directory\n");
    return 1;
  }
  quen::sysreadlocale();
  quen::Platform* term = quen::open_terminal();
  if (term == nullptr) return 1;
  quen::set_platform(term);
  // The one way out: closes the trace file and restores the terminal.
  quen::sysexit(quen::quen_main(argc, argv));
}
