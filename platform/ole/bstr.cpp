#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ole/ole.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

std::uint32_t* Header(BSTR s) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - kPrefix);
}

// Room for the text plus a NUL code unit even when the byte count is odd. The text itself is
// left as it comes: callers copy into it or, given no source, fill it themselves (as with the
// original allocator), and zeroing a large reply first would only cost time.
BSTR Allocate(UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + 3));
  if (!block) return nullptr;
  std::uint32_t len = bytes;
  std::memcpy(block, &len, sizeof len);
  std::memset(block + kPrefix + bytes, 0, 3);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

}  // namespace

BSTR SysAllocStringByteLen(LPCSTR s, UINT bytes) {
  BSTR out = Allocate(bytes);
  if (out && s && bytes) std::memcpy(out, s, bytes);
  return out;
}

BSTR SysAllocStringLen(const OLECHAR* s, UINT chars) {
  if (chars > kMaxBytes / 2) return nullptr;
  BSTR out = Allocate(chars * 2);
  if (out && s && chars) std::memcpy(out, s, chars * sizeof(OLECHAR));
  return out;
}

BSTR SysAllocString(const OLECHAR* s) {
  if (!s) return nullptr;
  std::size_t n = 0;
  while (s[n]) ++n;
  if (n > kMaxBytes / 2) return nullptr;
  return SysAllocStringLen(s, static_cast<UINT>(n));
}

void SysFreeString(BSTR s) {
  if (s) std::free(Header(s));
}

UINT SysStringByteLen(BSTR s) { return s ? *Header(s) : 0; }
UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / 2; }
