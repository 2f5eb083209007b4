// Key translation and the key wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/keys.h"
#include "system/system.h"
#include "tests/system/fixture.h"

namespace quen::test {
namespace {

// Checks how syscin turns PC key values into editor codes and how the key wait takes keys from the
// queue. A key value packs the scan code above the low byte that holds the character, so key(30,
// 'a') is 30 * 256 + 97 = 7777. The table drives one parameterized test per key, and the KeyWait
// tests then cover polling, order across a wait, the dropped zero entry and ended input. Keys come
// from the fixture's headless screen, or from its on_starve hook once the queue is empty.
int key(int scan, int ch) { return (scan << 8) | ch; }

constexpr int IGNORED = -1;  // syscin passes over the key

struct KeyCase {
  const char* what;
  int value;  // the PC key value
  int code;   // what syscin returns
};

const KeyCase key_cases[] = {
    {"letter a", key(30, 'a'), 'a'},
    {"Enter", key(28, 13), 13},
    {"Backspace", key(14, 8), 8},
    {"Tab", key(15, 9), 9},
    {"Esc", key(1, 27), 27},
    {"Ctrl-C", key(46, 3), 3},
    {"Delete character", key(83, 127), 127},
    // A byte of 128 or more means nothing: it is never cut to a control key.
    {"character 130 is no Ctrl-B", key(0, 130), IGNORED},
    {"character 255 is no Del", key(0, 255), IGNORED},
    {"character 128", key(0, 128), IGNORED},
    {"character 0x9A is no Ctrl-Z", key(0, 0x9A), IGNORED},
    {"a character beyond ASCII in a 7-bit locale", KEY_CHAR | 0xDA, IGNORED},
    {"Home", key(71, 0), 200},
    {"Up", key(72, 0), 21},
    {"PgUp", key(73, 0), 17},
    {"keypad minus without character", key(74, 0), 0},
    {"Left", key(75, 0), 12},
    {"keypad 5", key(76, 0), 0},
    {"Right", key(77, 0), 18},
    {"keypad plus without character", key(78, 0), 0},
    {"End", key(79, 0), 201},
    {"Down", key(80, 0), 4},
    {"PgDn", key(81, 0), 16},
    {"Ins", key(82, 0), 10},
    {"Del", key(83, 0), 127},
    {"keypad minus with its character", key(74, '-'), '-'},
    {"keypad plus with its character", key(78, '+'), '+'},
    {"keypad 7 with Num Lock", key(71, '7'), '7'},
    {"keypad 2 with Num Lock", key(80, '2'), '2'},
    {"F1", key(59, 0), 0},
    {"F10", key(68, 0), 0},
    {"scan 70 just below the table", key(70, 0), 0},
    {"scan 84 just above the table", key(84, 0), 0},
    {"Shift-Tab", key(15, 0), 0},
    {"Alt-X", key(45, 0), 0},
    {"Ctrl-Left", key(115, 0), 0},
};

class KeyTranslation : public SystemTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTranslation, GivesItsCode) {
  screen_.push_key(GetParam().value);
  if (GetParam().code == IGNORED) screen_.push_key(key(30, 'a'));
  EXPECT_EQ(syscin(), GetParam().code == IGNORED ? 'a' : GetParam().code);
  EXPECT_EQ(screen_.pending_keys(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslation, ::testing::ValuesIn(key_cases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes an underscore. Two descriptions that differ
                           // only in punctuation would therefore collide. The cast keeps isalnum
                           // defined for negative char values.
                           for (const char* p = info.param.what; *p; p++)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// In a UTF-8 locale a character beyond ASCII is one code with its bytes; a
// lone byte of 128 or more is still nothing.
TEST_F(SystemTest, AUtf8LocaleGivesACharacterAsOneCode) {
  sys_utf8 = 1;
  const struct {
    int cp;
    const char* bytes;
  } chars[] = {{0xDA, "\xc3\x9a"},
               {0xD8, "\xc3\x98"},
               {0x65E5, "\xe6\x97\xa5"},
               {0x1F600, "\xf0\x9f\x98\x80"}};
  for (const auto& c : chars) {
    screen_.push_key(KEY_CHAR | c.cp);
    EXPECT_EQ(syscin(), SYS_CHAR) << c.bytes;
    EXPECT_EQ(std::string(sys_char), c.bytes);
    EXPECT_EQ(sys_charlen, static_cast<int16_t>(std::string(c.bytes).size()));
  }
  screen_.push_keys({0x9A, 'z'});
  EXPECT_EQ(syscin(), 'z');
  system_reset();
}

using KeyWait = SystemTest;

TEST_F(KeyWait, PollReportsNoneWithoutRemovingAndRemovesWhatItReturns) {
  EXPECT_EQ(syspoll(), -1);
  screen_.push_keys({key(30, 'a'), key(48, 'b')});
  // syspoll gives the raw value, scan code included; only syscin translates.
  EXPECT_EQ(syspoll(), key(30, 'a'));
  EXPECT_EQ(screen_.pending_keys(), 1);
  EXPECT_EQ(syspoll(), key(48, 'b'));
  EXPECT_EQ(syspoll(), -1);
  EXPECT_EQ(screen_.pending_keys(), 0);
}

TEST_F(KeyWait, KeysArriveInOrderAcrossAWait) {
  screen_.push_key(key(30, 'a'));
  int starved = 0;
  // The second key exists only once the queue has run dry, so starved shows which syscin call had
  // to wait.
  screen_.on_starve = [&] {
    starved++;
    screen_.push_key(key(80, 0));
  };
  EXPECT_EQ(syscin(), 'a');
  EXPECT_EQ(starved, 0);
  EXPECT_EQ(syscin(), 4);
  EXPECT_EQ(starved, 1);
}

TEST_F(KeyWait, TheBreakEntryIsDroppedNotReturned) {
  // The entry is a whole value of 0, unlike a function key such as F1, whose value is nonzero and
  // which syscin does return as 0.
  screen_.push_keys({0, key(30, 'a')});
  EXPECT_EQ(syscin(), 'a');
  EXPECT_EQ(screen_.pending_keys(), 0);
}

// A platform whose key wait reports that input has ended.
class HungUp : public Headless {
 public:
  int key_wait() override { return -1; }
};

// A type of its own, so that the HeadlessExit of the path without a hook cannot pass for the hook.
struct HookRan {};

// At the main loop's wait the hook keeps the text at once; a wait inside an
// operation (a question) is answered with a key that means no, every time,
// and the next main loop wait runs the hook.
TEST_F(KeyWait, EndedInputRunsTheHangUpHook) {
  HungUp gone;
  set_platform(&gone);
  sys_hangup_hook = [] { throw HookRan{}; };
  sys_idle_armed = 1;
  EXPECT_THROW(syscin(), HookRan);
  sys_idle_armed = 0;
  for (int i = 0; i < 3; i++) {
    const int16_t answer = syscin();
    EXPECT_NE(answer, 'y');
    EXPECT_NE(answer, 'a');
    EXPECT_NE(answer, 13);  // the command line must not run what it holds
  }
  sys_idle_armed = 1;
  EXPECT_THROW(syscin(), HookRan);
  system_reset();
}

TEST_F(KeyWait, EndedInputWithoutAHookEndsWithStatusOne) {
  HungUp gone;
  set_platform(&gone);
  try {
    syscin();
    FAIL() << "syscin returned";
  } catch (const HeadlessExit& e) {
    EXPECT_EQ(e.status, 1);
  }
}

TEST_F(KeyWait, NothingPendingMeansNoDrawingBeforeTheWait) {
  lazyfill = 1;
  pendcount = 0;
  // Clears what set-up may have drawn, so the count below covers syscin alone.
  screen_.reset_counts();
  screen_.on_starve = [&] { screen_.push_key(key(30, 'a')); };
  EXPECT_EQ(syscin(), 'a');
  EXPECT_EQ(screen_.cells_written(), 0);
}

}  // namespace
}  // namespace quen::test
