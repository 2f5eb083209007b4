// Building a changed line: the change mask's "?" take the matched characters
// in order, and the new line is held to 200 characters when it ends with the
// change mask's text, 199 when old text follows it.
#include <string>

#include "tests/commands/fixture.h"

namespace quen::test {
namespace {

struct ReplaceCase {
  const char* name;
  std::string old_line;
  const char* mask;  // without its "^"
  const char* cmask;
  int pos;
  int want;          // the length returned; -1 for a refusal
  std::string line;  // the new line (when built)
  const char* message;
};

class Replace : public CommandTest {};

TEST_F(Replace, LengthsAndRefusals) {
  const std::string x196(196, 'x'), x197(197, 'x');
  const ReplaceCase cases[] = {
      {"middle", "the abc end", "abc", "XY", 4, 10, "the XY end", nullptr},
      {"question marks in order", "a1b2c", "?b?", "<?-?>", 1, 7, "a<1-2>c", nullptr},
      {"ends with the change at 200", x197 + "abc", "abc", "ABC", 197, 200, x197 + "ABC", nullptr},
      {"change past 200", x197 + "abc", "abc", "ABCD", 197, -1, "", "New line too long."},
      {"old text after the change to 199", "abc" + x196, "abc", "ABC", 0, 199, "ABC" + x196,
       nullptr},
      {"old text after the change to 200", "abc" + x196, "abc", "ABCD", 0, -1, "",
       "New line too long."},
      {"too many question marks", "abc", "a?c", "??", 0, -1, "", "Too many ?'s in change mask."},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    waits.clear();
    char out[256];
    std::memset(out, '#', sizeof out);
    const int16_t got =
        replace(c.old_line.c_str(), out, c.mask, c.cmask, static_cast<int16_t>(c.pos));
    EXPECT_EQ(got, c.want);
    if (c.want >= 0) {
      EXPECT_EQ(std::string(out), c.line);
      EXPECT_TRUE(waits.empty());
    } else {
      ASSERT_EQ(waits.size(), 1u);
      EXPECT_NE(waits[0].find(c.message), std::string::npos) << waits[0];
    }
  }
}

}  // namespace
}  // namespace quen::test
