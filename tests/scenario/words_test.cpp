// What the editor says without waiting: the word after a command that
// succeeded (or found nothing), shown with the prompt until the next key;
// save and resave with a name; the file-name field cut to its room; the
// help's second page.

#include "tests/scenario/fixture.h"

namespace quen::test {
namespace {

const std::string kLetter = "Dear Ann,\nthe cat is fine.\nSee you.\n";

// Each word, and the mode prompt back alone after one more key. No word asks
// for a key: the keys after it are the next command's.
TEST_F(ScenarioTest, EachSuccessSaysSoUntilTheNextKey) {
  struct Case {
    const char* name;
    Files files;
    Keys keys;
    std::string prompt;
  };
  const Case cases[] = {
      {"save", {}, cmd("name new.txt") + cmd("save"), "edit:  Wrote 3 lines to new.txt."},
      {"resave",
       {{"a.txt", "old\n"}},
       cmd("name a.txt") + cmd("r"),
       "edit:  Wrote 3 lines to a.txt."},
      {"extract", {}, cmd("extract part.txt 2 3"), "edit:  Extracted 2 lines to part.txt."},
      {"extract one line", {}, cmd("extract one.txt"), "edit:  Extracted 1 line to one.txt."},
      {"inject", {{"in.txt", "a\nb\nc\nd\n"}}, cmd("inject in.txt 0"), "edit:  Injected 4 lines."},
      {"inject of an empty file", {{"e.txt", ""}}, cmd("inject e.txt"), "edit:  Injected 0 lines."},
      {"find without a match", {}, cmd("f") + text("dog") + Keys{13}, "edit:  Not found."},
      {"findr without a match", {}, cmd("fr") + text("dog") + Keys{13}, "edit:  Not found."},
      {"search without a match", {}, cmd("s") + text("dog") + Keys{13}, "edit:  Not found."},
      {"change without a match",
       {},
       cmd("c") + text("dog") + Keys{13} + text("cow") + Keys{13},
       "edit:  Not found."},
      // y, n, then all: four of the five "e"s. The walk takes a key typed
      // ahead as a stop, so each answer waits for its question.
      {"change",
       {},
       cmd("c") + text("e") + Keys{13} + text("E") + Keys{13} +
           Keys{key::Wait, 'y', key::Wait, 'n', key::Wait, 'a'},
       "edit:  Changed 4 of 5."},
      {"again after a change",
       {},
       cmd("c") + text("e") + Keys{13} + text("E") + Keys{13} + Keys{key::Wait, 'a', key::Wait} +
           cmd("a"),
       "edit:  Not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files files = c.files;
    files.push_back({"letter.txt", kLetter});
    ScenarioResult r = run({.files = files, .args = {"letter.txt"}, .keys = c.keys});
    EXPECT_TRUE(r.starved);
    EXPECT_EQ(prompt_of(r), c.prompt) << r.line(0);
    ScenarioResult next =
        run({.files = files, .args = {"letter.txt"}, .keys = c.keys + Keys{key::Wait, key::F1}});
    EXPECT_EQ(prompt_of(next), "edit:") << next.line(0);
  }
}

// A find that finds says nothing: the cursor on the occurrence is the answer.
TEST_F(ScenarioTest, AFindThatFindsSaysNothing) {
  ScenarioResult r = run({.files = {{"letter.txt", kLetter}},
                          .args = {"letter.txt"},
                          .keys = cmd("f") + text("cat") + Keys{13}});
  EXPECT_EQ(prompt_of(r), "edit:");
  EXPECT_EQ(r.row, 2);
}

// Counts are grouped by thousands; a word too long for the room after the
// prompt takes the prompt's place, cut with a mark at the row's end.
TEST_F(ScenarioTest, ALongWordTakesThePromptsPlaceAndACountIsGrouped) {
  ScenarioResult r = run({.files = {{"big.txt", numbered(2036)}},
                          .args = {"big.txt"},
                          .keys = cmd("name b.txt") + cmd("sv")});
  EXPECT_EQ(prompt_of(r), "edit:  Wrote 2,036 lines to b.txt.");
  EXPECT_EQ(r.file("b.txt"), numbered(2036));  // its own LF kept

  const std::string name = "abcdefghijklmnopqrstu";  // as long as the command line takes
  ScenarioResult cut = run({.files = {{"big.txt", numbered(2036)}},
                            .args = {"big.txt"},
                            .keys = cmd("extract " + name)});
  const std::string word = "Extracted 1 line to " + name + ".";
  const std::string field = cut.rows[0].substr(41, 38);
  EXPECT_EQ(field, word.substr(0, 37) + ">") << cut.line(0);
}

// save NAME and resave NAME name the text and write it; refused, the text
// keeps its name and the file stays as it was.
TEST_F(ScenarioTest, SaveAndResaveWithANameNameTheText) {
  struct Case {
    const char* name;
    Files files;
    Keys keys;
    std::string prompt, field;
    std::string file, bytes;  // the file afterwards
  };
  const std::string written = "Dear Ann,\nthe cat is fine.\nSee you.\n";  // a typed text: LF
  const Case cases[] = {
      {"save a new name",
       {},
       cmd("save b.txt"),
       "edit:  Wrote 3 lines to b.txt.",
       "b.txt",
       "b.txt",
       written},
      {"sv a new name",
       {},
       cmd("sv b.txt"),
       "edit:  Wrote 3 lines to b.txt.",
       "b.txt",
       "b.txt",
       written},
      {"save over a file",
       {{"b.txt", "old\n"}},
       cmd("save b.txt"),
       "  File exists. (resave replaces it)",
       "letter.txt",
       "b.txt",
       "old\n"},
      {"resave over a file",
       {{"b.txt", "old\n"}},
       cmd("resave b.txt"),
       "edit:  Wrote 3 lines to b.txt.",
       "b.txt",
       "b.txt",
       written},
      {"resave a missing file", {}, cmd("r b.txt"), "  File not found.", "letter.txt", "b.txt", ""},
      {"save alone",
       {},
       cmd("save"),
       "  File exists. (resave replaces it)",
       "letter.txt",
       "letter.txt",
       kLetter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files files = c.files;
    files.push_back({"letter.txt", kLetter});
    ScenarioResult r = run({.files = files, .args = {"letter.txt"}, .keys = c.keys});
    EXPECT_TRUE(r.starved);
    EXPECT_EQ(prompt_of(r), c.prompt) << r.line(0);
    EXPECT_EQ(r.file(c.file), c.bytes);
    // After the key that acknowledges a refusal, the name the text has.
    ScenarioResult after =
        run({.files = files, .args = {"letter.txt"}, .keys = c.keys + Keys{key::F1}});
    EXPECT_EQ(name_field(after), c.field);
  }
  // Named by the save, the text goes on with that name: quit keeps it.
  ScenarioResult named =
      run({.files = {{"letter.txt", kLetter}},
           .args = {"letter.txt"},
           .keys = cmd("save b.txt") + Keys{key::ctrl('n')} + text("P.S.") + cmd("r")});
  EXPECT_EQ(named.file("b.txt"), "P.S.Dear Ann,\nthe cat is fine.\nSee you.\n");
  EXPECT_EQ(named.file("letter.txt"), kLetter);
}

// The file-name field ends one column before the prompt: a longer name keeps
// its end behind a mark, a name that fits shows whole.
TEST_F(ScenarioTest, TheFileNameFieldNeverRunsIntoThePrompt) {
  struct Case {
    std::string name, field;
  };
  const Case cases[] = {
      {"a_really_long_file_name_30.txt", "<le_name_30.txt"},
      {"exactly15chars_", "exactly15chars_"},
      {"sixteen_chars_16", "<xteen_chars_16"},
      {"short.txt", "short.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioResult r = run({.files = {{c.name, "x\n"}}, .args = {c.name}});
    const std::string row = r.rows[0];
    std::string field = row.substr(25, 15);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    EXPECT_EQ(field, c.field.substr(0, 15)) << row;
    EXPECT_EQ(row[40], ' ') << row;
    EXPECT_EQ(row.substr(41, 5), "edit:") << row;
  }
}

// The table's key wait: PgDn shows the second page (the keys of each mode),
// any other key goes back as before; the second page ends at any key.
TEST_F(ScenarioTest, HelpsSecondPageTeachesTheKeys) {
  const Files files = {{"letter.txt", kLetter}};
  ScenarioResult table = run({.files = files, .args = {"letter.txt"}, .keys = cmd("help")});
  EXPECT_EQ(table.line(23), "wrap                    Enable line wrapping");
  EXPECT_NE(table.line(24).find("PgDn"), std::string::npos);

  ScenarioResult keys =
      run({.files = files, .args = {"letter.txt"}, .keys = cmd("help") + Keys{key::PgDn}});
  EXPECT_TRUE(keys.starved);
  std::string page;
  for (int r = 1; r <= 24; r++) page += keys.line(r) + "\n";
  for (const char* taught :
       {"^N  insert mode", "^T  overtype mode", "^E  edit mode", "Esc", "Backspace", "^X abandons",
        "^A repeats", "^S splits", "^G joins", "^E, ^N or ^T there leaves it", "rx, svx",
        "again, a", "word, noword", "def0ins", "! <cmd>"})
    EXPECT_NE(page.find(taught), std::string::npos) << taught << "\n" << page;
  EXPECT_EQ(page.find("wrap                    Enable"), std::string::npos) << page;
  for (int r = 1; r <= 24; r++) EXPECT_LE(keys.line(r).size(), 79u) << r;

  for (int back : {key::F1, key::PgDn}) {
    ScenarioResult r =
        run({.files = files, .args = {"letter.txt"}, .keys = cmd("help") + Keys{key::PgDn, back}});
    expect_rows(r, {{1, "Dear Ann,"}, {2, "the cat is fine."}});
    EXPECT_EQ(prompt_of(r), "edit:");
  }
  ScenarioResult other =
      run({.files = files, .args = {"letter.txt"}, .keys = cmd("help") + Keys{' '}});
  expect_rows(other, {{1, "Dear Ann,"}, {2, "the cat is fine."}});
}

}  // namespace
}  // namespace quen::test
