// The commands that move text between the buffer and files keep the text's
// own line ends; numbers past what a line can be mean the last line.
#include <string>
#include <vector>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

using LineEnds = CommandTest;

std::string with_ends(const std::vector<std::string>& lines, bool crlf_ends) {
  return crlf_ends ? crlf(lines) : lf(lines);
}

// A LF text and a CR LF text through load, extract, inject, copy, move and
// resave: every file written has the text's line ends, byte for byte.
TEST_F(LineEnds, EveryCommandWritesTheTextsOwnLineEnds) {
  for (bool style : {false, true}) {
    SCOPED_TRACE(style ? "CR LF text" : "LF text");
    const std::vector<std::string> lines = {"one", "two", "three", "four", "five"};
    write_file_bytes("t.txt", with_ends(lines, style));
    // The injected file has the other style: its lines take the text's.
    write_file_bytes("in.txt", with_ends({"in1", "in2"}, !style));
    waits.clear();
    ASSERT_EQ(run("load t.txt"), M_EDIT);
    EXPECT_TRUE(waits.empty());
    run("extract x.txt 2 3");
    EXPECT_EQ(read_file_bytes("x.txt"), with_ends({"two", "three"}, style));
    run("inject in.txt 1");
    run("copy 1 2 7");  // one in1 in2 two three four five -> ... one in1 after five
    run("move 4 4 0");  // two to the top
    run("resave");
    const std::vector<std::string> want = {"two",  "one",  "in1", "in2", "three",
                                           "four", "five", "one", "in1"};
    EXPECT_EQ(read_file_bytes("t.txt"), with_ends(want, style));
    EXPECT_TRUE(waits.empty()) << waits[0];
    EXPECT_FALSE(file_exists(TEMP_FILE));
  }
}

// Lines holding a Ctrl-Z, or bytes above 127 in a UTF-8 locale, come back
// from the temporary file of move and copy as they went.
TEST_F(LineEnds, MoveCarriesCtrlZAndUtf8) {
  for (int16_t utf8 : {0, 1}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "7-bit");
    sys_utf8 = utf8;
    numbered(6);
    const std::string odd = utf8 ? "a\x1a"
                                   "caf\xc3\xa9"
                                 : "a\x1a"
                                   "b";
    bufgo(3);
    bufrepl(odd.c_str(), static_cast<int16_t>(odd.size()));
    edclr();
    edgo(1, 0);
    waits.clear();
    run("move 3 3 6");
    EXPECT_TRUE(waits.empty()) << waits[0];
    EXPECT_EQ(text(), (std::vector<std::string>{"1", "2", "4", "5", "6", odd}));
  }
  system_reset();
}

// g and every command argument take numbers past 16 bits as the last line.
TEST_F(LineEnds, NumbersPastSixteenBitsMeanTheLastLine) {
  numbered(100);
  for (const char* line : {"g 40000", "g 65537", "g 99999999999"}) {
    SCOPED_TRACE(line);
    run("g 1");
    run(line);
    EXPECT_EQ(b_line, 100);
  }
  run("extract x.txt 99 70000");
  EXPECT_EQ(read_file_bytes("x.txt"), crlf({"99", "100"}));
  run("copy 1 65537");  // line 1 after the last line
  EXPECT_EQ(maxline, 101);
  EXPECT_EQ(text().back(), "1");
  waits.clear();
  run("g x");
  EXPECT_EQ(waits, std::vector<std::string>{"  Bad argument."});
}

}  // namespace
}  // namespace quen::test
