// Decimal text in and out, and the acknowledged error message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screen/screen.h"
#include "system/system.h"
#include "tests/system/fixture.h"

namespace quen::test {
namespace {

struct NumberCase {
  const char* text;
  int read;       // number's result
  int32_t value;  // what it stores (the 777 placeholder when nothing is read)
};

const NumberCase number_cases[] = {
    {"12abc", 1, 12},
    {"0", 1, 0},
    {"007", 1, 7},
    {"32767", 1, 32767},
    // Line numbers are 32-bit: past 16 bits they are read as they are.
    {"32768", 1, 32768},
    {"40000", 1, 40000},
    {"65537", 1, 65537},
    {"150000", 1, 150000},
    {"999999999", 1, 999999999},
    // Past that, the largest, which means the last line, never one that wrapped.
    {"1000000000", 1, 999999999},
    {"4294967297", 1, 999999999},  // past 32 bits too
    {"99999999999999999999x", 1, 999999999},
    {"12 34", 1, 12},
    {"abc", 0, 777},
    {" 12", 0, 777},
    {"-5", 0, 777},
    {"+5", 0, 777},
    {"", 0, 777},
};

using Numbers = SystemTest;

TEST_F(Numbers, NumberReadsTheLeadingDigitsIntoThirtyTwoBits) {
  for (const NumberCase& c : number_cases) {
    int32_t v = 777;
    EXPECT_EQ(number(c.text, &v), c.read) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
}

struct ItocCase {
  int value;
  // Counts the terminating zero: size 4 leaves room for three characters, so 12345 becomes "345",
  // and size 1 holds only the terminator.
  int size;
  const char* text;
};

// Digits are kept from the low end and the sign comes last, so -45 loses its sign at size 3 and
// its 4 as well at size 2.
const ItocCase itoc_cases[] = {
    {0, 10, "0"},         {7, 10, "7"},           {-45, 10, "-45"},
    {-45, 3, "45"},       {-45, 2, "5"},          {-45, 4, "-45"},
    {32767, 10, "32767"}, {-32767, 10, "-32767"}, {-32768, 10, "-32768"},
    {12345, 4, "345"},    {12345, 6, "12345"},    {100, 10, "100"},
    {5, 1, ""},
};

TEST_F(Numbers, ItocKeepsTheLowDigitsThatFitAndTerminates) {
  for (const ItocCase& c : itoc_cases) {
    char buf[16];
    std::memset(buf, 'X', sizeof buf);
    const int n = itoc(c.value, buf, c.size);
    const std::string where = std::to_string(c.value) + " size " + std::to_string(c.size);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << where;
    EXPECT_STREQ(buf, c.text) << where;
    // Bytes from the given size onward must keep their fill, which shows that nothing is written
    // past the size.
    for (int i = c.size; i < 16; i++) EXPECT_EQ(buf[i], 'X') << where << " byte " << i;
  }
}

TEST_F(Numbers, PutdecFillsTheFieldAndNeverCutsTheNumber) {
  struct {
    int value, width;
    const char* shown;  // the row from column 0, before the untouched 'x's
    int end;            // the cursor column afterwards
  } cases[] = {
      {7, 5, "7    ", 5},
      {12345, 3, "12345", 5},
      {-45, 3, "-45", 3},
      {0, 0, "0", 1},
  };
  for (const auto& c : cases) {
    // The row is filled with 'x' first, so blanks written as padding can be told from cells never
    // touched: 7 in width 5 writes four blanks and leaves the sixth cell an 'x'.
    vgoto(0, 5);
    for (int i = 0; i < 10; i++) vputc('x');
    vgoto(0, 5);
    putdec(c.value, c.width);
    const std::string row = screen_.row(5);
    EXPECT_EQ(row.substr(0, c.end), c.shown) << c.value;
    EXPECT_EQ(row[c.end], 'x') << c.value;
    EXPECT_EQ(scrcol, c.end) << c.value;
    EXPECT_EQ(screen_.cursor_col(), c.end) << c.value;
  }
}

TEST_F(Numbers, ErrorShowsTheMessageConsumesOneKeyAndPutsTheCursorBack) {
  vgoto(10, 7);
  // Two keys are queued so that the test can tell one key consumed from a flushed queue.
  screen_.push_text("ab");
  error("Line split.");
  // The message goes to row 0 from column 41, and its 20 characters include the leading blank.
  EXPECT_EQ(screen_.row(0).substr(41, 20), " Error:  Line split.");
  EXPECT_EQ(scrcol, 10);
  EXPECT_EQ(scrrow, 7);
  EXPECT_EQ(screen_.cursor_col(), 10);
  EXPECT_EQ(screen_.cursor_row(), 7);
  EXPECT_EQ(syscin(), 'b');  // the acknowledging key is not seen again
}

TEST_F(Numbers, ErrorWaitsForAKeyThatIsNotYetTyped) {
  vgoto(3, 4);
  int waits = 0;
  // Nothing is queued beforehand, so error has to reach the wait, and exactly once.
  screen_.on_starve = [&] {
    waits++;
    screen_.push_key(27);
  };
  error("line truncated");
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(screen_.pending_keys(), 0);
  EXPECT_EQ(screen_.cursor_col(), 3);
  EXPECT_EQ(screen_.cursor_row(), 4);
}

}  // namespace
}  // namespace quen::test
