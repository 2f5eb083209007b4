// Whole-editor scenarios: the editor runs on the headless screen from a key
// script, in a forked child (the program's global state, the trace
// facility's per-site caches among it, cannot be reset in one process), in
// a fresh directory holding the given files.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quen::test {

// PC key values (scan code high, character low).
namespace key {
constexpr int Esc = 0x011B, Enter = 0x1C0D, Tab = 0x0F09, Backspace = 0x0E08;
constexpr int Up = 0x4800, Down = 0x5000, Left = 0x4B00, Right = 0x4D00;
constexpr int Home = 0x4700, End = 0x4F00, PgUp = 0x4900, PgDn = 0x5100;
constexpr int Ins = 0x5200, Del = 0x5300, F1 = 0x3B00;
constexpr int ctrl(char c) { return (c & 0x1f); }
// Not a key: the keys after it reach the editor only once it waits for a
// key, so that a search's or a repeat's test for a key press finds none.
constexpr int Wait = -2;
}  // namespace key

using Keys = std::vector<int>;
// Plain characters as keys.
Keys text(const std::string& s);
// Ctrl-C, the command line, Enter.
Keys cmd(const std::string& line);
Keys operator+(Keys a, const Keys& b);

struct Scenario {
  std::vector<std::pair<std::string, std::string>> files{};  // name, bytes
  std::vector<std::string> args{};                           // after the program name
  Keys keys{};
  // Runs in the child just before the editor starts (e.g. arm a fault).
  std::function<void()> before{};
  // Runs in the child just before the keys after the nth key::Wait (n from
  // 1) are delivered: arms a fault at an exact point of the script.
  std::function<void(int)> at_batch{};
  // Keep the directory of an earlier run (resume tests); empty: a new one.
  std::string dir{};
  // When the keys run out, the terminal goes away (the key wait reports the
  // end of input) instead of the run counting as starved.
  bool hangup_at_end = false;
  // Keys that arrive when the headless screen's fake clock, which only the
  // timed key waits move on, reaches the time (ms): a key typed in the
  // middle of a repeating move.
  std::vector<std::pair<long, int>> timed_keys{};
  // The screen's size at the start (the PC's unless set), and resizes of
  // the terminal, each just before the keys after the nth key::Wait.
  int rows = 25, cols = 80;
  struct Resize {
    int batch, rows, cols;
  };
  std::vector<Resize> resizes{};
};

struct ScenarioResult {
  std::vector<std::string> rows;  // the screen's rows (25 of 80 characters unless set)
  int col = 0, row = 0;           // the cursor
  int status = -1;                // the program's exit status
  bool starved = false;           // the keys ran out before the program ended
  bool crashed = false;           // the child died or sent nothing
  std::string console;            // what went to standard output
  long clock_ms = 0;              // the fake clock at the end
  long timed_waits = 0;           // the timed key waits made
  std::string dir;                // the directory the editor ran in
  std::string file(const std::string& name) const;
  bool has(const std::string& name) const;
  // A row without its trailing blanks.
  std::string line(int r) const;
  std::string screen() const;  // all rows, trimmed, one per line
};

// Runs the scenario. With QUEN_SCENARIO_TRACE=1 in the environment every
// trace point is switched on ("++*"), so that a missing or misnamed exit
// report ends the run with status 1.
ScenarioResult run_scenario(const Scenario& s);

}  // namespace quen::test
