// The command line: reading it, matching the command words, the argument
// parser, the settings, go-to-line, tabs, help, the exit commands and the
// shell escape.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

using CommandLine = CommandTest;

// --- getcmnd: the line editor on the prompt line ---

struct LineCase {
  // One editing session: the keys are pushed, getcmnd reads them, and the result must equal `line`
  // byte for byte.
  const char* what;
  std::vector<int> keys;  // Enter is added
  std::string line;       // what getcmnd hands back
};

TEST_F(CommandLine, ReadsAndEditsTheLine) {
  // Ctrl-N, Ctrl-E and Ctrl-T replace the whole line with their own code: 'a', 'b', Ctrl-N gives
  // "\x0e" alone, and the text typed before it is dropped.
  const std::vector<LineCase> cases = {
      {"plain text", {'a', 'b', 'c'}, "abc"},
      {"backspace drops the last character", {'a', 'b', key::Backspace, 'c'}, "ac"},
      {"left drops the last character", {'a', 'b', key::Left}, "a"},
      {"backspace on an empty line does nothing", {key::Backspace, key::Backspace, 'x'}, "x"},
      {"ctrl-x empties the line", {'a', 'b', key::ctrl('X'), 'c'}, "c"},
      {"esc, arrows and del are ignored",
       {'a', key::Esc, key::Up, key::Down, key::Right, key::Home, key::Del, key::F1, 'b'},
       "ab"},
      {"other control keys are ignored", {'a', key::ctrl('A'), key::ctrl('V'), 'b'}, "ab"},
      {"a tab is kept", {'a', key::Tab, 'b'}, "a\tb"},
      {"ctrl-n ends the line at once", {'a', 'b', key::ctrl('N'), 'c'}, "\x0e"},
      {"ctrl-e ends the line at once", {'a', key::ctrl('E')}, "\x05"},
      {"ctrl-t ends the line at once", {key::ctrl('T')}, "\x14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setprompt("command: ");
    h.push_keys(c.keys);
    h.push_key(key::Enter);
    char buf[80];
    getcmnd(buf);
    EXPECT_EQ(std::string(buf), c.line);
    // Ctrl-N/E/T leave what follows them for the main loop.
    if (c.line[0] >= 32 || c.line[0] == '\t') {
      // An ordinary line must have used up its Enter too. The test above tells the two kinds apart
      // by the first character, 5, 14 or 20 for the keys that end the line at once; a new case
      // that expects an empty line would skip this check.
      EXPECT_EQ(h.pending_keys(), 0);
    }
    while (h.pending_keys() > 0) (void)syspoll();
  }
}

TEST_F(CommandLine, EchoesOnThePromptLineAndPutsTheCursorBack) {
  vgoto(5, 7);
  setprompt("command: ");
  h.push_keys({'a', key::Tab, 'b', 'c', key::Backspace, key::Enter});
  char buf[80];
  getcmnd(buf);
  // The prompt starts at column 41 and takes 9 cells. The Tab is echoed as one blank, and the 'c'
  // that Backspace took away leaves a blank cell behind, so 14 cells are compared.
  EXPECT_EQ(h.row(0).substr(41, 14), "command: a b  ");
  EXPECT_EQ(h.cursor_col(), 5);
  EXPECT_EQ(h.cursor_row(), 7);
}

// The field runs from the prompt to the last column: what fits is shown as
// typed, a longer line scrolls so that its end stays in view, and past the
// edit line's 200 characters a key is refused with the bell. The cursor
// waits on the last column, which stays unwritten.
TEST_F(CommandLine, HoldsWhatIsTypedUpTo200) {
  const struct {
    const char* prompt;
    size_t room;  // the field's width at 80 columns
    size_t typed, kept;
  } cases[] = {
      {"command: ", 29, 29, 29},     {"command: ", 29, 40, 40},   {"goto: ", 32, 40, 40},
      {"Search mask? ", 25, 40, 40}, {"command: ", 29, 230, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prompt) + std::to_string(c.typed));
    setprompt(c.prompt);
    std::string typed;
    for (size_t i = 0; i < c.typed; i++) typed += static_cast<char>('a' + i % 26);
    h.push_text(typed);
    const long bells = h.bells();
    char buf[CMDMAX + 1];
    h.on_starve = [&] {
      // Before Enter: the tail of what was typed, up to column 78.
      const size_t shown = c.kept < c.room ? c.kept : c.room;
      const size_t start = 41 + std::strlen(c.prompt);
      EXPECT_EQ(h.row(0).substr(start, 80 - start),
                typed.substr(c.kept - shown, shown) + std::string(80 - start - shown, ' '));
      EXPECT_EQ(h.cursor_col(), static_cast<int>(start + shown));
      h.push_key(key::Enter);
    };
    getcmnd(buf);
    h.on_starve = nullptr;
    EXPECT_EQ(std::string(buf), typed.substr(0, c.kept));
    EXPECT_EQ(h.bells() - bells, static_cast<long>(c.typed - c.kept));
  }
}

// --- match and get3args ---

TEST_F(CommandLine, MatchNeedsTheWordThenAnEnd) {
  // A word ends at the end of the line, a blank, a Tab or a digit, but not at another letter,
  // which keeps "findr" from being taken for "find". Case does not matter, and a leading blank
  // prevents the match.
  const struct {
    const char* line;
    const char* word;
    int matches;
  } cases[] = {
      {"find", "find", 1},     {"FIND x", "find", 1}, {"Find\tx", "find", 1},
      {"find12", "find", 1},   {"f12", "f", 1},       {"findx", "find", 0},
      {"fin", "find", 0},      {"", "find", 0},       {"findr 3", "find", 0},
      {"findr 3", "findr", 1}, {" find", "find", 0},  {"g", "g", 1},
      {"go", "g", 0},          {"Q", "q", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match(c.line, c.word), c.matches) << c.line << " / " << c.word;
  }
}

TEST_F(CommandLine, Get3argsParsesUpToThreeNumbers) {
  const struct {
    const char* line;
    int32_t ret, a, b, c;
  } cases[] = {
      {"copy", 0, 7, 8, 9},
      {"copy ", 0, 7, 8, 9},
      {"copy 1", 0, 1, 8, 9},
      {"copy  1   2 3", 0, 1, 2, 3},
      {"copy 1 2 3 4", 0, 1, 2, 3},
      {"copy 12ab 5", 0, 12, 5, 9},  // digits followed by letters count
      {"copy12 5", 0, 5, 8, 9},      // digits stuck to the word go with it
      {"copy 1 x", -1, 1, 8, 9},     // parsed so far, defaults after
      {"copy -1", -1, 7, 8, 9},
      {"copy\t1", 0, 7, 8, 9},                   // a Tab does not separate words
      {"copy 70000", 0, 70000, 8, 9},            // past 16 bits, never wrapped
      {"copy 99999999999", 0, 999999999, 8, 9},  // held at the largest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    waits.clear();
    int32_t a = 0, b = 0, cc = 0;
    EXPECT_EQ(get3args(c.line, &a, 7, &b, 8, &cc, 9), c.ret);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(cc, c.c);
    if (c.ret == 0) {
      EXPECT_TRUE(waits.empty());
    } else {
      EXPECT_EQ(waits, std::vector<std::string>{"  Bad argument."});
    }
  }
}

TEST_F(CommandLine, CmderrWaitsForAKeyAndPutsTheCursorBack) {
  vgoto(10, 5);
  cmderr("File exists.");
  EXPECT_EQ(waits, std::vector<std::string>{"  File exists."});
  // The message gets two blanks in front and one behind: 2 + 12 + 1 = 15 cells from column 41.
  EXPECT_EQ(h.row(0).substr(41, 15), "  File exists. ");
  EXPECT_EQ(h.cursor_col(), 10);
  EXPECT_EQ(h.cursor_row(), 5);
  EXPECT_EQ(h.pending_keys(), 0);
}

TEST_F(CommandLine, ConfirmAsksOnlyAboutAChangedBuffer) {
  b_cflag = 0;
  EXPECT_EQ(confirm(), 1);
  EXPECT_TRUE(waits.empty());
  const struct {
    int answer;
    // Just 'y' and 'Y' go ahead; Enter and Esc count as a no, so a stray key does not give up the
    // changes.
    int yes;
  } cases[] = {{'y', 1}, {'Y', 1}, {'n', 0}, {key::Enter, 0}, {key::Esc, 0}};
  for (const auto& c : cases) {
    waits.clear();
    answers = {c.answer};
    b_cflag = 1;
    vgoto(3, 4);
    EXPECT_EQ(confirm(), c.yes) << c.answer;
    EXPECT_EQ(waits, std::vector<std::string>{"  Buffer not saved.  Proceed ?"});
    EXPECT_EQ(h.cursor_col(), 3);
    EXPECT_EQ(h.cursor_row(), 4);
  }
}

// stopkey takes a waiting key off the queue whether or not it stops, so a letter typed meanwhile
// is lost. Del's code 0x7f does not count as a control key here.
TEST_F(CommandLine, StopkeyStopsOnControlKeysOnly) {
  EXPECT_EQ(stopkey(), 0);  // nothing waiting
  const struct {
    int key;
    int stops;
  } cases[] = {{key::Esc, 1},       {key::Enter, 1}, {key::Up, 1}, {key::Tab, 1},
               {key::ctrl('C'), 1}, {'a', 0},        {' ', 0},     {0x7f, 0}};
  for (const auto& c : cases) {
    h.push_key(c.key);
    EXPECT_EQ(stopkey(), c.stops) << c.key;
    EXPECT_EQ(h.pending_keys(), 0) << "the key is consumed";
  }
}

// --- dispatch ---

TEST_F(CommandLine, ModeKeysAndDefaults) {
  // A mode key ends the line by itself: what follows is the main loop's.
  const struct {
    int key;
    int16_t mode;
  } keys[] = {{key::ctrl('N'), M_INSERT}, {key::ctrl('E'), M_EDIT}, {key::ctrl('T'), M_OVER}};
  for (const auto& k : keys) {
    h.push_keys({'x', k.key, 'y'});
    EXPECT_EQ(command(), k.mode);
    // The 'y' is what remains: the 'x' went with the abandoned line, and the mode key was
    // consumed.
    EXPECT_EQ(h.pending_keys(), 1);
    (void)syspoll();
  }
  EXPECT_EQ(run("nonsense"), M_EDIT);
  EXPECT_EQ(run(""), M_EDIT);
  EXPECT_EQ(run("findx"), M_EDIT);
  EXPECT_TRUE(waits.empty()) << "unknown words are ignored silently";

  const struct {
    const char* line;
    int16_t* cell;
    int16_t value;
  } cases[] = {
      {"def0ins", &def0, M_INSERT}, {"def0over", &def0, M_OVER}, {"DEF0EDIT", &def0, M_EDIT},
      {"def1ins", &def1, M_INSERT}, {"def1over", &def1, M_OVER}, {"def1edit", &def1, M_EDIT},
      {"def2ins", &def2, M_INSERT}, {"def2over", &def2, M_OVER}, {"def2edit", &def2, M_EDIT},
  };
  for (const auto& c : cases) {
    // The order matters for the def0 rows, where the cell is def0 itself. Zeroing first would
    // leave M_EDIT in it, and "DEF0EDIT" would pass without doing anything.
    def0 = M_EDIT;
    *c.cell = 0;
    const int16_t mode = run(c.line);
    EXPECT_EQ(*c.cell, c.value) << c.line;
    // The command returns def0 as it leaves it: a def0 command's new value.
    EXPECT_EQ(mode, def0) << c.line;
  }
  def0 = M_EDIT;
  run("def0ins");
  EXPECT_EQ(run("nonsense"), M_INSERT);
  EXPECT_EQ(run("word"), M_INSERT);
  // A mode key outranks the default: def0 is still M_INSERT here, yet Ctrl-E gives M_EDIT.
  h.push_key(key::ctrl('E'));
  EXPECT_EQ(command(), M_EDIT);
}

TEST_F(CommandLine, SettingsFlags) {
  run("word");
  EXPECT_EQ(wordon, 1);
  run("noword");
  EXPECT_EQ(wordon, 0);
  run("WRAP extra words");
  EXPECT_EQ(wrapon, 1);
  run("nowrap");
  EXPECT_EQ(wrapon, 0);
}

TEST_F(CommandLine, GoToLine) {
  numbered(100);
  const struct {
    const char* line;
    int16_t to;
  } cases[] = {{"g 50", 50}, {"g", 1}, {"g70", 70}, {"G 3", 3}, {"g 500", 100}, {"g 0", 1}};
  for (const auto& c : cases) {
    run(c.line);
    EXPECT_EQ(b_line, c.to) << c.line;
    // Line edtop is shown on screen row 1, since row 0 belongs to the prompt, hence the + 1.
    EXPECT_EQ(scrrow, b_line - edtop + 1);
    EXPECT_EQ(scrcol, 0);
  }
  run("g 40");
  waits.clear();
  run("g x");
  EXPECT_EQ(waits, std::vector<std::string>{"  Bad argument."});
  EXPECT_EQ(b_line, 40);
}

TEST_F(CommandLine, FindWithAttachedDigitsStartsAtTheDefault) {
  // "f12" is find, with the digits skipped along with the word: the search
  // starts on the current line, not on line 12.
  set_text({"x", "x", "target", "x", "x", "x", "x", "x", "x", "x", "x", "x", "target"});
  run("g 2");
  answers = {'t', 'a', 'r', 'g', 'e', 't', key::Enter};
  run("f12");
  EXPECT_EQ(b_line, 3);
}

TEST_F(CommandLine, TabsSetsTheWidthAndRedraws) {
  set_text({"\tx"});
  const struct {
    const char* line;
    // The rows run in order and build on each other: "tabs x" is refused and keeps the 3 set by
    // the row before it. A width of 0 becomes 1, and a second number is ignored.
    int16_t size;
    const char* row1;
  } cases[] = {
      {"tabs 4", 4, "    x"},  {"tabs", 8, "        x"}, {"tabs 0", 1, " x"},
      {"tabs 3 9", 3, "   x"}, {"tabs x", 3, "   x"},
  };
  for (const auto& c : cases) {
    waits.clear();
    run(c.line);
    EXPECT_EQ(tabsize, c.size) << c.line;
    EXPECT_EQ(row(1), c.row1) << c.line;
  }
  // The waits are cleared before each case, so this sees the message of the last one, "tabs x".
  EXPECT_EQ(waits, std::vector<std::string>{"  Bad argument."});
}

TEST_F(CommandLine, HelpScrollsUpFromTheFootAndRedraws) {
  set_text({"first line", "second line"});
  std::vector<std::string> shown;
  h.on_starve = [&] {
    for (int r = 0; r < 25; r++) shown.push_back(row(r));
    h.push_key(' ');
  };
  EXPECT_EQ(run("help"), M_EDIT);
  ASSERT_EQ(shown.size(), 25u);
  // Rows 1..23 hold help lines 2..24 (the first has scrolled away); row 24,
  // free under them, says how to reach the second page.
  EXPECT_EQ(shown[1], "");
  EXPECT_EQ(shown[2], "change 1 9999           Change all lines in <line range>");
  EXPECT_EQ(shown[5], "delete <current line>   Delete one or more lines");
  EXPECT_EQ(shown[6], "exit                    Exit from the editor");
  EXPECT_EQ(shown[12], "inject <file>           Add a line to the buffer");
  EXPECT_EQ(shown[14], "load   <file>           Replace the buffer with <filename>");
  EXPECT_EQ(shown[23], "wrap                    Enable line wrapping");
  EXPECT_EQ(shown[24].rfind("-- PgDn: the keys of each mode", 0), 0u) << shown[24];
  EXPECT_EQ(row(1), "first line");
  EXPECT_EQ(row(2), "second line");
  EXPECT_EQ(row(3), EOF_MARK);
  EXPECT_EQ(h.pending_keys(), 0);
}

TEST_F(CommandLine, ExitAsksOnlyWhenChanged) {
  numbered(3);
  EXPECT_EQ(run("exit"), M_EXIT);
  EXPECT_TRUE(waits.empty());

  start_buffer();
  numbered(3);
  // Set by hand, because numbered() leaves the buffer counted as unchanged: the exit above asked
  // nothing.
  b_cflag = 1;
  answers = {'n'};
  EXPECT_EQ(run("x"), M_EDIT);
  EXPECT_EQ(waits, std::vector<std::string>{"  Buffer not saved.  Proceed ?"});
  EXPECT_EQ(text(), nums({1, 2, 3}));
  answers = {'Y'};
  EXPECT_EQ(run("exit"), M_EXIT);
}

TEST_F(CommandLine, ExitRemovesTheWorkFile) {
  // Enough text that blocks leave memory, so a work file exists.
  std::vector<std::string> lines(3000, std::string(60, 'w'));
  set_text(lines);
  // Without this the last check would hold even if exit removed nothing.
  ASSERT_TRUE(file_exists(WORK_FILE));
  EXPECT_EQ(run("exit"), M_EXIT);
  EXPECT_FALSE(file_exists(WORK_FILE));
}

TEST_F(CommandLine, QuitNeedsANameAndKeepsTheWorkFile) {
  numbered(3);
  EXPECT_EQ(run("quit"), M_EDIT);
  EXPECT_EQ(waits, std::vector<std::string>{"  File not named."});
  EXPECT_EQ(text(), nums({1, 2, 3}));

  run("name keep.txt");
  waits.clear();
  EXPECT_EQ(run("q"), M_EXIT);
  EXPECT_TRUE(waits.empty());
  // Unlike exit, quit leaves the work file behind, and the next start reads the text and its name
  // back from it.
  EXPECT_TRUE(file_exists(WORK_FILE));

  // The next start resumes the text under its name.
  start_buffer();
  EXPECT_STREQ(filename, "keep.txt");
  EXPECT_EQ(text(), nums({1, 2, 3}));
}

TEST_F(CommandLine, QuitStaysWhenTheBufferRefusesToSuspend) {
  // The resume header holds counts of four digits.
  set_text(std::vector<std::string>(10000, "t"));
  run("name big.txt");
  EXPECT_EQ(run("quit"), M_EDIT);
  EXPECT_EQ(waits, std::vector<std::string>{" Error:  Text too large to suspend."});
  // Ten thousand lines need a fifth digit. The refusal must come with the buffer still open, so
  // the count and the text are read again afterwards.
  EXPECT_EQ(maxline, 10000);
  EXPECT_EQ(text().front(), "t");
}

TEST_F(CommandLine, RxAndSvxExitOnlyAfterAWrite) {
  numbered(2);
  EXPECT_EQ(run("svx"), M_EDIT);  // no name
  EXPECT_EQ(waits, std::vector<std::string>{"  File not named."});
  run("name out.txt");
  waits.clear();
  EXPECT_EQ(run("rx"), M_EDIT);  // the file does not exist yet
  EXPECT_EQ(waits, std::vector<std::string>{"  File not found."});
  // With the flag set, leaving would bring up the question unless the save had cleared it first.
  b_cflag = 1;
  waits.clear();
  EXPECT_EQ(run("svx"), M_EXIT);
  EXPECT_TRUE(waits.empty()) << "a successful save leaves nothing to confirm";
  EXPECT_EQ(read_file_bytes("out.txt"), "1\r\n2\r\n");

  start_buffer();
  numbered(1);
  run("name out.txt");
  // The same command that failed above now succeeds, because svx has created out.txt in the
  // meantime.
  EXPECT_EQ(run("rx"), M_EXIT);
  EXPECT_EQ(read_file_bytes("out.txt"), "1\r\n");
}

TEST_F(CommandLine, ShellEscapeRunsTheTextAndRedraws) {
  set_text({"kept"});
  // Both variables are pinned so that the settings of whoever runs the tests cannot choose another
  // shell.
  unsetenv("COMSPEC");
  setenv("SHELL", "/bin/sh", 1);
  // The redirection is left for the shell to carry out, so shell.out shows that everything after
  // the '!' reached it unchanged.
  EXPECT_EQ(run("!echo one two >shell.out"), M_EDIT);
  EXPECT_EQ(read_file_bytes("shell.out"), "one two\n");
  EXPECT_NE(h.console_output().find("Press any key to resume editing: "), std::string::npos);
  EXPECT_EQ(waits.size(), 1u);
  EXPECT_EQ(row(1), "kept");
  EXPECT_EQ(row(2), EOF_MARK);
}

}  // namespace
}  // namespace quen::test
