// The program driver: start-up in its fixed order, the main loop with its
// modes and command codes, the recovery point and the exit sequence.
#pragma once

#include <cstdint>

namespace quen {

// The steps of start-up that run after the trace facility's start. The
// program runs them all; a test that drives a part of the editor leaves out
// what it has no use for, and gets the rest in the program's own order.
struct StartUp {
  bool buffer = true;     // an empty file name, then bufinit
  bool keep_text = true;  // with the buffer: keep the text on a hang-up and in pauses
  bool screen = true;     // tabs, screen state, a clear screen, the whole status row due
  bool edit_line = true;  // the window invalid, the current line in the edit line
  bool banner = true;
};

// The line buffer's start: no file name, then bufinit, which resumes a work
// file or starts empty. A disk error leaves through DiskErrorJump.
void start_buffer();

// The main loop's mode, last code and pushed-back code, and the resumed
// text's note, as a new run finds them.
void driver_reset();

// The system layer, the line buffer, the modes and their defaults, the
// screen, the edit line and the banner. False when a disk error stopped the
// buffer's start (its message was shown); nothing after it has run then.
bool start_up(const StartUp& what = {});

// The arguments that answer without the editor: --help (or -h) and
// --version alone print their text and give the exit status 0; -1 for
// every other command line, which the editor runs.
int quen_answer(int argc, char** argv);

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
