/*
 * Turns an input binding into a short label: the device number picks keyboard, unbound or
 * controller wording, each piece is appended by a bounded writer, and a device outside those cases
 * leaves the text empty.
 */
#include "ui/kit/binding_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/kit/ui_messages.h"

namespace {

// Appends Shift-JIS text while it fits, never splitting a two-byte character.
struct TextOut {
  char* buf;
  size_t size;
  size_t used = 0;
  void Add(const char* s) {
    for (size_t i = 0; s[i];) {
      auto c = static_cast<unsigned char>(s[i]);
      // A lead byte that ends the string counts as one byte, so the index cannot step over the
      // terminator.
      size_t len = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && s[i + 1] ? 2 : 1;
      // Stopping at size - 1 keeps the buffer's last zero as terminator: 30 bytes hold at most 29
      // of text.
      if (used + len >= size) return;
      std::memcpy(buf + used, s + i, len);
      used += len;
      i += len;
    }
  }
  void Number(long long v) {
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%lld", v);
    Add(digits);
  }
};

}  // namespace

void DescribeBinding(const InputBinding& binding, char** text) {
  constexpr size_t kSize = 30;
  char* buf = static_cast<char*>(std::calloc(kSize, 1));
  *text = buf;
  if (!buf) return;
  TextOut out{buf, kSize};
  int32_t dev = binding.device;
  if (dev == kInputDeviceKeyboard) {
    int32_t key = binding.control;
    const char* name = key >= 0 && key < 256 ? g_UiMessages[key] : nullptr;
    if (name && *name) {
      out.Add(name);
    } else {
      out.Add("キー　");
      out.Number(key);
    }
  } else if (dev == kInputDeviceNone) {
    out.Add("なし");
  } else if (dev >= 0 && dev <= 7) {
    out.Add("Ｊ");
    out.Number(dev + 1LL);
    out.Add("　");
    if (binding.axis) {
      out.Add("軸");
      // Shown from one; the sum is 64-bit, so the largest control number does not overflow.
      out.Number(binding.control + 1LL);
      if (binding.direction == 0) out.Add("＋");
      if (binding.direction == 1) out.Add("－");
      if (binding.direction == 2) out.Add("　－＋");
    } else {
      out.Add("Ｂ");
      out.Number(binding.control + 1LL);
    }
  }
}
