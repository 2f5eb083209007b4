// Start-up: the banner, the text opened (none, the file argument, a resumed
// work file), the refusals, and the trace switches among the arguments.

#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

const std::string kEmptyStatus = "line: 1     column: 0     ..no file..    edit:";

TEST_F(ScenarioTest, StartWithoutArgumentShowsBannerAndEmptyText) {
  ScenarioResult r = run({});
  EXPECT_TRUE(r.starved);
  expect_rows(r, {{0, kEmptyStatus},
                  {1, ""},
                  {2, kEof},
                  {3, ""},
                  {18, ""},
                  {19, kBanner1},
                  {20, ""},
                  {21, kBanner2},
                  {22, ""},
                  {23, ""},
                  {24, ""}});
  EXPECT_EQ(r.col, 0);
  EXPECT_EQ(r.row, 1);
  EXPECT_EQ(r.rows[0].find("edit:"), 41u);
  EXPECT_FALSE(r.has(kWork)) << "an empty text needs no work file";
}

TEST_F(ScenarioTest, StartWithFileArgumentShowsItsLines) {
  ScenarioResult r = run({.files = {{"a.txt", "one\r\ntwo\r\n\tthree\r\n"}}, .args = {"a.txt"}});
  EXPECT_TRUE(r.starved);
  expect_rows(r, {{1, "one"}, {2, "two"}, {3, "        three"}, {4, kEof}, {5, ""}, {19, ""}});
  EXPECT_EQ(name_field(r), "a.txt");
  EXPECT_EQ(prompt_of(r), "edit:");
  EXPECT_EQ(r.col, 0);
  EXPECT_EQ(r.row, 1);
}

// A name no file has starts a new text of that name: no message to
// acknowledge, only the word "New file." until the first key, and the first
// save creates the file. The load command keeps its "File not found.".
TEST_F(ScenarioTest, StartWithAMissingFileStartsANewTextOfThatName) {
  ScenarioResult waiting = run({.args = {"nope.txt"}});
  EXPECT_TRUE(waiting.starved);
  EXPECT_EQ(prompt_of(waiting), "edit:  New file.");
  EXPECT_EQ(name_field(waiting), "nope.txt");
  expect_rows(waiting, {{1, ""}, {2, kEof}});
  EXPECT_EQ(waiting.row, 1);
  EXPECT_FALSE(waiting.has("nope.txt"));

  ScenarioResult r = run({.args = {"nope.txt"}, .keys = {key::F1}});
  EXPECT_TRUE(r.starved);
  EXPECT_EQ(prompt_of(r), "edit:");
  EXPECT_EQ(name_field(r), "nope.txt");

  ScenarioResult saved =
      run({.args = {"nope.txt"}, .keys = Keys{key::ctrl('n')} + text("dear") + cmd("save")});
  EXPECT_TRUE(saved.starved);
  EXPECT_EQ(saved.file("nope.txt"), "dear\n");
  EXPECT_EQ(prompt_of(saved), "edit:  Wrote 1 line to nope.txt.");

  ScenarioResult load = run({.keys = cmd("load nope.txt")});
  EXPECT_EQ(prompt_of(load), "  File not found.");
  EXPECT_EQ(name_field(load), "..no file..");
}

// A file argument the load cuts (a blank in it) is no new file's name: the
// load runs on it as before.
TEST_F(ScenarioTest, AFileArgumentWithABlankStillGoesToTheLoad) {
  ScenarioResult r = run({.args = {"my letter.txt"}});
  EXPECT_EQ(prompt_of(r), "  File not found.");
  EXPECT_FALSE(r.has("my"));
}

// Only the first argument that is not a trace switch names the file.
TEST_F(ScenarioTest, TraceSwitchesNeverCountAsTheFileArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string first_row;  // "" : nothing loaded
  };
  const Case cases[] = {
      {{"++nothing", "a.txt"}, "alpha"},
      {{"a.txt", "--nothing"}, "alpha"},
      {{"--x", "++y", "b.txt", "a.txt"}, "beta"},
      {{"a.txt", "b.txt"}, "alpha"},
      {{"++alpha"}, ""},
      {{"--alpha", "--beta"}, ""},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const auto& a : c.args) args += a + " ";
    SCOPED_TRACE("arguments: " + args);
    ScenarioResult r = run({.files = {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}}, .args = c.args});
    EXPECT_TRUE(r.starved);
    EXPECT_EQ(r.line(1), c.first_row);
    EXPECT_EQ(r.line(2), kEof);
    EXPECT_EQ(prompt_of(r), "edit:");
  }
}

// A quit leaves the text in the work file; the next start takes it, with
// its name, whatever the command line says.
TEST_F(ScenarioTest, ResumedWorkFileWinsOverTheFileArgument) {
  Keys keys = Keys{key::ctrl('n')} + text("kept line") + cmd("name x.txt") + cmd("quit");
  ScenarioResult first = run({.keys = keys});
  EXPECT_FALSE(first.starved);
  EXPECT_EQ(first.status, 0);
  ASSERT_TRUE(first.has(kWork));
  EXPECT_FALSE(first.has("x.txt")) << "quit saves nothing but the work file";

  ScenarioResult again =
      run({.files = {{"other.txt", "other\n"}}, .args = {"other.txt"}, .dir = first.dir});
  EXPECT_TRUE(again.starved);
  expect_rows(again, {{1, "kept line"}, {2, kEof}});
  EXPECT_EQ(name_field(again), "x.txt");
  // The resume says what it resumed; after the first key, what was not loaded.
  EXPECT_EQ(prompt_of(again), "edit:  Resumed x.txt (left by quit).");
  EXPECT_EQ(again.row, 1);
  EXPECT_EQ(again.col, 0);
}

// The words of a resume, each gone at the next key; the file argument's only
// while the resumed text is the one edited.
TEST_F(ScenarioTest, AResumeSaysWhatItResumedAndWhatItDidNotLoad) {
  const Keys quit = Keys{key::ctrl('n')} + text("kept line") + cmd("name x.txt") + cmd("quit");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Keys keys;
    std::string prompt;
  };
  const Case cases[] = {
      {"no argument", {}, {}, "edit:  Resumed x.txt (left by quit)."},
      {"no argument, a key", {}, {key::F1}, "edit:"},
      {"another file, a key", {"other.txt"}, {key::F1}, "other.txt not loaded: load other.txt"},
      {"another file, two keys", {"other.txt"}, {key::F1, key::F1}, "edit:"},
      {"the same file", {"x.txt"}, {key::F1}, "edit:"},
      {"another file, then named", {"other.txt"}, cmd("name y.txt"), "edit:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioResult first = run({.keys = quit});
    ASSERT_EQ(first.status, 0);
    ScenarioResult r = run(
        {.files = {{"other.txt", "other\n"}}, .args = c.args, .keys = c.keys, .dir = first.dir});
    EXPECT_TRUE(r.starved);
    EXPECT_EQ(prompt_of(r), c.prompt) << r.line(0);
    expect_rows(r, {{1, "kept line"}});
  }
}

// A text the terminal's end kept without a name resumes without one.
TEST_F(ScenarioTest, AnUnnamedTextKeptAtAHangUpResumesWithoutAName) {
  ScenarioResult first =
      run({.keys = Keys{key::ctrl('n')} + text("kept line"), .hangup_at_end = true});
  ASSERT_TRUE(first.has(kWork)) << first.screen();
  ScenarioResult again = run({.dir = first.dir});
  EXPECT_EQ(prompt_of(again), "edit:  Resumed the unnamed text.") << again.line(0);
  expect_rows(again, {{1, "kept line"}});
}

// A resumed text counts as changed: exit asks; "n" keeps everything, and
// after a second quit and start "y" ends it and the work file goes.
TEST_F(ScenarioTest, ResumedTextAsksBeforeExit) {
  ScenarioResult first =
      run({.keys = Keys{key::ctrl('n')} + text("abc") + cmd("name y.txt") + cmd("quit")});
  ASSERT_EQ(first.status, 0);
  ScenarioResult asked = run({.keys = cmd("exit"), .dir = first.dir});
  EXPECT_TRUE(asked.starved);
  EXPECT_EQ(prompt_of(asked), "  Buffer not saved.  Proceed ?");

  first = run({.keys = Keys{key::ctrl('n')} + text("abc") + cmd("name y.txt") + cmd("quit")});
  ScenarioResult kept = run({.keys = cmd("exit") + text("n") + cmd("quit"), .dir = first.dir});
  EXPECT_EQ(kept.status, 0);
  EXPECT_FALSE(kept.starved);
  ScenarioResult gone = run({.keys = cmd("exit") + text("Y"), .dir = first.dir});
  EXPECT_FALSE(gone.starved);
  EXPECT_EQ(gone.status, 0);
  EXPECT_FALSE(gone.has(kWork));
  EXPECT_FALSE(gone.has("y.txt"));
}

// A work file whose resume header is damaged stops the start; the file
// stays so that nothing in it is lost, and the user is told what to do.
// One without a resume header (a crash before anything was kept, or
// during a load) holds nothing to lose: the start removes it and goes on.
TEST_F(ScenarioTest, GarbledWorkFileStopsTheStart) {
  for (const std::string& bytes : {std::string(), std::string(1024, 'x')}) {
    SCOPED_TRACE("headerless work file of " + std::to_string(bytes.size()) + " bytes");
    ScenarioResult r = run({.files = {{kWork, bytes}, {"a.txt", "alpha\n"}},
                            .args = {"a.txt"},
                            .keys = cmd("name b.txt") + cmd("save") + cmd("exit")});
    EXPECT_FALSE(r.starved);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file("b.txt"), "alpha\n") << r.screen();
    EXPECT_FALSE(r.has(kWork));
  }
  std::string headed(1024, 'x');
  headed.replace(6, 5, std::string("1234\0", 5));
  for (const std::string& bytes : {headed}) {
    SCOPED_TRACE("work file of " + std::to_string(bytes.size()) + " bytes");
    ScenarioResult waiting = run({.files = {{kWork, bytes}}, .args = {"a.txt"}});
    EXPECT_TRUE(waiting.starved);
    EXPECT_NE(prompt_of(waiting).find("Previous work file garbled."), std::string::npos)
        << waiting.screen();
    ScenarioResult r = run(
        {.files = {{kWork, bytes}, {"a.txt", "alpha\n"}}, .args = {"a.txt"}, .keys = {key::F1}});
    EXPECT_FALSE(r.starved);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.file(kWork), bytes);
  }
}

}  // namespace
}  // namespace quen::test
