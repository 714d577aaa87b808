// SDL keeps a block of data for every thread that calls it (its error text, the current GL
// window and context), and frees it only for the threads it starts itself. A thread of ours
// that calls SDL marks itself here, and its block goes when the thread ends.
#pragma once

namespace platform {

// Call before the thread's first thread_local object whose destructor still calls SDL: the
// block is freed after those destructors. The process's first thread keeps its block.
void FreeSdlThreadDataAtThreadEnd();

}  // namespace platform
