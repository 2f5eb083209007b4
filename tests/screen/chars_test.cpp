// Characters beyond ASCII in a UTF-8 locale: how bytes make characters, the
// cells each takes in the column table and on the screen, and where the
// cursor may rest. Outside that locale every byte is a character of its own.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "system/system.h"
#include "tests/screen/fixture.h"

namespace quen::test {
namespace {

class CharsTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    std::setlocale(LC_CTYPE, "C.UTF-8");
    sys_utf8 = 1;
  }
  void TearDown() override {
    system_reset();
    std::setlocale(LC_CTYPE, "C");
    ScreenTest::TearDown();
  }
};

struct DecodeCase {
  const char* what;
  std::string bytes;
  int len, cp;  // in a UTF-8 locale
};

TEST_F(CharsTest, BytesMakeCharactersAndAByteThatStartsNoneIsOne) {
  const DecodeCase cases[] = {
      {"ASCII", "a", 1, 'a'},
      {"two bytes", "\xc3\xa9", 2, 0xE9},
      {"three bytes", "\xe6\x97\xa5", 3, 0x65E5},
      {"four bytes", "\xf0\x9f\x98\x80", 4, 0x1F600},
      {"a stray continuation byte", "\x80", 1, -1},
      {"a lead byte cut short by the text's end", "\xe6\x97", 1, -1},
      {"a lead byte before ASCII",
       "\xc3"
       "a",
       1, -1},
      {"overlong", "\xc0\xaf", 1, -1},
      {"a surrogate", "\xed\xa0\x80", 1, -1},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 1, -1},
      {"0xFF", "\xff", 1, -1},
  };
  for (const auto& c : cases) {
    int cp = -2;
    EXPECT_EQ(chdecode(c.bytes.data(), static_cast<int>(c.bytes.size()), &cp), c.len) << c.what;
    EXPECT_EQ(cp, c.cp) << c.what;
  }
  sys_utf8 = 0;
  for (const auto& c : cases) {
    int cp = -2;
    EXPECT_EQ(chdecode(c.bytes.data(), static_cast<int>(c.bytes.size()), &cp), 1) << c.what;
    EXPECT_EQ(cp, static_cast<unsigned char>(c.bytes[0])) << c.what;
  }
}

// The column table gives a character's later bytes its first column; wide
// ones take two, marks none, a byte that is no character one (its
// placeholder); tabs and control characters keep their rules.
TEST_F(CharsTest, TheColumnTableAndTheRowShowEachCharacterInItsCells) {
  const std::string text =
      "a\xe6\x97\xa5\xc3\xa9\xff"
      "e\xcc\x81\x01\tx";
  const std::vector<int> want = {0, 1, 1, 1, 3, 3, 4, 5, 6, 6, 6, 8, 16, 17};
  colmap(text.data(), 0, static_cast<int>(text.size()));
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(edcols[i], want[i]) << "index " << i;
  vgoto(0, 5);
  outcols(text.data(), 0, static_cast<int>(text.size()));
  EXPECT_EQ(h.row(5),
            "a\xe6\x97\xa5\xc3\xa9\xef\xbf\xbd"
            "e\xcc\x81^A" +
                std::string(8, ' ') + "x" + std::string(63, ' '));
  EXPECT_EQ(h.grid().uc_data(5)[1], 0x65E5);
  EXPECT_EQ(h.grid().uc_data(5)[2], Grid::WIDE_RIGHT);
  EXPECT_EQ(h.grid().marks(5, 5)[0], 0x301);
  // Outside the locale the same bytes are one cell each, as ever.
  sys_utf8 = 0;
  colmap(text.data(), 0, static_cast<int>(text.size()));
  for (int i = 1; i <= 9; i++) EXPECT_EQ(edcols[i], i) << "index " << i;
}

// The table made again from any byte on, and the row drawn again from any
// byte on (as a redraw after a change does), are those made from the start.
TEST_F(CharsTest, FromAnyByteTheTableAndTheRowAreTheSame) {
  const std::string text =
      "a\xe6\x97\xa5\xc3\xa9\xff"
      "e\xcc\x81\xcc\x88\xf0\x9f\x98\x80\tz";
  const int n = static_cast<int>(text.size());
  colmap(text.data(), 0, n);
  const std::vector<int16_t> whole(edcols, edcols + n + 1);
  vgoto(0, 4);
  outcols(text.data(), 0, n);
  const std::string row = h.row(4);
  for (int first = 0; first < n; first++) {
    for (int i = first + 1; i <= n; i++) edcols[i] = -7;
    colmap(text.data(), first, n);
    EXPECT_EQ(std::vector<int16_t>(edcols, edcols + n + 1), whole) << "from " << first;
    vgoto(0, 4);
    vclreol();
    vgoto(0, 4);
    outcols(text.data(), 0, first);  // the part before, as it was
    outcols(text.data(), first, n);
    EXPECT_EQ(h.row(4), row) << "from " << first;
  }
}

// A wide character that does not fit before the right edge is not drawn at
// all, never half.
TEST_F(CharsTest, AWideCharacterPastTheEdgeIsNotDrawnHalf) {
  const std::string text = std::string(78, 'x') + "\xe6\x97\xa5" + "y";
  colmap(text.data(), 0, static_cast<int>(text.size()));
  vgoto(0, 3);
  outcols(text.data(), 0, static_cast<int>(text.size()));
  EXPECT_EQ(h.row(3), std::string(78, 'x') + "  ");
}

// The cursor rests on a character's first byte, with its marks behind it.
TEST_F(CharsTest, StepsGoOverWholeCharactersAndTheirMarks) {
  const std::string text =
      "a\xe6\x97\xa5"
      "e\xcc\x81\xcc\x88\xff"
      "b";
  const int n = static_cast<int>(text.size());
  std::vector<int> forward, back;
  for (int i = 0; i < n; i = chnext(text.data(), i, n)) forward.push_back(i);
  for (int i = n; i > 0;) back.push_back(i = chback(text.data(), i));
  EXPECT_EQ(forward, (std::vector<int>{0, 1, 4, 9, 10}));
  EXPECT_EQ(back, (std::vector<int>{10, 9, 4, 1, 0}));
  sys_utf8 = 0;
  EXPECT_EQ(chnext(text.data(), 1, n), 2);
  EXPECT_EQ(chback(text.data(), 4), 3);
}

TEST_F(CharsTest, LettersBeyondAsciiAreLetters) {
  const struct {
    const char* bytes;
    int letter;
  } cases[] = {{"a", 1},
               {"Z", 1},
               {"1", 0},
               {"_", 0},
               {"\xc3\xa9", 1},
               {"\xd0\x96", 1},
               {"\xe6\x97\xa5", 1},
               {"\xf0\x9f\x98\x80", 0},
               {"\xc2\xbf", 0},
               {"\xff", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(chletter(c.bytes, static_cast<int>(std::strlen(c.bytes))), c.letter) << c.bytes;
}

}  // namespace
}  // namespace quen::test
