// The status row: its fields, the lazy field-by-field redraw, the prompt,
// messages and the hold.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "system/system.h"
#include "tests/screen/fixture.h"

namespace quen::test {
namespace {

class StatusTest : public ScreenTest {
 protected:
  // Row 0 as a full rebuild draws it now, for comparing with a lazy update.
  std::string full_row() {
    statall();
    statupd();
    return h.row(0);
  }
};

TEST_F(StatusTest, FullRowLayout) {
  b_line = 123;
  std::strcpy(filename, "abc.txt");
  vgoto(7, 5);
  setprompt("edit:");
  EXPECT_EQ(h.row(0),
            layout({{0, "line: 123"}, {12, "column: 7"}, {25, "abc.txt"}, {41, "edit:"}}));
  // The cursor is put back where it was.
  EXPECT_EQ(scrcol, 7);
  EXPECT_EQ(scrrow, 5);
  EXPECT_EQ(h.cursor_col(), 7);
  EXPECT_EQ(h.cursor_row(), 5);
  EXPECT_EQ(promptend(), 46);
}

TEST_F(StatusTest, NoFileName) {
  fill_screen();
  vgoto(0, 3);
  setprompt("insert:");
  EXPECT_EQ(h.row(0),
            layout({{0, "line: 1"}, {12, "column: 0"}, {25, " ..no file.. "}, {41, "insert:"}}));
}

TEST_F(StatusTest, NameFieldIsRedrawnOnlyWhenNamed) {
  set_name("first.txt");
  vgoto(0, 3);
  setprompt("edit:");
  std::strcpy(filename, "other.txt");
  h.reset_counts();
  statupd();
  EXPECT_EQ(h.cells_written(), 0);
  EXPECT_EQ(cells(0, 25, 9), "first.txt");
  namechg();
  statupd();
  EXPECT_EQ(cells(0, 25, 9), "other.txt");
}

// After each name change a lazy update must leave row 0 exactly as a full
// rebuild would, whatever the earlier name was.
TEST_F(StatusTest, NewNameFullyCoversTheOldOne) {
  const std::vector<std::vector<const char*>> sequences = {
      {"longername.txt", "a.c"},
      {"fourteenchars!", "", "x"},
      {"a_name_that_runs_into_the_prompt.txt", "b.c"},
      {"abc", "a_name_that_runs_into_the_prompt.txt"},
      {"fifteen_chars_x", "sixteen_chars_xy", "q"},
  };
  for (const auto& names : sequences) {
    vgoto(0, 0);
    vclear();
    statinit();
    vgoto(5, 10);
    setprompt("edit:");
    for (const char* name : names) {
      SCOPED_TRACE(name);
      set_name(name);
      statupd();
      std::string lazy = h.row(0);
      EXPECT_EQ(lazy, full_row());
      EXPECT_EQ(scrcol, 5);
      EXPECT_EQ(scrrow, 10);
    }
  }
}

TEST_F(StatusTest, ShortNameIsPaddedToFourteenColumns) {
  set_name("longername.txt");
  vgoto(0, 3);
  setprompt("edit:");
  set_name("a.c");
  statupd();
  EXPECT_EQ(cells(0, 25, 16), "a.c" + std::string(11, ' ') + "  ");
}

TEST_F(StatusTest, LineChangeRedrawsOnlyTheLineDigits) {
  b_line = 9;
  vgoto(3, 4);
  setprompt("edit:");
  h.reset_counts();
  b_line = 10;
  setprompt("edit:");
  // putdec writes "10" and three blanks; nothing else is touched.
  EXPECT_EQ(h.cells_written(), 5);
  EXPECT_EQ(cells(0, 0, 12), "line: 10    ");
  EXPECT_EQ(cells(0, 41, 6), "edit: ");

  // A shorter number covers the digits of a longer one.
  b_line = 12345;
  statupd();
  b_line = 7;
  h.reset_counts();
  statupd();
  EXPECT_EQ(h.cells_written(), 5);
  EXPECT_EQ(cells(0, 6, 5), "7    ");
}

TEST_F(StatusTest, ColumnChangeRedrawsOnlyTheColumnDigits) {
  vgoto(3, 4);
  setprompt("edit:");
  h.reset_counts();
  vgoto(75, 4);
  statupd();
  EXPECT_EQ(h.cells_written(), 3);
  EXPECT_EQ(cells(0, 12, 11), "column: 75 ");
  vgoto(8, 4);
  statupd();
  EXPECT_EQ(cells(0, 12, 11), "column: 8  ");
}

TEST_F(StatusTest, SamePromptTwiceIsDrawnOnce) {
  vgoto(0, 2);
  setprompt("edit:");
  h.reset_counts();
  setprompt("edit:");
  EXPECT_EQ(h.cells_written(), 0);

  setprompt("insert:");
  EXPECT_EQ(cells(0, 41, 8), "insert: ");
  // A shorter prompt leaves no trace of the longer one.
  setprompt("ed:");
  EXPECT_EQ(h.row(0).substr(41), "ed:" + std::string(36, ' '));
}

TEST_F(StatusTest, HoldSuppressesUpdatesUntilReleased) {
  vgoto(0, 2);
  setprompt("edit:");
  holdstat(1);
  b_line = 42;
  h.reset_counts();
  statupd();
  setprompt("edit:");  // the same prompt does not release the hold
  EXPECT_EQ(h.cells_written(), 0);
  EXPECT_EQ(statheld, 1);

  setprompt("insert:");  // a new prompt does
  EXPECT_EQ(statheld, 0);
  EXPECT_EQ(cells(0, 6, 2), "42");
  EXPECT_EQ(cells(0, 41, 7), "insert:");

  holdstat(1);
  b_line = 43;
  statupd();
  holdstat(0);
  statupd();
  EXPECT_EQ(cells(0, 6, 2), "43");
}

TEST_F(StatusTest, MessageReplacesThePromptUntilTheNextUpdate) {
  set_name("file.txt");
  vgoto(10, 6);
  setprompt("edit:");
  vgoto(10, 6);
  putmsg("Cannot open", "x.txt");
  EXPECT_EQ(
      h.row(0),
      layout({{0, "line: 1"}, {12, "column: 10"}, {25, "file.txt"}, {41, " Cannot open x.txt"}}));
  EXPECT_EQ(scrrow, 0);
  EXPECT_EQ(promptdirty, 1);

  vgoto(10, 6);
  statupd();
  EXPECT_EQ(h.row(0),
            layout({{0, "line: 1"}, {12, "column: 10"}, {25, "file.txt"}, {41, "edit:"}}));
  EXPECT_EQ(scrcol, 10);
  EXPECT_EQ(scrrow, 6);
}

TEST_F(StatusTest, MessageIsClippedBeforeColumn79) {
  vgoto(0, 2);
  std::string longtext(60, 'm');
  putmsg(longtext.c_str(), "tail");
  EXPECT_EQ(h.row(0).substr(41), " " + std::string(37, 'm') + " ");
}

TEST_F(StatusTest, MessageWhilePrintingStillGoesToTheScreen) {
  vgoto(0, 2);
  setprompt("-- listing --");
  outdev(1);
  putmsg("Disk error", "");
  EXPECT_EQ(cells(0, 41, 12), " Disk error ");
  EXPECT_EQ(toprinter, 1);
  EXPECT_EQ(outmax, 132);
  outdev(0);
}

// In a UTF-8 locale the name field and a notice measure a text by the cells
// it takes: a long name keeps its end from a whole character on, the prompt
// moves by the name's cells on a wider row, and a notice too long for its
// room is cut before a character, never inside one.
TEST_F(StatusTest, Utf8NamesAndNoticesAreMeasuredInCells) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  sys_utf8 = 1;
  std::string cjk12, cjk20;
  for (int i = 0; i < 4; i++) cjk12 += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
  for (int i = 0; i < 20; i++) cjk20 += "\xe6\x97\xa5";
  const std::string name = cjk12 + ".txt";  // 40 bytes, 28 cells
  const struct {
    const char* what;
    int cols;
    std::string name, notice;
    int from;          // the column the rest of the row is compared from
    std::string rest;  // row 0 from there, trailing blanks dropped
  } cases[] = {
      {"a long name keeps its end", 80, name, "", 25,
       "<\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt edit:"},
      {"the prompt moves by the name's cells", 120, name, "", 25, name + " edit:"},
      {"a notice over the prompt, cut", 80, "a.txt", cjk20, 41, cjk20.substr(0, 18 * 3) + " >"},
      {"a notice that fits after the prompt", 80, "a.txt", cjk20.substr(0, 15 * 3), 41,
       "edit:  " + cjk20.substr(0, 15 * 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.set_size(25, c.cols);
    scrinit();
    vclear();
    statinit();
    dropnotice();
    set_name(c.name.c_str());
    vgoto(0, 3);
    setprompt("edit:");
    if (!c.notice.empty()) setnotice(c.notice.c_str());
    statupd();
    std::string rest = h.row(0).substr(static_cast<size_t>(c.from));
    rest.erase(rest.find_last_not_of(' ') + 1);
    EXPECT_EQ(rest, c.rest);
  }
  dropnotice();
  system_reset();
  std::setlocale(LC_CTYPE, "C");
}

TEST_F(StatusTest, OverlongPromptIsCut) {
  std::string text(250, 'p');
  vgoto(0, 2);
  setprompt(text.c_str());
  EXPECT_EQ(std::string(promptbuf), text.substr(0, 199));
  EXPECT_EQ(promptend(), 199 + 41);
  EXPECT_EQ(h.row(0).substr(41), std::string(38, 'p') + " ");
  // The same overlong text again counts as the same prompt.
  h.reset_counts();
  setprompt(text.c_str());
  EXPECT_EQ(h.cells_written(), 0);
}

}  // namespace
}  // namespace quen::test
