// Terminal input to PC key values. A PC keyboard gives each key a scan code;
// the editor's key translation only looks at the character code and, when
// that is 0, at the scan code, so keys a PC had are given their PC values and
// the rest of what a terminal sends is either a character or nothing.
#include "platform/keys.h"

#include <cstring>

namespace quen {

namespace {

constexpr unsigned char ESC = 27;

// The navigation keys with their PC values plain, with Ctrl and with Alt
// (Shift leaves the grey keys as they are).
struct NavKey {
  int plain, ctrl, alt;
};
constexpr NavKey NAV_UP{PCK_UP, 0x8D00, 0x9800};
constexpr NavKey NAV_DOWN{PCK_DOWN, 0x9100, 0xA000};
constexpr NavKey NAV_LEFT{PCK_LEFT, 0x7300, 0x9B00};
constexpr NavKey NAV_RIGHT{PCK_RIGHT, 0x7400, 0x9D00};
constexpr NavKey NAV_HOME{PCK_HOME, 0x7700, 0x9700};
constexpr NavKey NAV_END{PCK_END, 0x7500, 0x9F00};
constexpr NavKey NAV_PGUP{PCK_PGUP, 0x8400, 0x9900};
constexpr NavKey NAV_PGDN{PCK_PGDN, 0x7600, 0xA100};
constexpr NavKey NAV_INS{PCK_INS, 0x9200, 0xA200};
constexpr NavKey NAV_DEL{PCK_DEL, 0x9300, 0xA300};
constexpr NavKey NAV_CENTER{PCK_CENTER, 0x8F00, PCK_CENTER};

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, MOD_META = 8;

int nav(const NavKey& k, int mods) {
  if (mods & (MOD_ALT | MOD_META)) return k.alt;
  if (mods & MOD_CTRL) return k.ctrl;
  return k.plain;
}

// Function key n (1..12) with modifiers, as the PC numbers them.
int fkey(int n, int mods) {
  int base;  // scan code of F1 in the row for these modifiers
  int hi;    // F11's scan code in that row; F12 follows it
  if (mods & (MOD_ALT | MOD_META)) {
    base = 0x68;
    hi = 0x8B;
  } else if (mods & MOD_CTRL) {
    base = 0x5E;
    hi = 0x89;
  } else if (mods & MOD_SHIFT) {
    base = 0x54;
    hi = 0x87;
  } else {
    base = 0x3B;
    hi = 0x85;
  }
  return (n <= 10 ? base + n - 1 : hi + n - 11) << 8;
}

// A lone byte: its character code, with the PC's values where the editor's
// translation or a PC would tell them apart.
int byte_key(unsigned char c) {
  switch (c) {
    case 0:
      return PCK_CTRL_AT;  // value 0 is the PC's empty-buffer entry; Ctrl-@ is 0x0300
    case 8:
    case 127:
      return PCK_BACKSPACE;
    case 9:
      return PCK_TAB;
    case 10:
      return PCK_CTRL_J;
    case 13:
      return PCK_ENTER;
    case ESC:
      return PCK_ESC;
    default:
      return c;
  }
}

// The final byte of a CSI sequence with its parameters to a key, or -1.
int csi_key(int final, const int* par, int npar) {
  int mods = npar >= 2 && par[1] > 1 ? par[1] - 1 : 0;
  switch (final) {
    case 'A':
      return nav(NAV_UP, mods);
    case 'B':
      return nav(NAV_DOWN, mods);
    case 'C':
      return nav(NAV_RIGHT, mods);
    case 'D':
      return nav(NAV_LEFT, mods);
    case 'H':
      return nav(NAV_HOME, mods);
    case 'F':
      return nav(NAV_END, mods);
    case 'E':
    case 'G':
      return nav(NAV_CENTER, mods);
    case 'Z':
      return PCK_BACKTAB;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return fkey(final - 'P' + 1, mods);
    case '~':
      break;
    default:
      return -1;
  }
  if (npar < 1) return -1;
  switch (par[0]) {
    case 1:
    case 7:
      return nav(NAV_HOME, mods);
    case 2:
      return nav(NAV_INS, mods);
    case 3:
      return nav(NAV_DEL, mods);
    case 4:
    case 8:
      return nav(NAV_END, mods);
    case 5:
      return nav(NAV_PGUP, mods);
    case 6:
      return nav(NAV_PGDN, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return fkey(par[0] - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return fkey(par[0] - 11, mods);
    case 23:
    case 24:
      return fkey(par[0] - 12, mods);
    default:
      return -1;
  }
}

// The byte after ESC O other than the cursor and function keys (those share
// csi_key): rxvt's Ctrl-arrows, and the numeric keypad in application mode
// (its digits and signs are characters with keypad scan codes).
int ss3_key(unsigned char c) {
  switch (c) {
    case 'a':
      return NAV_UP.ctrl;
    case 'b':
      return NAV_DOWN.ctrl;
    case 'c':
      return NAV_RIGHT.ctrl;
    case 'd':
      return NAV_LEFT.ctrl;
    case 'I':
      return PCK_TAB;
    case 'M':
      return PCK_ENTER;
    case 'X':
      return '=';
    case 'j':
      return 0x372A;
    case 'k':
      return 0x4E2B;
    case 'm':
      return 0x4A2D;
    case 'n':
      return 0x532E;
    case 'o':
      return 0x352F;
    default:
      break;
  }
  if (c >= 'p' && c <= 'y') {
    static constexpr int scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    return scan[c - 'p'] << 8 | ('0' + (c - 'p'));
  }
  return -1;
}

// The terminal's own sequences: the longest that matches, or 0 when one may
// still match once more bytes come (*more), or -1 when none can.
int match_extra(const unsigned char* in, int n, const KeySeq* extra, int nextra, int* key,
                bool* more) {
  int best = -1;
  for (int i = 0; i < nextra; i++) {
    const KeySeq& e = extra[i];
    if (e.len <= 0 || e.len > static_cast<int>(sizeof e.seq)) continue;
    if (n >= e.len) {
      if (std::memcmp(in, e.seq, static_cast<size_t>(e.len)) == 0 && e.len > best) {
        best = e.len;
        *key = e.key;
      }
    } else if (std::memcmp(in, e.seq, static_cast<size_t>(n)) == 0) {
      *more = true;
    }
  }
  return best;
}

// A byte of 128 or more: the UTF-8 sequence it starts as one key (a
// character), or nothing at all, so that no part of a character is ever taken
// for a key of its own. Overlong forms, surrogates and values past U+10FFFF
// are no character.
int utf8_key(const unsigned char* in, int n, bool final, int* key) {
  const unsigned char c = in[0];
  int need, cp;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *key = -1;
    return 1;
  }
  int i = 1;
  for (; i < need && i < n; i++) {
    const unsigned char b = in[i];
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
      // Broken off: the bytes so far are nothing; the one that broke it is
      // decoded on its own.
      *key = -1;
      return i;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  if (i < need) {
    if (!final) return 0;
    *key = -1;  // cut short with nothing more coming
    return i;
  }
  *key = KEY_CHAR | cp;
  return need;
}

}  // namespace

int decode_key(const unsigned char* in, int n, bool final, int* key, const KeySeq* extra,
               int nextra) {
  if (n <= 0) return 0;
  if (n >= KEY_SEQ_MAX) final = true;
  if (in[0] >= 0x80) return utf8_key(in, n, final, key);
  if (in[0] != ESC) {
    *key = byte_key(in[0]);
    return 1;
  }

  bool more = false;
  int k = -1;
  int used = match_extra(in, n, extra, nextra, &k, &more);
  if (more && !final) return 0;
  if (used > 0) {
    *key = k;
    return used;
  }

  if (n == 1) {
    if (!final) return 0;
    *key = PCK_ESC;
    return 1;
  }

  if (in[1] == 'O') {
    // SS3: one final byte, in older terminals with a modifier digit before it.
    int j = 2, mod = 0;
    while (j < n && j < 4 && in[j] >= '0' && in[j] <= '9') mod = mod * 10 + (in[j++] - '0');
    if (j == n) {
      if (!final) return 0;
      *key = PCK_ESC;  // Esc, then O typed quickly
      return 1;
    }
    if (in[j] >= 0x40 && in[j] <= 0x7E) {
      int par[2] = {1, mod};
      *key = std::strchr("ABCDHFEPQRS", in[j]) ? csi_key(in[j], par, 2) : ss3_key(in[j]);
      return j + 1;
    }
    if (j > 2) {
      *key = -1;
      return j;
    }
    *key = PCK_ESC;
    return 1;
  }

  if (in[1] != '[') {
    // Esc followed by an ordinary key (Alt-key on most terminals): two keys.
    *key = PCK_ESC;
    return 1;
  }

  // The Linux console's F1..F5: ESC [ [ A..E.
  if (n >= 3 && in[2] == '[') {
    if (n == 3) {
      if (!final) return 0;
      *key = PCK_ESC;
      return 1;
    }
    *key = in[3] >= 'A' && in[3] <= 'E' ? fkey(in[3] - 'A' + 1, 0) : -1;
    return 4;
  }

  // CSI: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final
  // byte 0x40-0x7E. Whatever breaks that shape ends the sequence as garbage.
  int par[4] = {0, 0, 0, 0};
  int npar = 0;
  bool digits = false, priv = false, inter = false;
  int i = 2;
  for (; i < n && i < KEY_SEQ_MAX; i++) {
    unsigned char c = in[i];
    if (c >= 0x30 && c <= 0x3F && !inter) {
      if (c >= '0' && c <= '9') {
        if (npar < 4 && par[npar] < 10000) par[npar] = par[npar] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' || c == ':') {
        if (npar < 4) npar++;
        digits = false;
      } else {
        priv = true;  // '<', '=', '>', '?': private sequences (mouse and the like)
      }
      continue;
    }
    if (c >= 0x20 && c <= 0x2F) {
      inter = true;
      continue;
    }
    if (c >= 0x40 && c <= 0x7E) {
      if (digits || npar > 0) npar = npar < 4 ? npar + 1 : 4;
      *key = priv || inter ? -1 : csi_key(c, par, npar);
      return i + 1;
    }
    // A byte that cannot be in a CSI: what came before it is garbage.
    *key = -1;
    return i;
  }
  if (i >= KEY_SEQ_MAX) {
    *key = -1;
    return i;
  }
  if (!final) return 0;
  // Cut short with nothing more coming: the user's own Esc and the keys after it.
  *key = PCK_ESC;
  return 1;
}

}  // namespace quen
