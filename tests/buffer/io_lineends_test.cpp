// Text files as the system keeps them: each text's line ends read at load
// and written back, a Ctrl-Z inside a file kept, a load's notices said
// once, and in a UTF-8 locale every byte kept and no character cut.
#include <string>
#include <vector>

#include "tests/buffer/io_fixture.h"

namespace quen::test {
namespace {

using Lines = std::vector<std::string>;

class LineEndTest : public BufferIoTest {
 protected:
  void TearDown() override {
    system_reset();
    BufferIoTest::TearDown();
  }
  // The file loaded and resaved: the bytes written.
  std::string round_trip(const std::string& bytes) {
    messages_.clear();
    EXPECT_TRUE(load(bytes));
    write_file("out.txt");
    return read_file_bytes("out.txt");
  }
};

// Load and resave, and a quit and resume in between: the text's own line
// ends come back, a mixed file in the style of most of its lines, said once.
TEST_F(LineEndTest, ResaveWritesTheLineEndsTheFileCameWith) {
  struct Case {
    const char* what;
    std::string in, out;
    bool mixed;
  } cases[] = {
      {"LF", "a\nb\n\nc\n", "a\nb\n\nc\n", false},
      {"CR LF", "a\r\nb\r\n\r\nc\r\n", "a\r\nb\r\n\r\nc\r\n", false},
      {"mostly CR LF", "a\r\nb\nc\r\n", "a\r\nb\r\nc\r\n", true},
      {"mostly LF", "a\nb\r\nc\n", "a\nb\nc\n", true},
      {"a last line without its end gets the text's", "a\r\nb", "a\r\nb\r\n", false},
      {"no line end at all: LF", "a", "a\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(round_trip(c.in), c.out);
    EXPECT_EQ(count_shown("Line ends made uniform."), c.mixed ? 1 : 0);
    EXPECT_EQ(static_cast<int>(messages_.size()), c.mixed ? 1 : 0);
    // Through a quit and the next start.
    bufgo(1);
    bufrepl("A", 1);
    ASSERT_EQ(bufsusp(), 1);
    new_run();
    write_file("again.txt");
    std::string want = c.out;
    want[0] = 'A';
    EXPECT_EQ(read_file_bytes("again.txt"), want);
    bufnew();
  }
  // A text from no file has LF; a new text after a CR LF one too.
  ASSERT_TRUE(load("x\r\n"));
  bufnew();
  append({"typed"});
  write_file("new.txt");
  EXPECT_EQ(read_file_bytes("new.txt"), "typed\n");
}

// Every byte value but CR, in lines under 1016 bytes, a Ctrl-Z in the middle:
// byte for byte in a UTF-8 locale; elsewhere the 7-bit text, the Ctrl-Z kept.
TEST_F(LineEndTest, EveryByteButCarriageReturnComesBack) {
  std::string all;
  for (int round = 0; round < 3; round++)
    for (int b = 0; b < 256; b++)
      if (b != 13) all += static_cast<char>(b);
  all += "\n";
  sys_utf8 = 1;
  EXPECT_EQ(round_trip(all), all);
  EXPECT_TRUE(messages_.empty()) << messages_[0];
  sys_utf8 = 0;
  std::string seven;
  for (char ch : all) {
    const int c = ch & 127;
    if (c != 13) seven += static_cast<char>(c);  // 141 is a CR once cleared
  }
  EXPECT_EQ(round_trip(all), seven);
  EXPECT_EQ(count_shown("8-bit characters cleared."), 1);
}

// Only a Ctrl-Z at the very end, or a run of them there, ends the text;
// /bin/ls-like data with a Ctrl-Z early on is read whole.
TEST_F(LineEndTest, ACtrlZInsideTheFileIsKept) {
  std::string bin;
  for (int i = 0; i < 30000; i++) bin += static_cast<char>("ab\x1a\n\x1a\x1a"[i % 6]);
  bin += "end\n";
  EXPECT_EQ(round_trip(bin), bin);
  // A run of Ctrl-Z as long as the slots, then text: all of it is text.
  const std::string run = "x\n" + std::string(MIN_SLOTS * 1024 + 100, '\x1a') + "y\n";
  ASSERT_TRUE(load(run));
  Lines got = buffer_text();
  std::string joined;
  for (const std::string& l : got) joined += l;
  EXPECT_EQ(joined, "x" + std::string(MIN_SLOTS * 1024 + 100, '\x1a') + "y");
  EXPECT_EQ(round_trip("a\n\x1a\x1a\x1a"), "a\n");
  EXPECT_EQ(round_trip("a\n\x1a"), "a\n");
}

// A long line is cut as before, with one notice for the load.
TEST_F(LineEndTest, AFiveMegabyteLineGivesOneNotice) {
  const std::string line(5 * 1024 * 1024, 'q');
  messages_.clear();
  ASSERT_TRUE(load(line + "\n"));
  EXPECT_EQ(messages_, std::vector<std::string>{" Error:  Line split."});
  EXPECT_EQ(maxline, static_cast<int16_t>(line.size() / 1016 + 1));
  write_file("out.txt");
  const std::string out = read_file_bytes("out.txt");
  std::string joined;
  for (char c : out)
    if (c != '\n') joined += c;
  EXPECT_EQ(joined, line);
}

// In a UTF-8 locale the cut at 1016 bytes comes before a character that
// would not fit whole; bytes that start no character are cut like any.
TEST_F(LineEndTest, TheCutNeverSplitsAUtf8Character) {
  sys_utf8 = 1;
  struct Case {
    const char* what;
    std::string tail;  // after 1014 letters
    size_t first;      // the first piece's length
  } cases[] = {
      {"a two-byte character at 1015..1016 fits",
       "\xc3\xa9"
       "zz",
       1016},
      {"a three-byte character over the cut",
       "\xe6\x97\xa5"
       "zz",
       1014},
      {"a four-byte character over the cut",
       "a\xf0\x9f\x98\x80"
       "zz",
       1015},
      {"stray continuation bytes are cut anywhere", "\x80\x80\x80\x80", 1016},
      {"a lead byte with a wrong second byte is one byte", "\xe0\x80\x80z", 1016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = std::string(1014, 'l') + c.tail;
    messages_.clear();
    ASSERT_TRUE(load(line + "\n"));
    const Lines got = buffer_text();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), c.first);
    EXPECT_EQ(got[0] + got[1], line);
    EXPECT_EQ(messages_, std::vector<std::string>{" Error:  Line split."});
  }
}

}  // namespace
}  // namespace quen::test
