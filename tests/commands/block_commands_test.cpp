// The block commands: copy and move through the temporary file, delete and
// list.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

// The line limit these tests meet, lowered from the buffer's own so that
// a text of a few thousand lines reaches it.
constexpr int32_t kLineLimit = 32766;
const bool limit_lowered = (buf_maxlines = kLineLimit, true);

using BlockCommands = CommandTest;

struct BlockCase {
  const char* line;
  std::vector<int> text;  // the numbered lines afterwards; empty: unchanged
  int16_t cursor;         // the current line afterwards
  std::vector<std::string> waits;
};

const std::vector<int> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST_F(BlockCommands, CopyAndMoveRanges) {
  const std::string copyuse = "  usage: copy <block> <n>", moveuse = "  usage: move <block> <n>";
  const std::vector<BlockCase> cases = {
      {"copy 5 10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5, 11, 12}, 10, {}},
      {"copy 5 7 10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5, 6, 7, 11, 12}, 10, {}},
      {"copy 5 7 0", {5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, {}},
      {"copy 5 7 99", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 5, 6, 7}, 12, {}},
      {"copy 5 7 7", {1, 2, 3, 4, 5, 6, 7, 5, 6, 7, 8, 9, 10, 11, 12}, 7, {}},
      {"copy 5 7 4", {1, 2, 3, 4, 5, 6, 7, 5, 6, 7, 8, 9, 10, 11, 12}, 4, {}},
      // A block running past the end is the lines that exist.
      {"copy 10 20 1", {1, 10, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, {}},
      {"copy", {}, 1, {copyuse}},
      {"copy 5", {}, 1, {copyuse}},
      {"copy 5 7 6", {}, 1, {copyuse}},  // inside the block
      {"copy 5 7 5", {}, 1, {copyuse}},  // on its first line
      {"copy 99 3", {}, 1, {copyuse}},   // starts beyond the end
      {"copy 0 2 5", {}, 1, {copyuse}},  // there is no line 0
      {"copy 7 5 9", {}, 1, {copyuse}},  // ends before it starts
      {"copy 5 x", {}, 1, {"  Bad argument."}},
      {"move 5 7 7", {}, 7, {}},
      {"move 5 7 4", {}, 4, {}},
      {"move 5 7 6", {}, 1, {moveuse}},
      {"move 1 2 10", {3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 11, 12}, 10, {}},
      {"move 10 12 2", {1, 2, 10, 11, 12, 3, 4, 5, 6, 7, 8, 9}, 2, {}},
      {"move 3 1", {1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, {}},
      {"move 3 0", {3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, {}},
      {"move 11 12 99", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 12, {}},
      {"move 1 2 99", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2}, 12, {}},
      {"move 10 20 1", {1, 10, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    numbered(12);
    waits.clear();
    EXPECT_EQ(run(c.line), M_EDIT);
    std::vector<std::string> want;
    for (int n : c.text.empty() ? twelve : c.text) want.push_back(std::to_string(n));
    EXPECT_EQ(text(), want);
    EXPECT_EQ(b_line, c.cursor);
    EXPECT_EQ(scrrow, b_line - edtop + 1);
    EXPECT_EQ(waits, c.waits);
    EXPECT_FALSE(file_exists(TEMP_FILE));
  }
}

TEST_F(BlockCommands, MoveOneTwoTenPutsTheCursorOnTheOldLineTwo) {
  numbered(12);
  run("move 1 2 10");
  EXPECT_EQ(b_line, 10);
  EXPECT_EQ(std::string(edbuf, static_cast<size_t>(edlen)), "2");
  EXPECT_EQ(row(scrrow), "2");
}

TEST_F(BlockCommands, LongLinesTravelWhole) {
  const std::string a(200, 'a'), b(201, 'b'), c(MAX_STORED, 'c');
  const struct {
    const char* line;
    std::vector<std::string> text;
    int16_t cursor;
  } cases[] = {
      {"copy 1 4 5", {a, b, c, "short", "end", a, b, c, "short"}, 5},
      {"move 1 4 5", {"end", a, b, c, "short"}, 5},
      {"move 5 5 0", {"end", a, b, c, "short"}, 1},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.line);
    bufnew();
    for (const auto& l : {a, b, c, std::string("short"), std::string("end")}) {
      bufins(l.data(), static_cast<int16_t>(l.size()));
      bufdn();
    }
    bufsaved();
    edclr();
    edgo(5, 0);
    waits.clear();
    run(t.line);
    EXPECT_TRUE(waits.empty()) << "no line truncated";
    EXPECT_EQ(text(), t.text);
    EXPECT_EQ(b_line, t.cursor);
  }
}

TEST_F(BlockCommands, TemporaryFileTrouble) {
  // Each leaves the text as it was, and no temporary file behind.
  const struct {
    const char* what;
    SysOp fail;
    long nth;
    const char* message;
  } cases[] = {
      {"cannot create", SysOp::create, 1, "  Can not open temporary file."},
      {"a write fails", SysOp::write, 2, "  Can not write temporary file."},
      {"cannot reopen", SysOp::open, 1, "  File not found."},
      {"the first read fails", SysOp::read, 1, "  Can not read temporary file."},
      {"a later read fails", SysOp::read, 3, "  Can not read temporary file."},
  };
  for (const char* cmd : {"move 2 5 9", "copy 2 5 9"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(cmd) + ": " + c.what);
      numbered(12);
      waits.clear();
      sys_fail_nth(c.fail, c.nth);
      run(cmd);
      sys_fault_reset();
      EXPECT_EQ(text(), nums({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
      EXPECT_EQ(waits, std::vector<std::string>{c.message});
      EXPECT_FALSE(file_exists(TEMP_FILE));
    }
  }
}

TEST_F(BlockCommands, LinesTheTemporaryFileCannotCarryAreNotMoved) {
  // A ^Z comes back (a line end follows it in the file); CR and LF don't.
  for (const char* odd : {"a\rb", "a\nb"}) {
    numbered(6);
    bufgo(3);
    bufrepl(odd, 3);
    bufsaved();
    edclr();
    edgo(1, 0);
    const auto before = text();
    waits.clear();
    run("move 2 4 6");
    EXPECT_EQ(text(), before);
    EXPECT_EQ(waits, std::vector<std::string>{"  Block holds CR, LF or ^Z."});
    EXPECT_FALSE(file_exists(TEMP_FILE));
  }
}

TEST_F(BlockCommands, TemporaryFileIsPrivateAndNotFollowedThroughALink) {
  numbered(4);
  // An old file of that name is replaced and removed.
  write_file_bytes(TEMP_FILE, "stale\r\n");
  run("copy 1 4");
  EXPECT_EQ(text(), nums({1, 2, 3, 4, 1}));
  EXPECT_FALSE(file_exists(TEMP_FILE));

  // A planted link is not written through.
  write_file_bytes("victim", "safe\n");
  ASSERT_EQ(symlink("victim", TEMP_FILE), 0);
  waits.clear();
  run("copy 1 4");
  EXPECT_EQ(read_file_bytes("victim"), "safe\n");
  EXPECT_EQ(text(), nums({1, 2, 3, 4, 1}));
  EXPECT_EQ(waits, std::vector<std::string>{"  Can not open temporary file."});
  unlink(TEMP_FILE);

  // Made for this user only, whatever the umask: looked at while the
  // reopen failure is being reported, before the file is removed.
  const mode_t old = umask(0);
  mode_t mode = 0;
  h.on_starve = [&] {
    struct stat st {};
    if (lstat(TEMP_FILE, &st) == 0) mode = st.st_mode & 0777;
    h.push_key(' ');
  };
  sys_fail_nth(SysOp::open, 1);
  run("copy 1 4");
  sys_fault_reset();
  umask(old);
  EXPECT_EQ(mode, 0600u);
  EXPECT_FALSE(file_exists(TEMP_FILE));
}

TEST_F(BlockCommands, CopyAndMoveStayWithinTheLineLimit) {
  set_text(std::vector<std::string>(kLineLimit - 1, "z"));
  run("copy 1 2 5");
  EXPECT_EQ(waits, std::vector<std::string>{" Error:  Too many lines."});
  EXPECT_EQ(maxline, kLineLimit - 1);
  waits.clear();
  run("copy 1 5");
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(maxline, kLineLimit);
}

// A text a few lines short of the limit: room for three more.
constexpr int kNearFull = kLineLimit - 3;

// 1..n with lines first..last (numbers from 1) moved after line after, as
// whole pieces of the given size; pieces < 0: all of them. extra: lines of
// the next piece copied in (a disk error may stop one part-way).
std::vector<int> moved(int n, int first, int last, int after, int piece, int pieces, int extra) {
  std::vector<int> t;
  for (int i = 1; i <= n; i++) t.push_back(i);
  int left = last - first + 1, from = first, at = after;
  for (int p = 0; left > 0 && (pieces < 0 || p <= pieces); p++) {
    const int k = left < piece ? left : piece;
    std::vector<int> block(t.begin() + from - 1, t.begin() + from - 1 + k);
    if (pieces >= 0 && p == pieces) {
      t.insert(t.begin() + at, block.begin(), block.begin() + extra);
      break;
    }
    t.insert(t.begin() + at, block.begin(), block.end());
    const int old = from < at ? from - 1 : from - 1 + k;
    t.erase(t.begin() + old, t.begin() + old + k);
    left -= k;
    if (first > after) {
      from += k;
      at += k;
    }
  }
  return t;
}

std::vector<std::string> as_text(const std::vector<int>& t) {
  std::vector<std::string> out;
  out.reserve(t.size());
  for (int v : t) out.push_back(std::to_string(v));
  return out;
}

TEST_F(BlockCommands, MovesNearTheLineLimitGoInPiecesTheRoomAllows) {
  // The count stays as it was, so only a copy can be too large.
  const struct {
    const char* line;
    int first, last, after;
    int16_t cursor;
  } cases[] = {
      {"move 1 10 32763", 1, 10, kNearFull, kNearFull},
      {"move 32754 32763 0", 32754, kNearFull, 0, 1},
      {"move 100 20000 30000", 100, 20000, 30000, 30000},
      {"move 20000 30000 7", 20000, 30000, 7, 7},
      {"move 5 14 14", 5, 14, 14, 14},
      {"move 5 14 4", 5, 14, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    numbered(kNearFull);
    waits.clear();
    run(c.line);
    EXPECT_TRUE(waits.empty()) << waits.front();
    EXPECT_EQ(text(), as_text(moved(kNearFull, c.first, c.last, c.after, 3, -1, 0)));
    EXPECT_EQ(b_line, c.cursor);
    EXPECT_FALSE(file_exists(TEMP_FILE));
  }
  // A copy needs room for all of it.
  waits.clear();
  run("copy 1 4 10");
  EXPECT_EQ(waits, std::vector<std::string>{" Error:  Too many lines."});
  EXPECT_EQ(maxline, kNearFull);
}

TEST_F(BlockCommands, AMoveAtTheLimitItselfIsRefused) {
  // Not a line of room: no piece can go in before its old lines go.
  numbered(kLineLimit);
  run("move 1 2 10");
  EXPECT_EQ(waits, std::vector<std::string>{" Error:  Too many lines."});
  EXPECT_EQ(text(), as_text(moved(kLineLimit, 1, 2, 10, 3, 0, 0)));
  EXPECT_FALSE(file_exists(TEMP_FILE));
}

TEST_F(BlockCommands, AMoveInPiecesThatFailsLosesNoLine) {
  // Four pieces (3, 3, 3, 1). Every call of each kind fails in turn: the
  // text is then as before, or whole pieces have moved; a disk error may
  // also leave part of the next piece copied in, never a line gone.
  const int first = 1, last = 10, after = 200;
  const auto done = as_text(moved(kNearFull, first, last, after, 3, -1, 0));
  for (SysOp kind : {SysOp::create, SysOp::open, SysOp::read, SysOp::write}) {
    for (long nth = 1;; nth++) {
      SCOPED_TRACE("call " + std::to_string(nth) + " of kind " +
                   std::to_string(static_cast<int>(kind)));
      numbered(kNearFull);
      waits.clear();
      sys_fault_reset();
      sys_fail_nth(kind, nth);
      const bool thrown = disk_error_in([&] { run("move 1 10 200"); });
      const long calls = sys_calls(kind);
      sys_fault_reset();
      EXPECT_FALSE(file_exists(TEMP_FILE));
      const auto now = text();
      if (nth > calls) {
        EXPECT_EQ(now, done);
        EXPECT_TRUE(waits.empty());
        break;
      }
      EXPECT_FALSE(waits.empty()) << "a failure must be reported";
      bool known = false;
      for (int p = 0; p < 4 && !known; p++)
        for (int extra = 0; extra <= (thrown ? 3 : 0) && !known; extra++)
          known = now == as_text(moved(kNearFull, first, last, after, 3, p, extra));
      EXPECT_TRUE(known) << "lines " << now[0] << " " << now[1] << " ... " << now.size();
      if (!known) return;
    }
  }
}

// --- delete ---

TEST_F(BlockCommands, DeleteRanges) {
  const std::vector<BlockCase> cases = {
      {"delete", {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}, 4, {}},  // the current line
      {"delete 3", {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 3, {}},
      {"delete 3 5", {1, 2, 6, 7, 8, 9, 10, 11, 12}, 3, {}},
      {"delete 10 5", {}, 10, {}},
      {"delete 8 99", {1, 2, 3, 4, 5, 6, 7}, 7, {}},
      {"delete 12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 11, {}},
      {"delete 0 2", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, {}},  // there is no line 0
      {"delete x", {}, 4, {"  Bad argument."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    numbered(12);
    run("g 4");
    waits.clear();
    run(c.line);
    std::vector<std::string> want;
    for (int n : c.text.empty() ? twelve : c.text) want.push_back(std::to_string(n));
    EXPECT_EQ(text(), want);
    EXPECT_EQ(b_line, c.cursor);
    EXPECT_EQ(scrrow, b_line - edtop + 1);
    EXPECT_EQ(waits, c.waits);
  }
}

// --- list ---

TEST_F(BlockCommands, ListWalksTheLinesAndStopsOnAControlKey) {
  // list polls the keyboard once before each line, so the ordinary keys it
  // swallows count the lines it walked.
  const struct {
    const char* line;
    std::vector<int> keys;
    int consumed;
  } cases[] = {
      {"list", std::vector<int>(20, 'k'), 6},  // 5 lines, then the end
      {"list 2 3", std::vector<int>(20, 'k'), 2},
      {"list 0 2", std::vector<int>(20, 'k'), 2},  // there is no line 0
      {"list 4 99", std::vector<int>(20, 'k'), 3},
      {"list", {'k', 'k', key::Esc, 'k', 'k', 'k', 'k', 'k'}, 3},
      {"list", {key::Enter, 'k'}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    numbered(5);
    run("g 3");
    const std::string row2 = h.row(2);
    h.push_text(c.line);
    h.push_key(key::Enter);
    const int queued = static_cast<int>(c.keys.size());
    h.push_keys(c.keys);
    h.reset_counts();
    EXPECT_EQ(command(), M_EDIT);
    EXPECT_EQ(queued - h.pending_keys(), c.consumed);
    while (h.pending_keys() > 0) (void)syspoll();
    EXPECT_EQ(b_line, 3);
    EXPECT_EQ(toprinter, 0);
    EXPECT_EQ(h.row(2), row2) << "nothing went to the screen";
    EXPECT_EQ(promptbuf, std::string("-- listing --"));
  }
}

}  // namespace
}  // namespace quen::test
