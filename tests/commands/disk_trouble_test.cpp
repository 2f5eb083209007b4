// The commands that walk the buffer (save, resave, extract, inject, copy,
// move) against every failing system call: the edit line holds the line a
// command started on, so each way out must leave the buffer where the edit
// line says, or the next write-back of the edit line lands on another line.
#include <string>
#include <vector>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

class DiskTrouble : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Few slots, so that the walks read and write the work file.
    bufend();
    buf_maxslots = MIN_SLOTS;
    start_buffer();
  }
  void TearDown() override {
    CommandTest::TearDown();
    buf_maxslots = MAX_SLOTS;
  }

  // 200 lines of 60 characters, some changed so that dirty blocks must be
  // written when they are evicted; the edit line on line 150.
  void start() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 200; i++)
      lines.push_back("line " + std::to_string(i) + " " + std::string(52, 'a' + i % 26));
    set_text(lines);
    for (int16_t n : {20, 60, 100, 140, 180}) {
      bufgo(n);
      bufrepl("changed", 7);
    }
    bufgo(kCur);
    edclr();
    edgo(kCur, 0);
    edfinish();
  }

  std::string edit_line() const { return {edbuf, static_cast<size_t>(edlen)}; }

  std::string buffer_line() {
    static char buf[MAX_STORED + 1];
    const int16_t len = bufgetln(buf, sizeof buf);
    return {buf, static_cast<size_t>(len > 0 ? len : 0)};
  }

  static constexpr int16_t kCur = 150;
};

TEST_F(DiskTrouble, EveryWayOutLeavesTheBufferOnTheEditLine) {
  const struct {
    const char* line;
    bool existing;  // the named file must exist (resave), or not (save)
  } commands[] = {
      {"save", false},
      {"resave", true},
      {"extract part.txt 100 104", false},
      {"inject in.txt 10", false},
      {"copy 100 104 10", false},
      {"move 100 104 10", false},
      {"copy 10 14 190", false},  // the block goes in after the edit line
      {"move 10 14 190", false},
  };
  std::string injected;
  for (int i = 1; i <= 40; i++) injected += "injected " + std::to_string(i) + "\r\n";
  for (const auto& c : commands) {
    for (SysOp kind : {SysOp::read, SysOp::write, SysOp::seek, SysOp::open, SysOp::create}) {
      for (long n = 1; n <= 400; n++) {
        SCOPED_TRACE(std::string(c.line) + ", " + sysop_name(kind) + " " + std::to_string(n));
        unlink("new.txt");
        write_file_bytes("in.txt", injected);
        if (c.existing) write_file_bytes("new.txt", "old\r\n");
        start();
        name("name new.txt");
        waits.clear();
        const long base = sys_calls(kind);
        sys_fail_nth(kind, n);
        const bool jumped = disk_error_in([&] { run(c.line); });
        const long reached = sys_calls(kind) - base;
        sys_fault_reset();
        if (jumped) {
          // The recovery point takes over with the edit line as it stood.
          EXPECT_EQ(b_line, kCur);
        } else {
          // A command that ends by itself has the edit line where it left
          // the buffer, holding that line.
          EXPECT_EQ(edit_line(), buffer_line()) << "b_line " << b_line;
        }
        EXPECT_FALSE(file_exists(TEMP_FILE));
        if (reached < n) break;
      }
    }
  }
}

}  // namespace
}  // namespace quen::test
