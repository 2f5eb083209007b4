// Texts past 16-bit line numbers: 150,000 lines loaded and saved byte for
// byte, go-to, find, change and move at line 140,000, the block limit
// met at a load, an inject and a copy, and crash recovery of the whole text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "buffer/block.h"
#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

constexpr int kBig = 150000;

// Line i of the big text: lengths vary, so the blocks fill unevenly.
std::string big_line(int i) {
  std::string s = "line " + std::to_string(i) + " ";
  s.append(static_cast<size_t>(i % 61), static_cast<char>('a' + i % 26));
  return s;
}

std::vector<std::string> big_lines(int n) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; i++) out.push_back(big_line(i));
  return out;
}

std::string joined(const std::vector<std::string>& lines, const char* eol) {
  std::string out;
  for (const std::string& l : lines) out += l + eol;
  return out;
}

class LargeText : public CommandTest {
 protected:
  void TearDown() override {
    buf_maxblocks = MAX_BLOCKS;
    CommandTest::TearDown();
  }
  // The command line, then the answers to its prompts (each with Enter).
  void run_with(const std::string& line, const std::vector<std::string>& prompts,
                const std::string& keys = "") {
    answers.clear();
    for (const std::string& p : prompts) {
      for (char c : p) answers.push_back(static_cast<unsigned char>(c));
      answers.push_back(13);
    }
    for (char c : keys) answers.push_back(static_cast<unsigned char>(c));
    run(line);
  }
  void load_big(const std::vector<std::string>& lines, const char* eol = "\r\n") {
    write_file_bytes("big.txt", joined(lines, eol));
    waits.clear();
    run("load big.txt");
    ASSERT_TRUE(waits.empty()) << waits.front();
    ASSERT_EQ(maxline, static_cast<int32_t>(lines.size()));
  }
  // The work file holds the text: once every changed block is written,
  // its chain is sound (linked both ways, the counts, the free list) and
  // gives the lines back.
  void expect_work_file_holds(const std::vector<std::string>& lines) {
    swap_all();
    EXPECT_EQ(chain_sound(data_fd, tail, max_diskp, maxline, free), 1);
    std::vector<std::string> got;
    uint8_t b[BLOCK_SIZE];
    for (int d = 0, n = 0; d != -1 && n <= max_diskp; d = blk_next(b), n++) {
      ASSERT_EQ(pread(data_fd, b, BLOCK_SIZE, static_cast<off_t>(d) * BLOCK_SIZE), BLOCK_SIZE);
      for (int i = 0; i < blk_lines(b); i++)
        got.emplace_back(reinterpret_cast<const char*>(blk_text(b)) + blk_offset(b, i),
                         static_cast<size_t>(blk_total(b, i) - blk_offset(b, i)));
    }
    EXPECT_EQ(got, lines);
  }
  std::string cur_line() {
    static char buf[MAX_STORED + 1];
    const int16_t n = bufgetln(buf, sizeof buf);
    return {buf, static_cast<size_t>(n)};
  }
};

TEST_F(LargeText, LoadsAndSavesByteForByte) {
  const std::vector<std::string> lines = big_lines(kBig);
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\n' ? "LF" : "CR LF");
    const std::string bytes = joined(lines, eol);
    load_big(lines, eol);
    EXPECT_EQ(text(), lines);
    run("save");
    EXPECT_EQ(read_file_bytes("big.txt"), bytes);
    // Saved again after a change at the far end, under another name.
    run("g " + std::to_string(kBig));
    bufrepl("last", 4);
    b_cflag = 1;
    write_file("out.txt");
    std::vector<std::string> want = lines;
    want.back() = "last";
    EXPECT_EQ(read_file_bytes("out.txt"), joined(want, eol));
    bufsaved();
  }
}

TEST_F(LargeText, GoToFindChangeAndMoveAtLine140000) {
  std::vector<std::string> lines = big_lines(kBig);
  lines[140000 - 1] = "the needle";
  load_big(lines);

  run("g 140000");
  EXPECT_EQ(b_line, 140000);
  EXPECT_EQ(cur_line(), "the needle");
  statupd();
  // The line field takes the digits it needs; the rest of the row moves right.
  EXPECT_EQ(row(0).substr(0, 21), "line: 140000 column: ");
  EXPECT_NE(row(0).find("big.txt"), std::string::npos);

  // Find from the top reaches it; change it there; again finds nothing else.
  run("g 1");
  run_with("find", {"needle"});
  EXPECT_EQ(b_line, 140000);
  run_with("change 139990 140010", {"needle", "pin"}, "y");
  ASSERT_FALSE(waits.empty());
  run("g 140000");
  EXPECT_EQ(cur_line(), "the pin");

  // Move 100 lines from line 140,000 to the top, and back.
  run("move 140000 140099 0");
  EXPECT_EQ(maxline, kBig);
  EXPECT_EQ(b_line, 1);
  bufgo(1);
  EXPECT_EQ(cur_line(), "the pin");
  bufgo(101);
  EXPECT_EQ(cur_line(), big_line(1));
  bufgo(140100);
  EXPECT_EQ(cur_line(), big_line(140100));
  run("move 1 100 140099");
  lines[140000 - 1] = "the pin";
  EXPECT_EQ(text(), lines);
}

// Page down and up at line 140,000, and down at the end, in the whole
// editor: the line lands on the middle row with its neighbours around it,
// and the line field shows its six digits.
TEST_F(LargeText, PagesAtLine140000) {
  const std::vector<std::string> lines = big_lines(kBig);
  struct Case {
    const char* what;
    Keys keys;
    int32_t line;
    int row;
  } cases[] = {
      {"PgDn", cmd("g 140000") + Keys{key::PgDn}, 140023, 13},
      {"PgDn PgUp", cmd("g 140000") + Keys{key::PgDn, key::PgUp}, 140001, 13},
      {"PgUp PgUp", cmd("g 140000") + Keys{key::PgUp, key::PgUp}, 139956, 13},
      {"PgDn at the end", cmd("g 149990") + Keys{key::PgDn}, kBig, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.files = {{"big.txt", joined(lines, "\n")}};
    s.args = {"big.txt"};
    s.keys = c.keys;
    // The keys run out there: the screen as the page left it.
    const ScenarioResult r = run_scenario(s);
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.line(0).substr(0, 13), "line: " + std::to_string(c.line) + " ");
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.line(c.row), rtrim(big_line(c.line)));
    EXPECT_EQ(r.line(c.row - 1), rtrim(big_line(c.line - 1)));
    if (c.line < kBig) {
      EXPECT_EQ(r.line(c.row + 1), rtrim(big_line(c.line + 1)));
    }
  }
}

// A file the blocks cannot hold is refused before anything changes: the
// text and its name stay.
TEST_F(LargeText, AFileTooLargeIsRefusedWithTheTextAsItWas) {
  const std::vector<std::string> mine = {"mine", "stays"};
  write_file_bytes("mine.txt", joined(mine, "\r\n"));
  run("load mine.txt");
  const int fd = ::open("huge.txt", O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 40L * 1024 * 1024), 0);  // 40 MB of NULs, sparse
  ::close(fd);
  waits.clear();
  run("load huge.txt");
  // At 80 columns the prompt's room shows the message's start.
  EXPECT_EQ(waits, std::vector<std::string>{" Error:  File too large: 40 MB of text"});
  EXPECT_STREQ(too_large(40L * 1024 * 1024),
               "File too large: 40 MB of text; Quen holds up to 32 MB.");
  statupd();
  EXPECT_EQ(row(0).substr(0, 12), "line: 1     ");
  EXPECT_EQ(text(), mine);
  EXPECT_STREQ(filename, "mine.txt");
  EXPECT_EQ(b_cflag, 0);
}

// A text that holds nearly all the blocks: a move of most of it relinks
// its blocks, where a copy could not find them, and the text, its file and
// its work file are as moved.
TEST_F(LargeText, AMoveAtTheBlockLimitRelinks) {
  const std::vector<std::string> lines = big_lines(3000);
  load_big(lines);
  struct Case {
    int32_t from, last, to;
  } cases[] = {{1, 2900, 3000}, {100, 2999, 0}, {2, 2999, 1}};
  std::vector<std::string> want = lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    waits.clear();
    // Three blocks beyond the text's: what the cuts may take.
    buf_maxblocks = static_cast<int16_t>(max_diskp + 3);
    run("move " + std::to_string(c.from) + " " + std::to_string(c.last) + " " +
        std::to_string(c.to));
    EXPECT_TRUE(waits.empty()) << waits.front();
    const auto f = want.begin() + (c.from - 1), e = want.begin() + c.last;
    if (c.to < c.from)
      std::rotate(want.begin() + c.to, f, e);
    else
      std::rotate(f, e, want.begin() + c.to);
    EXPECT_EQ(text(), want);
    EXPECT_EQ(b_line, c.to > 0 ? c.to : 1);
    EXPECT_LE(max_diskp, buf_maxblocks);
    expect_work_file_holds(want);
  }
  run("save out.txt");
  EXPECT_EQ(read_file_bytes("out.txt"), joined(want, "\r\n"));
}

// The limit met part-way: a load leaves nothing half loaded; an inject and
// a copy leave the text as it was.
TEST_F(LargeText, TheBlockLimitMetPartWayChangesNothing) {
  const std::vector<std::string> lines = big_lines(3000);
  load_big(lines);
  const int16_t used = max_diskp;
  buf_maxblocks = static_cast<int16_t>(used + 40);

  // Inject and copy of more lines than 40 blocks hold.
  write_file_bytes("more.txt", joined(big_lines(3000), "\r\n"));
  struct Case {
    const char* line;
  } cases[] = {{"inject more.txt 1500"}, {"copy 1 3000 3000"}, {"copy 1 3000 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    waits.clear();
    try {
      run(c.line);
    } catch (const DiskErrorJump&) {
      wd_depth = 0;  // the main loop's recovery point
    }
    ASSERT_FALSE(waits.empty());
    EXPECT_NE(waits.front().find("Too many blocks."), std::string::npos) << waits.front();
    EXPECT_EQ(maxline, 3000);
    EXPECT_EQ(text(), lines);
    EXPECT_EQ(read_file_bytes("big.txt"), joined(lines, "\r\n"));
    expect_work_file_holds(lines);
  }

  // Loads that fit by their size but not by their lines: empty lines take
  // two bytes each in a block, one in the file; then a line limit. Each is
  // refused before anything changes: the text, its name, the file on the
  // disk and the work file's text stay as they were.
  const int32_t lines_before = buf_maxlines;
  struct LoadCase {
    const char* what;
    int32_t max_lines;
    const char* said;
  } loads[] = {{"blocks", MAX_LINES, " Error:  File too large: 1 MB of text"},
               {"lines", 3500, " Error:  File too large."}};
  write_file_bytes("lines.txt", std::string(static_cast<size_t>(buf_maxblocks) * 1000, '\n'));
  for (const LoadCase& c : loads) {
    SCOPED_TRACE(c.what);
    buf_maxlines = c.max_lines;
    waits.clear();
    answers = {'y'};  // the text changed and changed back: the question comes
    try {
      run("load lines.txt");
    } catch (const DiskErrorJump&) {
      wd_depth = 0;
    }
    buf_maxlines = lines_before;
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[1].rfind(c.said, 0), 0u) << waits[1];
    EXPECT_EQ(text(), lines);
    EXPECT_STREQ(filename, "big.txt");
    EXPECT_EQ(read_file_bytes("big.txt"), joined(lines, "\r\n"));
    expect_work_file_holds(lines);
  }
}

}  // namespace
}  // namespace quen::test
