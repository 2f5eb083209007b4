// One session with every trace point on ("++*"), touching every command, the
// edit keys, a disk error and a resume, against the trace file it wrote
// when it was last looked at: a change to the code's shape (a scope guard,
// the state grouped) must leave every line of the trace as it was. After a
// deliberate change of the trace, QUEN_TRACE_RUN_WRITE=1 writes the file
// anew; review its diff before committing it.

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include <cstdlib>
#include <regex>

#include "system/system.h"
#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

const std::string kGolden = std::string(QUEN_SOURCE_DIR) + "/tests/scenario/trace_run.txt";

std::string lines_text(int n, const char* word) {
  std::string s;
  for (int i = 1; i <= n; i++) s += std::string(word) + " " + std::to_string(i) + " abc def\n";
  return s;
}

// Addresses differ from run to run.
std::string masked(const std::string& trace) {
  static const std::regex address("0x[0-9a-fA-F]+");
  return std::regex_replace(trace, address, "0x?");
}

// The files the editor opens get the same numbers whatever the test was
// started with: every number below 64 taken.
void same_file_numbers() {
  for (int fd = ::open("/dev/null", O_RDONLY); fd != -1; fd = ::open("/dev/null", O_RDONLY)) {
    if (fd >= 64) {
      ::close(fd);
      break;
    }
  }
}

Keys answer(const std::string& s) { return text(s) + Keys{key::Enter, key::Wait}; }

// The edit keys, in edit mode, insert mode and overtype mode, and the
// edit-mode letters.
Keys edit_keys() {
  Keys k = Keys{key::Down,      key::Down,
                key::ctrl('f'), key::ctrl('b'),
                key::Right,     key::Left,
                key::ctrl('r'), key::ctrl('l'),
                key::ctrl('s'), key::ctrl('g'),
                key::Backspace, key::Del,
                key::ctrl('v'), 'v',
                key::ctrl('x'), key::Up,
                key::ctrl('d'), key::ctrl('u'),
                key::Tab};
  k = k + Keys{key::ctrl('n')} + text("typed") + Keys{key::Enter} + text("next") + Keys{key::Ins} +
      text("above") + Keys{key::Backspace, key::Esc} + text("b");
  k = k + Keys{key::ctrl('t')} + text("over") + Keys{key::ctrl('e')};
  k = k + text("e") + text("b") + Keys{key::ctrl('a')} + text("m") + text("kc") + text("sd") +
      text("xZ") + text(" ") + text("h") + text("z") + text("p") + text("q") +
      Keys{key::Home, key::End, key::PgDn, key::PgUp, key::F1, key::ctrl('z')} + text("g12") +
      Keys{key::Enter};
  k = k + text("g3") + Keys{key::Enter} + text("d") + Keys{key::Wait} + text("u") +
      Keys{key::Wait, key::ctrl('o'), key::Wait, key::ctrl('w'), key::Wait};
  return k;
}

// The batch the keys after these are (the number of waits in them).
int waits(const Keys& k) { return static_cast<int>(std::count(k.begin(), k.end(), key::Wait)); }

// A key for a message that waits, and nothing where none does.
const Keys kAck{key::Wait, key::F1, key::Wait};

// Every word of the command line, with its questions answered.
Keys commands() {
  Keys k = cmd("help") + Keys{key::Wait, ' ', key::Wait, ' ', key::Wait};
  k = k + cmd("g5") + cmd("find") + answer("abc") + cmd("again") + kAck + cmd("findr 20") +
      answer("def") + cmd("change 2 4") + answer("abc") + answer("ABC") + text("yna") + kAck +
      cmd("c") + answer("def") + answer("D?F") + text("x") + kAck + cmd("search 3 9") +
      answer("ABC") + kAck + cmd("a") + kAck;
  k = k + cmd("copy 2 3 8") + kAck + cmd("move 4 5 12") + kAck + cmd("delete 6 7") + kAck +
      cmd("list 1 3") + kAck + kAck + cmd("extract part.txt 2 4") + kAck + cmd("inject in.txt 9") +
      kAck + cmd("tabs 4") + cmd("noword") + cmd("word") + cmd("nowrap") + cmd("wrap");
  for (const char* d : {"def0ins", "def0over", "def0edit", "def1ins", "def1over", "def1edit",
                        "def2ins", "def2over", "def2edit"})
    k = k + cmd(d);
  k = k + cmd("dump") + kAck + kAck + kAck + cmd("name n.txt") + kAck + cmd("save") + kAck +
      cmd("resave") + kAck + cmd("sv s.txt") + kAck + cmd("r") + kAck + cmd("clear") + text("y") +
      kAck + cmd("load t.txt") + kAck + cmd("quen t.txt") + kAck + cmd("nonesuch") + kAck + kAck;
  return k;
}

TEST_F(ScenarioTest, EveryTraceLineOfAWholeSessionAsBefore) {
  // The traced run of the suite would add its own "++*".
  const char* env = std::getenv("QUEN_SCENARIO_TRACE");
  const std::string was = env ? env : "";
  unsetenv("QUEN_SCENARIO_TRACE");

  const Files files = {{"t.txt", lines_text(30, "line")}, {"in.txt", lines_text(3, "in")}};
  // The first run ends in a hang-up, its text kept for the next start.
  Scenario first{.files = files,
                 .args = {"++*", "t.txt"},
                 .keys = edit_keys() + commands() + Keys{key::ctrl('n')} + text("kept"),
                 .before = same_file_numbers,
                 .hangup_at_end = true};
  ScenarioResult r1 = run(first);
  EXPECT_FALSE(r1.crashed);
  const std::string trace1 = r1.file("trace");

  // The second resumes it with 10 slots, loads a long text, meets a
  // failed read while copying and while saving, and leaves.
  const Keys injected =
      Keys{key::Wait, ' ', key::Wait} + cmd("load big.txt") + Keys{key::Wait, 'y'} + kAck;
  const Keys copied = injected + cmd("copy 1 3 95") + kAck;
  const int copy_batch = waits(injected), save_batch = waits(copied);
  Scenario second{
      .files = {{"big.txt", lines_text(100, "a longer line, so that the text fills more blocks:")}},
      .args = {"++*"},
      .keys = copied + cmd("save full.txt") + kAck + cmd("save ok.txt") + cmd("exit") +
              Keys{key::Wait, 'y'},
      .before =
          [] {
            same_file_numbers();
            sys_fail_nth(SysOp::alloc, 11);
          },
      .at_batch =
          [=](int n) {
            if (n == copy_batch) sys_fail_nth(SysOp::read, 1);
            if (n == save_batch) sys_fail_nth(SysOp::write, 1);
          },
      .dir = r1.dir};
  ScenarioResult r2 = run(second);
  EXPECT_EQ(r2.status, 0) << r2.screen();
  EXPECT_TRUE(r2.has("ok.txt"));
  const std::string got = masked(trace1) + "----\n" + masked(r2.file("trace"));
  if (!was.empty()) setenv("QUEN_SCENARIO_TRACE", was.c_str(), 1);

  if (std::getenv("QUEN_TRACE_RUN_WRITE")) write_file_bytes(kGolden, got);
  const std::string want = read_file_bytes(kGolden);
  ASSERT_FALSE(want.empty()) << kGolden << " is missing";
  const std::string now = (std::filesystem::temp_directory_path() / "quen-trace_run.got").string();
  if (got != want) write_file_bytes(now, got);
  EXPECT_TRUE(same_bytes(got, want)) << "the trace now: " << now;
}

}  // namespace
}  // namespace quen::test
