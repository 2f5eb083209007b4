// Commands that write a text file under the name of the buffer's own work
// file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "editor/editor.h"
#include "screen/screen.h"
#include "tests/fuzz_regress/fixture.h"

namespace quen::test {

namespace {

std::vector<std::string> numbered(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; i++)
    v.push_back("line " + std::to_string(i) + " of a text in many blocks");
  return v;
}

}  // namespace

// Found by fuzz_command ("extract @@DATA@@.TMP" on a loaded text): the file
// is created over the work file that holds the text's blocks (commands/
// files.cpp, xtrct), and the buffer then reads its blocks from the
// extracted lines: 400 lines become 30, or a consistency stop follows. Whatever the
// command does with such a name, the text in the buffer must survive it.
TEST_F(FuzzRegress, WritingOverTheWorkFile) {
  const std::vector<std::string> text = numbered(400);
  struct Case {
    const char* what;
    void (*run)();
  };
  const Case cases[] = {
      {"extract @@DATA@@.TMP 1 400", [] { extract("extract @@DATA@@.TMP 1 400"); }},
      {"extract @@DATA@@.TMP 5 6", [] { extract("extract @@DATA@@.TMP 5 6"); }},
      {"name @@DATA@@.TMP, save",
       [] {
         name("name @@DATA@@.TMP");
         (void)save();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    close_files();
    ::unlink(WORK_FILE);
    new_run();
    std::string bytes;
    for (const std::string& l : text) bytes += l + "\n";
    write_file_bytes("in.txt", bytes);
    read_file("in.txt");
    start_up({.buffer = false, .banner = false});
    edgo(1, 0);
    edfinish();
    try {
      c.run();
    } catch (DiskErrorJump&) {
      wd_depth = 0;
    } catch (HeadlessExit& e) {
      ADD_FAILURE() << "the program ended with status " << e.status;
      continue;
    }
    EXPECT_EQ(violation(), "");
    EXPECT_EQ(lines(), text);
    // Every line still reads back through the current position.
    try {
      char line[200];
      for (int16_t n = 1; n <= maxline; n += 97) {
        bufgo(n);
        const int len = bufgetln(line, sizeof line);
        EXPECT_EQ(std::string(line, len > 0 ? len : 0), text[n - 1]);
      }
    } catch (DiskErrorJump&) {
      wd_depth = 0;
      ADD_FAILURE() << "the text's blocks cannot be read back";
    } catch (HeadlessExit& e) {
      ADD_FAILURE() << "reading the text ended the program with status " << e.status;
    }
  }
}

}  // namespace quen::test
