// The terminal's key decoder on arbitrary input bytes and key descriptions.
// The first byte gives the number of described sequences (low two bits);
// each is a length byte, that many bytes (at most 16) and a 16-bit key;
// the rest is the input. Decoding must always make progress, never read
// past what it was given, and give a key value, a character or -1.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "tests/fuzz/harness.h"

using namespace quen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t pos = 1;
  std::vector<KeySeq> extra;
  for (int i = 0; i < (data[0] & 3) && pos < size; i++) {
    KeySeq e{};
    e.len = data[pos++] % 17;  // 0 stands for a broken description
    for (int j = 0; j < e.len && j < 16 && pos < size; j++)
      e.seq[j] = static_cast<char>(data[pos++]);
    if (pos + 1 < size) {
      e.key = data[pos] | (data[pos + 1] << 8);
      pos += 2;
    }
    extra.push_back(e);
  }
  const int nextra = static_cast<int>(extra.size());
  const KeySeq* ex = extra.empty() ? nullptr : extra.data();

  const size_t n = size - pos;
  // A buffer of exactly the input's size, so a read past it is caught.
  std::unique_ptr<unsigned char[]> in(new unsigned char[n ? n : 1]);
  std::memcpy(in.get(), data + pos, n);

  size_t at = 0;
  while (at < n) {
    const int avail = static_cast<int>(n - at);
    int key = -2;
    int used = decode_key(in.get() + at, avail, false, &key, ex, nextra);
    if (used < 0 || used > avail) fuzz::finding("decode used " + std::to_string(used));
    if (used == 0) {
      if (avail >= KEY_SEQ_MAX) fuzz::finding("a full-length sequence left undecided");
      // The Esc delay passes: now it must decide.
      used = decode_key(in.get() + at, avail, true, &key, ex, nextra);
      if (used <= 0 || used > avail) fuzz::finding("a final decode used " + std::to_string(used));
    }
    const bool character = key >= KEY_CHAR && key <= (KEY_CHAR | 0x10FFFF);
    if (key != -1 && !character && (key < 0 || key > 0xFFFF))
      fuzz::finding("key value " + std::to_string(key));
    if (in[at] < 0x80 && in[at] != 0x1B && used != 1)
      fuzz::finding("a plain byte took more than itself");
    if (in[at] >= 0x80 && used > 4) fuzz::finding("a UTF-8 key took " + std::to_string(used));
    if (character && in[at] < 0x80) fuzz::finding("a character from an ASCII byte");
    at += static_cast<size_t>(used);
  }
  return 0;
}
