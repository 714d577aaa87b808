/*
 * Keeps a first-in, first-out list of calls in a fixed array of nodes, whose slots a bitmap pool
 * hands out. Adding links a node at the tail; running walks from the head and then clears the
 * nodes, the pool's bitmaps and the list ends together.
 */
#include "battle/state/deferred_callbacks.h"

#include <cstring>

#include "core/bitmap_pools.h"

namespace {

DeferredNode g_nodes[kDeferredNodes];
std::uint32_t g_inUse[kDeferredNodes / 32];
std::uint32_t g_evictable[kDeferredNodes / 32];
DeferredNode* g_head;
DeferredNode* g_tail;

void InitNode(std::uint32_t slot, std::uint32_t, void* out, std::uint32_t) {
  g_nodes[slot].callback = nullptr;
  *static_cast<DeferredNode**>(out) = &g_nodes[slot];
}

// A node without a neighbour on one side is at that end of the list, so the head or tail moves in
// place of the neighbour's link.
void UnlinkNode(std::uint32_t slot, std::uint32_t, void*, std::uint32_t) {
  DeferredNode* n = &g_nodes[slot];
  (n->prev ? n->prev->next : g_head) = n->next;
  (n->next ? n->next->prev : g_tail) = n->prev;
  n->prev = n->next = nullptr;
}

PoolDescriptor g_pool = {
    g_inUse, g_evictable, UnlinkNode, kDeferredNodes, kDeferredNodes / 32, InitNode, 0};

}  // namespace

DeferredNode* AddDeferredCallback(DeferredCallback callback, DeferredWord a, DeferredWord b,
                                  DeferredWord c, DeferredWord d) {
  DeferredNode* node = nullptr;
  if (!AllocPoolSlots(&g_pool, &node, 0, 1, 0, 0) || !node) return nullptr;
  node->callback = callback;
  node->args[0] = a;
  node->args[1] = b;
  node->args[2] = c;
  node->args[3] = d;
  node->prev = g_tail;
  node->next = nullptr;
  (g_tail ? g_tail->next : g_head) = node;
  g_tail = node;
  return node;
}

void RunDeferredCallbacks() {
  // The next link is read after the call, so calls added by a callback run in this pass.
  for (DeferredNode* n = g_head; n; n = n->next)
    if (n->callback) n->callback(n->args[0], n->args[1], n->args[2], n->args[3]);
  // Slots are freed only here, after the walk, so calls added during a run share the 256 nodes
  // with those already run.
  ResetDeferredCallbacks();
}

void ResetDeferredCallbacks() {
  std::memset(g_nodes, 0, sizeof g_nodes);
  std::memset(g_inUse, 0, sizeof g_inUse);
  std::memset(g_evictable, 0, sizeof g_evictable);
  g_pool.cursor = 0;
  g_head = g_tail = nullptr;
}

const DeferredNode* GetFirstDeferredCallback() { return g_head; }
