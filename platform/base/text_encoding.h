// Conversions between the game's Shift-JIS (code page 932), UTF-8 and UTF-16.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// Invalid input bytes become U+FFFD / '?' rather than failing.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);
std::u16string SjisToUtf16(std::string_view sjis);
std::string Utf16ToSjis(std::u16string_view utf16);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform

#include "platform/base/types.h"

// The Win32 conversion calls; the "ANSI" code page (CP_ACP, CP_THREAD_ACP) is 932.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_SJIS = 932;
inline constexpr UINT CP_UTF8 = 65001;
// srcLen -1 means NUL-terminated (the NUL is converted and counted); dstLen 0 asks for the size.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault);
