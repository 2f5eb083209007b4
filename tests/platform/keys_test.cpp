// Terminal input bytes to PC key values.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quen {
namespace {

// Decodes a whole input as the terminal does once the Esc delay has passed:
// an incomplete sequence is first left waiting, then decoded as final.
std::vector<int> decode_all(const std::string& bytes, const KeySeq* extra = nullptr,
                            int nextra = 0) {
  std::vector<int> keys;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  // The position counts bytes, not keys: one call may take several bytes and give one key or none.
  int n = static_cast<int>(bytes.size()), pos = 0;
  while (pos < n) {
    // -2 is a value the decoder has no use for. If a call takes bytes without setting the key, it
    // is still there for the check against -1 below to catch.
    int key = -2;
    int used = decode_key(in + pos, n - pos, false, &key, extra, nextra);
    if (used == 0) used = decode_key(in + pos, n - pos, true, &key, extra, nextra);
    // EXPECT records a failure and goes on, so the break below is still needed: a result of 0
    // would loop forever, and one past the end would put the next read outside the input.
    EXPECT_GT(used, 0);
    EXPECT_LE(used, n - pos);
    if (used <= 0 || used > n - pos) break;
    // -1 means that the bytes were taken but make no key. They move the position on and add
    // nothing to the result.
    EXPECT_GE(key, -1);
    if (key >= 0) keys.push_back(key);
    pos += used;
  }
  return keys;
}

// The bytes are a std::string because an input may hold a zero byte. A plain literal would end
// there, which is why the Ctrl-@ case builds its string by count.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

TEST(DecodeKey, Table) {
  using V = std::vector<int>;
  // A modifier parameter is 1 plus a bit mask (Shift 1, Alt 2, Ctrl 4), so "1;5D" is Ctrl-Left. In
  // values such as 0x4E2B the low byte is the character, here '+', and the high byte the scan
  // code. Take care when adding inputs: a hex escape swallows all hex digits after it, so "\x03a"
  // would be one byte. The 'x' that ends many inputs is not a hex digit and shows that decoding
  // picks up again after the garbage.
  const Case cases[] = {
      // Plain bytes.
      {"letter", "a", V{'a'}},
      {"Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-Z, Ctrl-V, Ctrl-O", "\x03\x13\x11\x1a\x16\x0f",
       V{3, 0x13, 0x11, 0x1A, 0x16, 0x0F}},
      {"Backspace as DEL", "\x7f", V{PCK_BACKSPACE}},
      {"Backspace as Ctrl-H", "\x08", V{PCK_BACKSPACE}},
      {"Tab", "\t", V{PCK_TAB}},
      {"Enter", "\r", V{PCK_ENTER}},
      {"Ctrl-J", "\n", V{PCK_CTRL_J}},
      {"Ctrl-@ is not the empty entry 0", std::string(1, '\0'), V{PCK_CTRL_AT}},
      {"lone Esc", "\x1b", V{PCK_ESC}},
      // Cursor keys in both of the terminal's modes.
      {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", V{PCK_UP, PCK_DOWN, PCK_RIGHT, PCK_LEFT}},
      {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", V{PCK_UP, PCK_DOWN, PCK_RIGHT, PCK_LEFT}},
      {"Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", V{PCK_HOME, PCK_END, PCK_HOME, PCK_END}},
      {"editing keypad", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
       V{PCK_HOME, PCK_INS, PCK_DEL, PCK_END, PCK_PGUP, PCK_PGDN, PCK_HOME, PCK_END}},
      {"keypad 5", "\x1b[E\x1bOE\x1b[G", V{PCK_CENTER, PCK_CENTER, PCK_CENTER}},
      // Function keys and Shift-Tab: character 0, scan codes outside the table.
      {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", V{0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"F1 F5 F6 F10 F11 F12", "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       V{0x3B00, 0x3F00, 0x4000, 0x4400, PCK_F11, PCK_F12}},
      {"Linux console F1 F5", "\x1b[[A\x1b[[E", V{0x3B00, 0x3F00}},
      {"Shift-Tab", "\x1b[Z", V{PCK_BACKTAB}},
      // Modifiers: Shift leaves the grey keys alone, Ctrl and Alt give the PC's codes.
      {"Shift-Up", "\x1b[1;2A", V{PCK_UP}},
      {"Alt-Up", "\x1b[1;3A", V{0x9800}},
      {"Ctrl-Left Ctrl-Right", "\x1b[1;5D\x1b[1;5C", V{0x7300, 0x7400}},
      {"Ctrl-Del", "\x1b[3;5~", V{0x9300}},
      {"Ctrl-PgUp", "\x1b[5;5~", V{0x8400}},
      {"Shift-F1", "\x1b[1;2P", V{0x5400}},
      {"Ctrl-F5", "\x1b[15;5~", V{0x6200}},
      {"Alt-F12", "\x1b[24;3~", V{0x8C00}},
      {"old SS3 with a modifier", "\x1bO5C", V{0x7400}},
      // The numeric keypad in application mode gives its characters.
      {"keypad digits", "\x1bOp\x1bOy", V{0x5230, 0x4939}},
      {"keypad Enter and plus", "\x1bOM\x1bOk", V{PCK_ENTER, 0x4E2B}},
      // Esc before an ordinary key, and sequences cut short: Esc, then the keys.
      {"Alt-x", "\x1bx", V{PCK_ESC, 'x'}},
      {"Esc Esc", "\x1b\x1b", V{PCK_ESC, PCK_ESC}},
      {"Esc [ cut short", "\x1b[", V{PCK_ESC, '['}},
      {"Esc O cut short", "\x1bO", V{PCK_ESC, 'O'}},
      {"CSI cut short", "\x1b[1;5", V{PCK_ESC, '[', '1', ';', '5'}},
      // Garbage: sequences that make no key give none and spare what follows.
      {"unknown tilde code", "\x1b[99~x", V{'x'}},
      {"terminal's reply", "\x1b[?1;2cx", V{'x'}},
      {"mouse report", "\x1b[<0;10;5Mx", V{'x'}},
      {"intermediate byte", "\x1b[ qx", V{'x'}},
      {"bracketed paste", "\x1b[200~ab\x1b[201~", V{'a', 'b'}},
      {"CSI broken by Esc", "\x1b[\x1b[A", V{PCK_UP}},
      {"CSI broken by a control", "\x1b[1\x03", V{3}},
      {"unknown SS3", "\x1bO~x", V{'x'}},
      {"SS3 digits then junk", "\x1bO5\x01", V{1}},
      {"Linux console unknown", "\x1b[[Zx", V{'x'}},
      {"huge parameter", "\x1b[99999999999999~x", V{'x'}},
      {"many parameters: the first two count", "\x1b[1;2;3;4;5;6;7;8Ax", V{PCK_UP, 'x'}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.name;
}

// A UTF-8 sequence is one key; no byte of 128 or more is ever a key of its
// own, and so none can be cut down to a control key.
TEST(DecodeKey, Utf8SequencesAreOneKeyAndBrokenOnesNone) {
  using V = std::vector<int>;
  // The code point is ORed into KEY_CHAR, which keeps such a key apart from the PC values: C3 A9
  // gives (3 << 6) | 0x29 = 0xE9, so the key is KEY_CHAR | 0xE9.
  const int C = KEY_CHAR;
  // The refused forms would otherwise decode to something: C0 AF to 0x2F, a slash in two bytes, ED
  // A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000. When a sequence is broken, the
  // byte that breaks it is decoded afresh and not lost with the lead byte.
  const Case cases[] = {
      {"two bytes: e acute, U acute, O slash, C cedilla", "\xc3\xa9\xc3\x9a\xc3\x98\xc3\x87",
       V{C | 0xE9, C | 0xDA, C | 0xD8, C | 0xC7}},
      {"three bytes: a CJK character", "\xe6\x97\xa5", V{C | 0x65E5}},
      {"four bytes: an emoji", "\xf0\x9f\x98\x80", V{C | 0x1F600}},
      {"the highest and lowest of each length", "\xc2\x80\xdf\xbf\xe0\xa0\x80\xf4\x8f\xbf\xbf",
       V{C | 0x80, C | 0x7FF, C | 0x800, C | 0x10FFFF}},
      {"a combining mark after a letter", "e\xcc\x81", V{'e', C | 0x301}},
      {"stray continuation bytes", "\x80\x9a\xbfx", V{'x'}},
      {"bytes that start nothing", "\xc0\xc1\xf5\xffx", V{'x'}},
      {"overlong two and three bytes", "\xc0\xaf\xe0\x80\xafx", V{'x'}},
      {"a surrogate", "\xed\xa0\x80x", V{'x'}},
      {"past U+10FFFF", "\xf4\x90\x80\x80x", V{'x'}},
      {"broken by an ASCII control", "\xc3\x1a", V{0x1A}},
      {"broken by Esc and an arrow", "\xe6\x97\x1b[A", V{PCK_UP}},
      {"broken by another sequence", "\xe6\xc3\xa9", V{C | 0xE9}},
      {"cut short at the end", "x\xf0\x9f\x98", V{'x'}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.name;
}

TEST(DecodeKey, AUtf8PrefixWaitsUntilFinal) {
  for (const char* prefix : {"\xc3", "\xe6", "\xe6\x97", "\xf0\x9f\x98"}) {
    std::string p(prefix);
    const auto* in = reinterpret_cast<const unsigned char*>(p.data());
    const int n = static_cast<int>(p.size());
    int key = -2;
    EXPECT_EQ(decode_key(in, n, false, &key), 0) << n;
    // Unlike a cut-off Esc sequence, the whole prefix goes at once and gives no key, since none of
    // its bytes may stand as a key alone.
    EXPECT_EQ(decode_key(in, n, true, &key), n) << n;
    EXPECT_EQ(key, -1);
  }
}

// With the final flag only the Esc is taken, so the bytes after it come out as ordinary keys in
// later calls. The failure messages print the prefix without its Esc, which would disturb the
// terminal showing them.
TEST(DecodeKey, APrefixWaitsUntilFinal) {
  for (const char* prefix :
       {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1bO", "\x1bO5", "\x1b[["}) {
    std::string p(prefix);
    int key = -2;
    EXPECT_EQ(decode_key(reinterpret_cast<const unsigned char*>(p.data()),
                         static_cast<int>(p.size()), false, &key),
              0)
        << p.substr(1);
    EXPECT_EQ(decode_key(reinterpret_cast<const unsigned char*>(p.data()),
                         static_cast<int>(p.size()), true, &key),
              1)
        << p.substr(1);
    EXPECT_EQ(key, PCK_ESC);
  }
}

// The input is 42 bytes with no final byte. Without a limit on length, the decoder would ask for
// more input for as long as digits came.
TEST(DecodeKey, AnOverlongSequenceIsGarbageWithoutWaiting) {
  std::string p = "\x1b[" + std::string(40, '1');
  int key = -2;
  int used = decode_key(reinterpret_cast<const unsigned char*>(p.data()),
                        static_cast<int>(p.size()), false, &key);
  EXPECT_EQ(used, KEY_SEQ_MAX);
  EXPECT_EQ(key, -1);
}

TEST(DecodeKey, TheTerminalsOwnSequencesComeFirst) {
  // The lengths leave out the literal's closing zero: Esc, 'O' and 'w' make 3.
  KeySeq extra[] = {{"\x1bOw", 3, PCK_HOME}, {"\x1b[Xy", 4, PCK_F12}};
  EXPECT_EQ(decode_all("\x1bOw", extra, 2), (std::vector<int>{PCK_HOME}));
  EXPECT_EQ(decode_all("\x1bOw"), (std::vector<int>{0x4737}));  // keypad 7 without it
  EXPECT_EQ(decode_all("\x1b[Xy", extra, 2), (std::vector<int>{PCK_F12}));
  // "\x1b[X" is a whole CSI, but the longer known sequence may still come.
  int key = -2;
  EXPECT_EQ(decode_key(reinterpret_cast<const unsigned char*>("\x1b[X"), 3, false, &key, extra, 2),
            0);
}

TEST(DecodeKey, AnyBytesAtAllAreConsumed) {
  // The fixed seed gives the same inputs on each run, so a round number in a failure is enough to
  // find the input again.
  std::mt19937 rng(12345);
  // Mostly bytes that begin, continue or end sequences, so that even rounds often come close to
  // valid ones. The space before the 'a' also ends the hex escape. Odd rounds draw from all 256
  // byte values, and the index below leaves out the array's closing zero.
  const char alphabet[] = "\x1b[O;0123456789~ABCDHFPZ?<\x7f\x03 a";
  for (int round = 0; round < 2000; round++) {
    std::string bytes;
    int len = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < len; i++)
      bytes += round % 2 ? static_cast<char>(rng() % 256) : alphabet[rng() % (sizeof alphabet - 1)];
    // Random bytes alone may give no key at all. The arrow added at the end must still come
    // through, because its Esc breaks off whatever was left unfinished before it.
    std::vector<int> keys = decode_all(bytes + "\x1b[A");
    ASSERT_FALSE(keys.empty()) << round;
    // A key is either a 16-bit PC value or KEY_CHAR with a code point up to 0x10FFFF; nothing may
    // fall between the two ranges.
    for (int k : keys)
      EXPECT_TRUE((k >= 0 && k <= 0xFFFF) || (k >= KEY_CHAR && k <= (KEY_CHAR | 0x10FFFF)))
          << round;
  }
}

}  // namespace
}  // namespace quen
