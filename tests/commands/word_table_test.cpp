// The command word table: every word and alias runs its own command, the
// first word that fits wins, and nothing else runs with it. The command that
// ran is read from the trace: the first command entry under "command".
#include <cstring>
#include <string>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

// The trace points of the commands a word can run.
constexpr const char* kCommands[] = {
    "again", "change", "clear1", "copy", "delete", "bufend", "extract", "findr",   "find", "inject",
    "list",  "load",   "move",   "name", "resave", "save",   "search",  "bufsusp", "tabs"};

class WordTable : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    wd_reset();  // a fresh "trace" in this test's directory
  }
  void TearDown() override {
    wd_set("*", 0);
    wd_close();
    CommandTest::TearDown();
  }

  // Runs the line on a fresh three-line buffer named t.txt, every question
  // answered with Enter; the first command entry traced under "command",
  // "" when none ran.
  std::string ran(const std::string& line) {
    bufend();
    bufinit();
    numbered(3);
    std::strcpy(filename, "t.txt");
    answers = {13, 13, 13, 13};
    wd_reset();
    unlink("trace");
    WD_ON("command");
    for (const char* name : kCommands) WD_ON(name);
    run(line);
    for (const char* name : kCommands) WD_OFF(name);
    WD_OFF("command");
    wd_close();
    const std::string t = read_file_bytes("trace");
    // The line after command's entry: a command's entry, or command's exit.
    const size_t at = t.find("\ncommand:\n");
    if (at == std::string::npos) return "(no command entry)\n" + t;
    const size_t p = at + std::strlen("\ncommand:\n");
    const size_t end = t.find('\n', p);
    if (end == std::string::npos) return "";
    std::string next = t.substr(p, end - p);
    // "..name: ..." or "..name" for an entry without parameters.
    const size_t from = next.find_first_not_of('.');
    next = next.substr(from == std::string::npos ? next.size() : from);
    const size_t colon = next.find(':');
    if (colon != std::string::npos) next = next.substr(0, colon);
    return next == "command" ? "" : next;
  }
};

TEST_F(WordTable, EveryWordRunsItsCommand) {
  const struct {
    const char* line;
    const char* command;  // "" for the words that only set or show something
  } cases[] = {
      {"g 2", ""},
      {"again", "again"},
      {"a", "again"},
      {"change", "change"},
      {"c", "change"},
      {"clear", "clear1"},
      {"copy", "copy"},
      {"def0ins", ""},
      {"def0over", ""},
      {"def0edit", ""},
      {"def1ins", ""},
      {"def1over", ""},
      {"def1edit", ""},
      {"def2ins", ""},
      {"def2over", ""},
      {"def2edit", ""},
      {"delete", "delete"},
      {"exit", "bufend"},
      {"x", "bufend"},
      {"dump", ""},
      {"extract", "extract"},
      {"findr", "findr"},
      {"fr", "findr"},
      {"find", "find"},
      {"f", "find"},
      {"help", ""},
      {"inject", "inject"},
      {"list", "list"},
      {"load", "load"},
      {"quen", "load"},
      {"l", "load"},
      {"move", "move"},
      {"name", "name"},
      {"noword", ""},
      {"nowrap", ""},
      {"resave", "resave"},
      {"r", "resave"},
      {"rx", "resave"},
      {"save", "save"},
      {"sv", "save"},
      {"svx", "save"},
      {"search", "search"},
      {"s", "search"},
      {"quit", "bufsusp"},
      {"q", "bufsusp"},
      {"tabs", "tabs"},
      {"word", ""},
      {"wrap", ""},
      // Capitals, a Tab and attached digits end a word as a blank does.
      {"FIND", "find"},
      {"Fr\t2", "findr"},
      {"s12", "search"},
      {"L x.txt", "load"},
      // A word that only begins with a command word is none.
      {"finds", ""},
      {"rxx", ""},
      {"quits", ""},
      {"save2x", "save"},
      {"def0", ""},
      {"", ""},
      {" find", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ran(c.line), c.command) << "line \"" << c.line << "\"";
  }
}

// help and dump run no traced command: each shows its own text. (The
// settings words are checked by their effects in command_line_test.cpp.)
TEST_F(WordTable, HelpAndDumpShowTheirOwn) {
  h.on_starve = [this] {
    waits.push_back(rtrim(h.row(23)));
    h.push_key(' ');
  };
  numbered(3);
  run("help");
  EXPECT_EQ(waits.back(), "wrap                    Enable line wrapping");
  const size_t before = h.console_output().size();
  run("dump");
  EXPECT_GT(h.console_output().size(), before) << "the dumps go to the console";
  EXPECT_EQ(b_line, 1);
}

}  // namespace
}  // namespace quen::test
