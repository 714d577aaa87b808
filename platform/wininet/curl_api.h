// libcurl, with the TLS, name and authentication libraries it brings, opened when the first
// internet session starts (lazy_library.h). Include this in place of <curl/curl.h>.
// A function the platform starts calling goes on the list below: until it does, the platform
// library does not link (it resolves every symbol at link time).
#pragma once

#include <curl/curl.h>

#include "platform/base/lazy_library.h"

namespace platform::lazy {
inline constexpr const char* kCurlFiles[] = {"libcurl.so.4", nullptr};
inline constexpr Library kCurl{kCurlFiles};
}  // namespace platform::lazy

#define curl_easy_cleanup VL3_LAZY(::platform::lazy::kCurl, curl_easy_cleanup)
#undef curl_easy_getinfo  // curl's own pass-through macro
#define curl_easy_getinfo VL3_LAZY(::platform::lazy::kCurl, curl_easy_getinfo)
#define curl_easy_init VL3_LAZY(::platform::lazy::kCurl, curl_easy_init)
#define curl_easy_pause VL3_LAZY(::platform::lazy::kCurl, curl_easy_pause)
#undef curl_easy_setopt  // curl's own pass-through macro
#define curl_easy_setopt VL3_LAZY(::platform::lazy::kCurl, curl_easy_setopt)
#define curl_global_init VL3_LAZY(::platform::lazy::kCurl, curl_global_init)
#define curl_multi_add_handle VL3_LAZY(::platform::lazy::kCurl, curl_multi_add_handle)
#define curl_multi_cleanup VL3_LAZY(::platform::lazy::kCurl, curl_multi_cleanup)
#define curl_multi_info_read VL3_LAZY(::platform::lazy::kCurl, curl_multi_info_read)
#define curl_multi_init VL3_LAZY(::platform::lazy::kCurl, curl_multi_init)
#define curl_multi_perform VL3_LAZY(::platform::lazy::kCurl, curl_multi_perform)
#define curl_multi_poll VL3_LAZY(::platform::lazy::kCurl, curl_multi_poll)
#define curl_multi_remove_handle VL3_LAZY(::platform::lazy::kCurl, curl_multi_remove_handle)
#define curl_slist_append VL3_LAZY(::platform::lazy::kCurl, curl_slist_append)
#define curl_slist_free_all VL3_LAZY(::platform::lazy::kCurl, curl_slist_free_all)
