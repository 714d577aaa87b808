/*
 * Loads a library's files when it is first asked for and finds its functions by name. Symbol and
 * Available both go through Open, which keeps each outcome, good or bad, in one table under a
 * lock. Available reports a failed load as false, while Symbol prints the reason and ends the
 * process.
 */
#include "platform/base/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::lazy {
namespace {

struct Opened {
  std::vector<void*> handles;
  std::string error;
};

std::mutex& Lock() {
  static auto* lock = new std::mutex;  // never destroyed: threads may still call while exiting
  return *lock;
}

// Each library is opened once and never closed: its functions stay callable until the end.
const Opened& Open(const Library& library) {
  static auto* opened = new std::unordered_map<const char* const*, Opened>;
  std::lock_guard hold(Lock());
  // Keyed by the address of the file list, not its names. A failed load keeps its entry too, so it
  // is not tried again.
  auto [it, fresh] = opened->try_emplace(library.files);
  if (fresh) {
    for (const char* const* file = library.files; *file; ++file) {
      if (void* handle = dlopen(*file, RTLD_LAZY | RTLD_LOCAL)) {
        it->second.handles.push_back(handle);
      } else {
        // One missing part leaves the library unusable.
        it->second.handles.clear();
        const char* error = dlerror();
        it->second.error = error ? error : *file;
        break;
      }
    }
  }
  return it->second;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vl3: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(127);
}

}  // namespace

void* Symbol(const Library& library, const char* name) {
  const Opened& opened = Open(library);
  if (opened.handles.empty())
    Fail(std::string("a library this program needs could not be loaded: ") + opened.error);
  // The files are searched in their listed order, and the first that has the name wins.
  for (void* handle : opened.handles)
    if (void* symbol = dlsym(handle, name)) return symbol;
  Fail(std::string("the function ") + name + " is missing from " + library.files[0] +
       " and the libraries beside it");
}

bool Available(const Library& library) { return !Open(library).handles.empty(); }

}  // namespace platform::lazy
