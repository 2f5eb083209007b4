// Terminal input bytes to PC key values (scan code in the high byte,
// character code in the low byte). Pure: the terminal feeds it what it read.
#pragma once

namespace quen {

// The keys whose values the terminal produces by name.
enum : int {
  PCK_ESC = 0x011B,
  PCK_BACKSPACE = 0x0E08,
  PCK_TAB = 0x0F09,
  PCK_BACKTAB = 0x0F00,
  PCK_ENTER = 0x1C0D,
  PCK_CTRL_J = 0x240A,
  PCK_CTRL_AT = 0x0300,
  PCK_F1 = 0x3B00,  // F1..F10 are 0x3B00..0x4400
  PCK_F11 = 0x8500,
  PCK_F12 = 0x8600,
  PCK_HOME = 0x4700,
  PCK_UP = 0x4800,
  PCK_PGUP = 0x4900,
  PCK_LEFT = 0x4B00,
  PCK_CENTER = 0x4C00,
  PCK_RIGHT = 0x4D00,
  PCK_END = 0x4F00,
  PCK_DOWN = 0x5000,
  PCK_PGDN = 0x5100,
  PCK_INS = 0x5200,
  PCK_DEL = 0x5300,
};

// A character beyond ASCII, typed as its UTF-8 sequence: KEY_CHAR plus its
// code point, one key however many bytes it took.
constexpr int KEY_CHAR = 0x1000000;

// Longest escape sequence taken as one key; anything longer is garbage.
constexpr int KEY_SEQ_MAX = 32;

// A sequence the terminal's description names for a key (it beats the
// built-in decoding when both match).
struct KeySeq {
  char seq[16];
  int len;
  int key;
};

// Decodes the key at the front of in[0..n), n > 0. Returns the number of
// bytes used (> 0) and sets *key to the key value, or to -1 when the bytes
// make no key (an unknown or broken escape sequence, a byte of 128 or more
// that starts no UTF-8 sequence, or one cut short). Returns 0 when the
// bytes may be the start of a longer sequence still on its way; with final
// set (the Esc delay has passed, or input ended) it never does, and neither
// when n >= KEY_SEQ_MAX.
int decode_key(const unsigned char* in, int n, bool final, int* key, const KeySeq* extra = nullptr,
               int nextra = 0);

}  // namespace quen
