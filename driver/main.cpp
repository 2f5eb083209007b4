// The program's entry: the terminal, then the editor.

#include "driver/driver.h"
#include "platform/platform.h"
#include "system/system.h"

int main(int argc, char** argv) {
  quen::Platform* term = quen::open_terminal();
  if (term == nullptr) return 1;
  quen::set_platform(term);
  // The one way out: closes the trace file and restores the terminal.
  quen::sysexit(quen::quen_main(argc, argv));
}
