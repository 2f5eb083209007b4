// The program driver: start-up in its fixed order, the main loop with its
// modes and command codes, the recovery point and the exit sequence.
#pragma once

#include <cstdint>

namespace quen {

enum : int16_t { M_INSERT = 2, M_EDIT = 3, M_OVER = 4, M_ESCAPE = 5, M_EXIT = 6 };

// The mode defaults, set by the def0ins ... def2edit commands.
extern int16_t def0, def1, def2;

// The whole program on the platform already installed (set_platform);
// returns the exit status of a normal end.
int quen_main(int argc, char** argv);

int printable(int code);
int anykey();

// Installed as the key wait's hang-up hook: keeps the text, then ends.
[[noreturn]] void save_on_hangup();

}  // namespace quen
