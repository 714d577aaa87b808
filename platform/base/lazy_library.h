// The heavy system libraries (SDL2 with its sound and display servers' clients, FFmpeg,
// libcurl, Xlib) are opened when a program first calls one of their functions, not when it
// starts: a program, or a test, that never opens a window, plays a movie or goes online maps
// none of them. A header per library (sdl_api.h, ffmpeg_api.h, curl_api.h, x11_api.h)
// includes the library's own header and then names each function the platform calls as
// VL3_LAZY(library, function), so the sources keep calling them as the library spells them.
#pragma once

namespace platform::lazy {

// A library: the runtime files it is made of (by their sonames, null-terminated), each opened
// and searched in turn for a function.
struct Library {
  const char* const* files;
};

// The function `name` of `library`, opened on first use. A library or function that cannot
// be had ends the program with status 127 and says which, as the dynamic loader would have
// at start-up.
void* Symbol(const Library& library, const char* name);

// Whether `library` opens here (without ending the program when it does not).
bool Available(const Library& library);

}  // namespace platform::lazy

// Each call site looks its function up once; the type is the library header's own
// declaration, which decltype names without referring to the symbol.
#define VL3_LAZY(library, name)                                                            \
  ([]() -> decltype(&::name) {                                                             \
    static const auto function =                                                           \
        reinterpret_cast<decltype(&::name)>(::platform::lazy::Symbol(library, #name));     \
    return function;                                                                       \
  }())
