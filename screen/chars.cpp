// Characters of the text. In a UTF-8 locale a character is its UTF-8
// sequence, as wide as the terminal shows it (wcwidth); a byte that starts
// no sequence is a character of its own, shown as one placeholder cell.
// Elsewhere every byte is a character, as the 7-bit rules have it.
#include <cwchar>
#include <cwctype>

#include "screen/screen.h"

namespace quen {

const int16_t* chr_utf8 = nullptr;

int chdecode(const char* s, int n, int* cp) {
  const auto c = static_cast<unsigned char>(s[0]);
  *cp = c;
  if (c < 0x80 || !chutf8()) return 1;
  int need;
  int v;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    v = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    v = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    *cp = -1;
    return 1;
  }
  if (n < need) {
    *cp = -1;
    return 1;
  }
  for (int i = 1; i < need; i++) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
      *cp = -1;
      return 1;
    }
    v = v << 6 | (b & 0x3F);
  }
  *cp = v;
  return need;
}

int chcells(int cp) {
  if (cp < 0) return 1;  // the placeholder
  const int w = wcwidth(static_cast<wchar_t>(cp));
  return w < 0 ? 1 : w;  // unprintable: the placeholder
}

int chprev(const char* s, int pos) {
  if (pos <= 0) return 0;
  if (!chutf8()) return pos - 1;
  for (int j = pos - 1; j >= 0 && j >= pos - 4; j--) {
    if ((static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
      int cp;
      return chdecode(s + j, pos - j, &cp) == pos - j ? j : pos - 1;
    }
  }
  return pos - 1;
}

namespace {
// A combining mark (or another character of no width) that belongs with the
// character before it.
bool mark_at(const char* s, int n, int* len) {
  int cp;
  *len = chdecode(s, n, &cp);
  return cp >= 0x300 && chcells(cp) == 0;
}
}  // namespace

int chnext(const char* s, int pos, int n) {
  if (pos >= n) return n;
  // A byte of ASCII with no mark after it: most steps of a search.
  if (static_cast<unsigned char>(s[pos]) < 0x80 &&
      (pos + 1 >= n || static_cast<unsigned char>(s[pos + 1]) < 0x80))
    return pos + 1;
  int cp;
  pos += chdecode(s + pos, n - pos, &cp);
  if (!chutf8()) return pos;
  int len;
  while (pos < n && mark_at(s + pos, n - pos, &len)) pos += len;
  return pos;
}

int chback(const char* s, int pos) {
  int j = chprev(s, pos);
  if (!chutf8()) return j;
  int len;
  while (j > 0 && mark_at(s + j, pos - j, &len)) j = chprev(s, j);
  return j;
}

int chletter(const char* s, int n) {
  int cp;
  chdecode(s, n, &cp);
  if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) return 1;
  return cp >= 0x80 && chutf8() && std::iswalpha(static_cast<wint_t>(cp)) != 0 ? 1 : 0;
}

}  // namespace quen
