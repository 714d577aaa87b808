/*
 * A per-thread flag whose destructor, run as the thread ends, has SDL free the block of a thread
 * that marked itself.
 */
#include "platform/base/sdl_thread_data.h"

#include <unistd.h>

#include "platform/base/sdl_api.h"

namespace platform {
namespace {

struct SdlThreadData {
  bool used = false;
  ~SdlThreadData() {
    // On Linux the thread and process ids are equal in the process's first thread alone.
    if (used && gettid() != getpid()) SDL_TLSCleanup();
  }
};
thread_local SdlThreadData t_sdl;

}  // namespace

void FreeSdlThreadDataAtThreadEnd() { t_sdl.used = true; }

}  // namespace platform
