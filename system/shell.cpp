// Start-up, the one way out, and the shell escape.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "screen/screen.h"
#include "system/internal.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

SysState sys_state;

void system_reset() {
  sys_state = SysState{};
  drop_copies();
}

void sysreadlocale() {
  // Only the character type: numbers and messages stay as the program
  // writes them whatever the user's locale says.
  const char* set = std::setlocale(LC_CTYPE, "");
  const char* codeset = set != nullptr ? nl_langinfo(CODESET) : "";
  sys_utf8 = (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) ? 1 : 0;
}

void sysinit() {
  TICK("sysinit");
  // Ctrl-C needs no switch here: the terminal already delivers it as a key.
  pendcount = 0;
  sys_keep_due = 0;
  sys_hung = 0;
  sys_exit_note = "";
}

void sysputs(const char* text) { plat().console_write(text, std::strlen(text)); }

void sysconsole() {
  plat().suspend();
  plat().console_clear();
}

void sysexit(int status) {
  wd_close();
  if (sys_exit_note[0] != '\0') {
    plat().shutdown();
    std::fprintf(stderr, "quen: %s\n", sys_exit_note);
  }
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

// Gives the terminal to the process group pg. The editor does this from the
// background too (taking the terminal back), where it would be stopped by
// SIGTTOU unless that is blocked.
void give_terminal(pid_t pg) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  while (tcsetpgrp(STDIN_FILENO, pg) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

[[noreturn]] void exec_interpreter(const char* text, bool own_group) {
  if (own_group) {
    setpgid(0, 0);
    give_terminal(getpid());
  }
  // An ignored signal stays ignored across exec: what the editor ignores
  // (a full file size limit, a broken pipe, the keyboard's signals while it
  // shares its group) must reach the command as usual.
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const char* path = interpreter();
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

// Waits until the command has ended. A stopped command (Ctrl-Z) would wait
// for a continue that nobody sends, the editor with it: it gets what a shell
// sends its stopped jobs when it leaves, a hang-up and a continue, and if it
// stops again it is killed. A request to end the editor meanwhile hangs the
// command up as well, so that the editor gets on to keep its text. target is
// the command's process group, or the command alone when it shares the
// editor's.
void wait_for(pid_t pid, pid_t target) {
  int stops = 0;
  bool hung_up = false;
  for (;;) {
    if (plat_hangup && !hung_up) {
      hung_up = true;
      kill(target, SIGHUP);
      kill(target, SIGCONT);
    }
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (!WIFSTOPPED(status)) return;
    if (++stops == 1) {
      kill(target, SIGHUP);
      kill(target, SIGCONT);
    } else {
      kill(target, SIGKILL);
    }
  }
}

// Runs the interpreter with the user's text as its one -c argument, or
// interactively when the text is empty; waits for it to end. While it runs
// the terminal is in its normal mode, where Ctrl-C, Ctrl-\ and Ctrl-Z signal
// the terminal's foreground group. As a job-control shell does for a job,
// the command gets a process group of its own and the terminal with it, so
// those keys reach the command only. That needs the editor in the
// terminal's foreground group; where it is not, the command shares the
// editor's group, and the editor ignores Ctrl-C and Ctrl-\ meanwhile, as
// system() does.
void run_interpreter(const char* text) {
  const pid_t fg = tcgetpgrp(STDIN_FILENO);
  const bool own_group = fg > 0 && fg == getpgrp();
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  if (!own_group) {
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
  }

  pid_t pid = fork();
  if (pid == 0) exec_interpreter(text, own_group);
  if (pid > 0) {
    if (own_group) {
      setpgid(pid, pid);  // both sides, whichever runs first
      give_terminal(pid);
    }
    wait_for(pid, own_group ? -pid : pid);
  }
  if (own_group) {
    give_terminal(getpgrp());
  } else {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
  }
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
