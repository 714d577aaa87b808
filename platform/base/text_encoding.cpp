/*
 * Converts text between code page 932, UTF-8 and UTF-16, and builds the two Win32 conversion calls
 * on top. The platform functions go through one iconv loop that swaps bad input for a replacement
 * and carries on; UTF-8 to UTF-16 first tries a direct decoder and falls back to that loop when
 * the text is not well formed. The Win32 calls check their arguments, convert into a temporary
 * string, and copy it out only if the whole result fits.
 */
#include "platform/base/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Converts with iconv, replacing undecodable input with `replacement` (already in the target).
std::string Convert(const char* to, const char* from, const char* in, std::size_t inLen,
                    std::string_view replacement, std::size_t unitIn) {
  iconv_t cd = iconv_open(to, from);
  // A failed open gives an empty string, which callers cannot tell from the result of empty input.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out;
  // A first guess at the room needed; the loop doubles it when iconv runs out.
  out.resize(inLen * 4 + 16);
  char* src = const_cast<char*>(in);
  std::size_t srcLeft = inLen;
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  while (srcLeft > 0) {
    // iconv moves all four positions past what it managed to convert, so after an error the loop
    // resumes exactly where it stopped.
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      std::size_t used = out.size() - dstLeft;
      out.resize(out.size() * 2);
      // The resize may move the buffer, so the write position is rebuilt from the count of bytes
      // used.
      dst = out.data() + used;
      dstLeft = out.size() - used;
      continue;
    }
    // EILSEQ or EINVAL: skip one input unit and write the replacement.
    std::size_t skip = std::min(unitIn, srcLeft);
    // The unit is 2 bytes for UTF-16 input, which keeps the source aligned on whole code units
    // after a skip.
    src += skip;
    srcLeft -= skip;
    if (dstLeft < replacement.size() + 8) {
      std::size_t used = out.size() - dstLeft;
      out.resize(out.size() * 2 + replacement.size());
      dst = out.data() + used;
      dstLeft = out.size() - used;
    }
    std::memcpy(dst, replacement.data(), replacement.size());
    dst += replacement.size();
    dstLeft -= replacement.size();
  }
  // Cuts the unused tail off; dstLeft is what was never written.
  out.resize(out.size() - dstLeft);
  iconv_close(cd);
  return out;
}

// Well-formed UTF-8 into out; false, with out unspecified, at anything else.
bool DecodeWellFormedUtf8(std::string_view s, std::u16string& out) {
  out.resize(s.size());  // never more code units than bytes
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  char16_t* o = out.data();
  while (p != end) {
    // ASCII, eight bytes at a time where it comes in runs.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // A set top bit in one of the eight bytes means non-ASCII; the byte-wise path below then
      // takes over.
      if (word & 0x8080808080808080u) break;
      for (int i = 0; i < 8; ++i) o[i] = p[i];
      p += 8;
      o += 8;
    }
    // The fast loop may have consumed everything, and *p would then read past the end.
    if (p == end) break;
    unsigned c = *p;
    if (c < 0x80) {
      *o++ = static_cast<char16_t>(c);
      ++p;
      continue;
    }
    int extra;
    char32_t cp, min;
    // The lead byte gives the number of continuation bytes. min is the smallest code point that
    // needs this length, used below to reject overlong forms: C0 80 decodes to 0, below 0x80.
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // end - p includes the lead byte, so a three-byte sequence (extra 2) with only 2 bytes left is
    // cut short.
    if (end - p <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[k] & 0x3F);
    }
    // Overlong forms, values past the Unicode range and lone surrogates are all left to iconv.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose top bits 0x3D give D83D and low
      // ten bits 0x200 give DE00.
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

// Copies the UTF-16LE bytes as they are, which relies on a little-endian host.
std::u16string BytesToU16(const std::string& s) {
  std::u16string r(s.size() / 2, u'\0');
  std::memcpy(r.data(), s.data(), r.size() * 2);
  return r;
}

}  // namespace

std::string SjisToUtf8(std::string_view s) {
  return Convert("UTF-8", "CP932", s.data(), s.size(), "\xEF\xBF\xBD", 1);
}
std::string Utf8ToSjis(std::string_view s) {
  return Convert("CP932", "UTF-8", s.data(), s.size(), "?", 1);
}
std::u16string SjisToUtf16(std::string_view s) {
  return BytesToU16(
      Convert("UTF-16LE", "CP932", s.data(), s.size(), std::string_view("\xFD\xFF", 2), 1));
}
std::string Utf16ToSjis(std::u16string_view s) {
  return Convert("CP932", "UTF-16LE", reinterpret_cast<const char*>(s.data()), s.size() * 2, "?",
                 2);
}
std::u16string Utf8ToUtf16(std::string_view s) {
  // Well-formed text, the usual case, needs no converter; iconv decides what to replace.
  std::u16string direct;
  // After a false return the content of direct is unspecified, so the fallback starts again from
  // s.
  if (DecodeWellFormedUtf8(s, direct)) return direct;
  return BytesToU16(
      Convert("UTF-16LE", "UTF-8", s.data(), s.size(), std::string_view("\xFD\xFF", 2), 1));
}
std::string Utf16ToUtf8(std::u16string_view s) {
  return Convert("UTF-8", "UTF-16LE", reinterpret_cast<const char*>(s.data()), s.size() * 2,
                 "\xEF\xBF\xBD", 2);
}

}  // namespace platform

namespace {
bool IsSjisPage(UINT cp) { return cp == CP_ACP || cp == CP_THREAD_ACP || cp == CP_SJIS; }
}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  if (!src || (!IsSjisPage(codePage) && codePage != CP_UTF8) || dstLen < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A counted source is converted as given, so the output has a NUL only if the input had one.
  std::size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
  std::string_view in(src, n);
  std::u16string w = codePage == CP_UTF8 ? platform::Utf8ToUtf16(in) : platform::SjisToUtf16(in);
  // The size is in UTF-16 code units, so a character outside the basic plane counts as two. dst is
  // not touched here and may be null.
  if (dstLen == 0) return static_cast<int>(w.size());
  // Nothing is written when the result does not fit; there is no partial copy.
  if (w.size() > static_cast<std::size_t>(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, w.data(), w.size() * sizeof(char16_t));
  return static_cast<int>(w.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR, BOOL* usedDefault) {
  if (!src || (!IsSjisPage(codePage) && codePage != CP_UTF8) || dstLen < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = 0;
  if (srcLen < 0) {
    while (src[n]) ++n;
    ++n;
  } else {
    n = static_cast<std::size_t>(srcLen);
  }
  // From here on the length is explicit, so NULs inside a counted source are converted like other
  // characters.
  std::u16string_view in(src, n);
  std::string m = codePage == CP_UTF8 ? platform::Utf16ToUtf8(in) : platform::Utf16ToSjis(in);
  if (usedDefault) *usedDefault = FALSE;
  // The size is in bytes: a kanji takes two in code page 932 and three in UTF-8.
  if (dstLen == 0) return static_cast<int>(m.size());
  if (m.size() > static_cast<std::size_t>(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, m.data(), m.size());
  return static_cast<int>(m.size());
}
