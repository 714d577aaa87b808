// Calls that must not run inside the pass that asks for them (the stage draw pass's ambient
// hooks): the battle tick runs them all at one fixed point, once each, in the order added.
#pragma once
#include <cstdint>

using DeferredWord = std::uintptr_t;
using DeferredCallback = void (*)(DeferredWord a, DeferredWord b, DeferredWord c, DeferredWord d);

inline constexpr int kDeferredNodes = 256;

struct DeferredNode {
  DeferredCallback callback;
  DeferredWord args[4];
  DeferredNode* prev;
  DeferredNode* next;
};

// The node holding the call, or null when all 256 nodes are taken (the call is dropped).
DeferredNode* AddDeferredCallback(DeferredCallback callback, DeferredWord a, DeferredWord b,
                                  DeferredWord c, DeferredWord d);
// Runs every call, including those added while it runs, then frees every node.
void RunDeferredCallbacks();
// Empties the list and frees every node (the stage load).
void ResetDeferredCallbacks();
// The first call waiting (null when none); the rest follow through next.
const DeferredNode* GetFirstDeferredCallback();
