// The program driver: start-up in its fixed order, the main loop with its
// modes and command codes, the recovery point and the exit sequence.
#pragma once

#include <cstdint>

namespace quen {

// The whole program on the platform already installed (set_platform);
// returns the exit status of a normal end.
int quen_main(int argc, char** argv);

// Points the lower layers' upward hooks at the layers above (the key wait's
// fill, the status row's line and name, the dump's redraw). Start-up runs it
// first; so must anything that starts the layers without quen_main.
void install_hooks();

int printable(int code);
int anykey();

// Installed as the key wait's hang-up hook: keeps the text, then ends.
[[noreturn]] void save_on_hangup();

}  // namespace quen
