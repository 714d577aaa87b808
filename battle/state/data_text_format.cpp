/*
 * Expands a format into the caller's buffer in a single pass. FormatDataText parses the format and
 * sends all output through Writer, whose Text is the one place that checks for room. When a
 * character does not fit, full ends both the copying and the parsing loop. Because used stays
 * below size, the closing NUL has a place.
 */
#include "battle/state/data_text_format.h"

#include <cstdio>

bool IsShiftJisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

namespace {

constexpr int kMaxWidth = 255;

struct Writer {
  char* out;
  std::size_t size;
  std::size_t used = 0;
  bool full = false;

  // Copies n bytes of a text, whole characters only; false once the buffer is full.
  void Text(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && !full;) {
      const bool pair = IsShiftJisLeadByte(static_cast<unsigned char>(s[i]));
      if (pair && (i + 1 >= n || s[i + 1] == '\0')) return;  // a lead byte with no second byte
      const std::size_t len = pair ? 2 : 1;
      // The >= keeps one byte for the NUL: a size of 4 holds at most 3 bytes of text.
      if (used + len >= size) {
        full = true;
        return;
      }
      for (std::size_t k = 0; k < len; ++k) out[used++] = s[i + k];
      i += len;
    }
  }
  void Pad(char c, int n) {
    for (int i = 0; i < n; ++i) Text(&c, 1);
  }
};

std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

std::size_t FormatDataText(char* out, std::size_t size, const char* format, const DataTextArg* args,
                           std::size_t count) {
  if (!out || size == 0) return 0;
  Writer w{out, size};
  std::size_t next = 0;
  const char* p = format ? format : "";
  while (*p && !w.full) {
    if (*p != '%') {
      const bool pair = IsShiftJisLeadByte(static_cast<unsigned char>(*p));
      // A lead byte right before the NUL counts as one byte, so p never steps over the end.
      const std::size_t len = pair && p[1] ? 2 : 1;
      w.Text(p, len);
      p += len;
      continue;
    }
    const char* start = p++;
    bool zero = false;
    while (*p == '0') {
      zero = true;
      ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') {
      // Growth stops once the limit is reached, so a long run of digits cannot overflow; 999 is
      // cut to 255 below.
      if (width < kMaxWidth) width = width * 10 + (*p - '0');
      ++p;
    }
    if (width > kMaxWidth) width = kMaxWidth;
    const char conv = *p;
    if (conv == '\0') break;
    ++p;
    if (conv == '%') {
      w.Text("%", 1);
      continue;
    }
    if (conv != 's' && conv != 'd') {
      w.Text(start, static_cast<std::size_t>(p - start));
      continue;
    }
    if (next >= count || !args) continue;
    const DataTextArg& a = args[next++];
    char digits[32];
    const char* text;
    std::size_t n;
    // A mismatched argument is still used up: a number under %s prints its digits, a text under %d
    // prints 0.
    if (a.text && conv == 's') {
      text = a.text;
      n = Length(text);
    } else {
      n = static_cast<std::size_t>(
          std::snprintf(digits, sizeof digits, "%ld", a.text ? 0L : a.number));
      text = digits;
    }
    const int pad = width > static_cast<int>(n) ? width - static_cast<int>(n) : 0;
    // The sign goes before the zeros: -42 with %05d gives -0042.
    if (zero && conv == 'd' && text[0] == '-') {
      w.Text("-", 1);
      w.Pad('0', pad);
      w.Text(text + 1, n - 1);
    } else {
      w.Pad(zero && conv == 'd' ? '0' : ' ', pad);
      w.Text(text, n);
    }
  }
  out[w.used] = '\0';
  return w.used;
}
