// Shared between the message queues and the waits; not for game code.
#pragma once
#include "platform/base/types.h"

namespace platform {
bool QueueHasMessagesLocked(DWORD threadId);  // the wait lock is held
void DropThreadQueue(DWORD threadId);
bool HasEventPump();  // for the calling thread
void RunEventPump();
}  // namespace platform
