// The shell escape and the start-up.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "editor/editor.h"
#include "system/system.h"
#include "tests/system/fixture.h"

namespace quen::test {
namespace {

// Runs sysshell with small recording scripts as the interpreter and checks what they were given,
// what the console shows and that a key is awaited afterwards. COMSPEC is preferred, then SHELL,
// then the system's shell; a text is passed behind -c, and an empty text gives no arguments. The
// fixture saves both variables before a test changes them, since the environment is shared by the
// whole process. Two last tests cover sysinit and sysexit.
const char* const kPrompt = "\nPress any key to resume editing: \n";

// Sets the interpreter variables for one test and puts them back.
class Shell : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    for (int i = 0; i < 2; i++) {
      const char* v = std::getenv(names_[i]);
      // Copied into a string because a later setenv may invalidate the pointer. An unset variable
      // leaves the optional empty, which TearDown turns into unsetenv instead of an empty value.
      if (v) saved_[i] = v;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 2; i++) {
      if (saved_[i])
        setenv(names_[i], saved_[i]->c_str(), 1);
      else
        unsetenv(names_[i]);
    }
    SystemTest::TearDown();
  }
  // An interpreter that records its arguments, one a line, in "args".
  std::string recorder(const char* name) {
    std::string path = dir_ + "/" + name;
    // The first line of "args" is the argument count and the rest are the arguments, so a text
    // split at its blanks would show as a higher count.
    write_file_bytes(path, "#!/bin/sh\necho \"$#\" > \"" + dir_ + "/args\"\n" +
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + dir_ +
                               "/args\"; done\n");
    // Without execute permission the script could not be started by its path.
    chmod(path.c_str(), 0755);
    return path;
  }
  const char* names_[2] = {"COMSPEC", "SHELL"};
  std::optional<std::string> saved_[2];
};

TEST_F(Shell, RunsTheTextAsTheOneArgumentOfMinusC) {
  setenv("COMSPEC", recorder("comspec").c_str(), 1);
  // A path that cannot run, so the recorded arguments prove that COMSPEC was chosen over SHELL.
  setenv("SHELL", "/nonexistent", 1);
  screen_.push_text("k");
  sysshell("echo 'a  b' > \"$HOME\"; rm -rf x");
  // The double blank, quotes, $HOME and semicolon must arrive unchanged, as the recorder prints
  // its arguments without evaluating them.
  EXPECT_EQ(read_file_bytes("args"), "2\n-c\necho 'a  b' > \"$HOME\"; rm -rf x\n");
  EXPECT_EQ(screen_.console_output(), kPrompt);
  EXPECT_EQ(screen_.pending_keys(), 0) << "the key is consumed";
}

TEST_F(Shell, AnEmptyTextRunsTheInterpreterWithoutArguments) {
  unsetenv("COMSPEC");
  setenv("SHELL", recorder("shell").c_str(), 1);
  screen_.push_text("k");
  sysshell("");
  EXPECT_EQ(read_file_bytes("args"), "0\n");
  EXPECT_EQ(screen_.console_output(), kPrompt);
}

TEST_F(Shell, WithoutVariablesTheSystemShellRuns) {
  unsetenv("COMSPEC");
  unsetenv("SHELL");
  screen_.push_text("k");
  // Only a shell that evaluates the arithmetic can write 42.
  sysshell("printf '%s' \"$((6*7))\" > out");
  EXPECT_EQ(read_file_bytes("out"), "42");
}

TEST_F(Shell, AnInterpreterThatCannotStartStillWaitsForTheKey) {
  setenv("COMSPEC", "/nonexistent/shell", 1);
  int waited = 0;
  // The key is supplied only when the wait finds none, so waited proves that sysshell asked for it
  // even though nothing ran.
  screen_.on_starve = [&] {
    waited++;
    screen_.push_text("k");
  };
  sysshell("touch ran");
  EXPECT_FALSE(file_exists("ran"));
  EXPECT_EQ(screen_.console_output(), kPrompt);
  EXPECT_EQ(waited, 1);
}

TEST_F(Shell, InitEmptiesThePendingFill) {
  pendcount = 12;
  sysinit();
  EXPECT_EQ(pendcount, 0);
}

TEST_F(Shell, ExitLeavesThroughThePlatformWithTheStatus) {
  try {
    sysexit(3);
    // Reached only if sysexit returns; on the headless platform leaving is an exception that
    // carries the status.
    FAIL();
  } catch (const HeadlessExit& e) {
    EXPECT_EQ(e.status, 3);
  }
}

}  // namespace
}  // namespace quen::test
