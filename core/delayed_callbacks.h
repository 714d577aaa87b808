// One shared list of callbacks that run a number of 60 Hz battle ticks from now. The list is
// a delta list (each node's delay counts from the node before it), so a tick only touches
// its head. Nodes are slots of a 1024-slot evictable pool: with every slot pending, a new
// request drops the oldest slot's callback.
#pragma once
#include <cstdint>

// Called as function(user), function(user, a) or function(user, a, b); missing
// arguments arrive as 0.
using DelayedCallbackFn = void (*)(std::uint32_t user, std::uint32_t a, std::uint32_t b);

// Names one queued request; 0 is none. A handle of a request that has run, was cancelled or
// was dropped no longer names anything, even once its slot holds a newer request.
using DelayedCallbackHandle = std::uint32_t;

inline constexpr std::uint32_t kDelayedCallbackSlots = 1024;

DelayedCallbackHandle QueueDelayedCallback(std::int32_t delay, DelayedCallbackFn function,
                                           std::uint32_t user);
DelayedCallbackHandle QueueDelayedCallbackArg(std::int32_t delay, DelayedCallbackFn function,
                                              std::uint32_t user, std::uint32_t a);
DelayedCallbackHandle QueueDelayedCallbackArgs(std::int32_t delay, DelayedCallbackFn function,
                                               std::uint32_t user, std::uint32_t a,
                                               std::uint32_t b);

void CancelDelayedCallback(DelayedCallbackHandle node);
void CancelDelayedCallbacksFor(std::uint32_t user);

// Once per battle tick.
void RunDelayedCallbacks();
// At stage load.
void ResetDelayedCallbacks();
std::uint32_t GetDelayedTickCount();

// Inspection: a pending request's delay relative to the one before it (the head: ticks
// from now), and whether it is still pending.
std::int32_t GetDelayedCallbackDelta(DelayedCallbackHandle node);
bool IsDelayedCallbackPending(DelayedCallbackHandle node);
// Sum of all pending delays: ticks from now until the last pending callback.
std::int32_t GetDelayedCallbacksTotal();
