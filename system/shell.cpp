// Start-up, the one way out, and the shell escape.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "platform/platform.h"
#include "system/system.h"
#include "trace/trace.h"

namespace quen {

void sysinit() {
  TICK("sysinit");
  // Ctrl-C needs no switch here: the terminal already delivers it as a key.
  pendcount = 0;
}

void sysexit(int status) {
  wd_close();
  plat().exit_program(status);
  std::abort();  // not reached: the virtual call hides its noreturn
}

namespace {

const char* interpreter() {
  const char* names[] = {"COMSPEC", "SHELL"};
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "/bin/sh";
}

// Runs the interpreter with the user's text as its one -c argument, or
// interactively when the text is empty; waits for it to end. While it runs
// the terminal is in its normal mode, where Ctrl-C and Ctrl-\ signal the
// whole foreground group: the editor ignores them meanwhile, as system() does.
void run_interpreter(const char* text) {
  const char* path = interpreter();
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    char* argv[4];
    argv[0] = const_cast<char*>(path);
    if (text != nullptr && *text != '\0') {
      argv[1] = const_cast<char*>("-c");
      argv[2] = const_cast<char*>(text);
      argv[3] = nullptr;
    } else {
      argv[1] = nullptr;
    }
    execv(path, argv);
    _exit(127);  // could not start: nothing is reported
  }
  if (pid > 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
}

}  // namespace

void sysshell(const char* text) {
  plat().suspend();
  run_interpreter(text);
  plat().resume();
  static const char prompt[] = "\nPress any key to resume editing: \n";
  plat().console_write(prompt, sizeof prompt - 1);
  (void)syscin();
}

}  // namespace quen
