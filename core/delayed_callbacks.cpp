#include "core/delayed_callbacks.h"

#include <array>
#include <cstdint>

#include "core/bitmap_pools.h"

namespace {

struct DelayedCallbackNode {
  std::int32_t delta;
  DelayedCallbackFn function;
  std::uint32_t user;
  std::uint32_t a;
  std::uint32_t b;
  DelayedCallbackNode* previous;
  DelayedCallbackNode* next;
  std::uint32_t generation;  // bumped on every fill; part of the handle
  bool linked;
};

struct DelayedRequest {
  std::int32_t delay;
  DelayedCallbackFn function;
  std::uint32_t user, a, b;
  DelayedCallbackHandle handle;
};

constexpr std::uint32_t kWords = kDelayedCallbackSlots / 32;
constexpr std::uint32_t kGenerationLimit = 1u << 22;  // generation × 1024 + slot fits 32 bits

std::array<DelayedCallbackNode, kDelayedCallbackSlots> g_Nodes{};
std::array<std::uint32_t, kWords> g_Allocated{};  // never set: the pool is a ring
std::array<std::uint32_t, kWords> g_Pending{};
DelayedCallbackNode* g_Head = nullptr;
DelayedCallbackNode* g_Tail = nullptr;
std::int32_t g_Total = 0;
std::uint32_t g_TickCount = 0;

void FillDelayedSlot(std::uint32_t slot, std::uint32_t, void* out, std::uint32_t);
void EvictDelayedSlot(std::uint32_t slot, std::uint32_t, void*, std::uint32_t);

PoolDescriptor g_Pool{g_Allocated.data(),
                      g_Pending.data(),
                      EvictDelayedSlot,
                      kDelayedCallbackSlots,
                      kWords,
                      FillDelayedSlot,
                      0};

std::uint32_t SlotOf(const DelayedCallbackNode* node) {
  return static_cast<std::uint32_t>(node - g_Nodes.data());
}

DelayedCallbackHandle HandleOf(const DelayedCallbackNode* node) {
  return node->generation * kDelayedCallbackSlots + SlotOf(node);
}

DelayedCallbackNode* PendingNode(DelayedCallbackHandle handle) {
  if (handle == 0) return nullptr;
  DelayedCallbackNode* node = &g_Nodes[handle % kDelayedCallbackSlots];
  if (!node->linked || node->generation != handle / kDelayedCallbackSlots) return nullptr;
  return node;
}

void InsertDelayedNode(DelayedCallbackNode* node, std::int32_t d) {
  node->linked = true;
  if (!g_Head) {
    node->previous = node->next = nullptr;
    node->delta = d;
    g_Head = g_Tail = node;
    g_Total = d;
    return;
  }
  // Walk back from the tail: requests with the longest delay insert at once, and a new
  // node goes after those due at the same tick.
  std::int32_t t = g_Total;
  DelayedCallbackNode* after = g_Tail;
  while (after && d < t) {
    t -= after->delta;
    after = after->previous;
  }
  node->delta = d - t;
  node->previous = after;
  node->next = after ? after->next : g_Head;
  if (after) {
    after->next = node;
  } else {
    g_Head = node;
  }
  if (node->next) {
    node->next->previous = node;
    node->next->delta -= node->delta;
  } else {
    g_Tail = node;
    g_Total = d;
  }
}

// Takes a pending node out: its delay goes to its successor so that later nodes keep their
// times, and its slot is freed.
void RemoveDelayedNode(DelayedCallbackNode* node) {
  if (node->next) {
    node->next->delta += node->delta;
    node->next->previous = node->previous;
  } else {
    g_Total -= node->delta;
    g_Tail = node->previous;
  }
  if (node->previous) {
    node->previous->next = node->next;
  } else {
    g_Head = node->next;
  }
  node->delta = 0;
  node->previous = node->next = nullptr;
  node->linked = false;
  FreePoolSlotByIndex(g_Allocated.data(), g_Pending.data(), SlotOf(node));
}

void FillDelayedSlot(std::uint32_t slot, std::uint32_t, void* out, std::uint32_t) {
  auto* request = static_cast<DelayedRequest*>(out);
  DelayedCallbackNode* node = &g_Nodes[slot];
  node->function = request->function;
  node->user = request->user;
  node->a = request->a;
  node->b = request->b;
  node->generation = node->generation + 1 < kGenerationLimit ? node->generation + 1 : 1;
  InsertDelayedNode(node, request->delay);
  request->handle = HandleOf(node);
}

// Only the dropped request goes; the others keep their times.
void EvictDelayedSlot(std::uint32_t slot, std::uint32_t, void*, std::uint32_t) {
  DelayedCallbackNode* node = &g_Nodes[slot];
  if (node->linked) RemoveDelayedNode(node);
}

// The ring reuses the slot at its cursor even while other slots are free; moving the
// cursor to the next free slot keeps pending requests until all 1024 slots are pending.
void MoveCursorToFreeSlot() {
  const std::uint32_t start = g_Pool.cursor % kDelayedCallbackSlots;
  for (std::uint32_t i = 0; i < kDelayedCallbackSlots; ++i) {
    const std::uint32_t slot = (start + i) % kDelayedCallbackSlots;
    if (g_Pending[slot / 32] == ~0u) {
      i += 31 - slot % 32;  // whole word pending
      continue;
    }
    if (!(g_Pending[slot / 32] & (1u << (slot % 32)))) {
      g_Pool.cursor = slot;
      return;
    }
  }
}

DelayedCallbackHandle Queue(std::int32_t delay, DelayedCallbackFn function, std::uint32_t user,
                            std::uint32_t a, std::uint32_t b) {
  if (!function) return 0;
  DelayedRequest request{delay, function, user, a, b, 0};
  MoveCursorToFreeSlot();
  if (!AllocPoolSlots(&g_Pool, &request, 0, 1, kPoolMarkEvictable, 0)) return 0;
  return request.handle;
}

}  // namespace

DelayedCallbackHandle QueueDelayedCallback(std::int32_t delay, DelayedCallbackFn function,
                                           std::uint32_t user) {
  return Queue(delay, function, user, 0, 0);
}

DelayedCallbackHandle QueueDelayedCallbackArg(std::int32_t delay, DelayedCallbackFn function,
                                              std::uint32_t user, std::uint32_t a) {
  return Queue(delay, function, user, a, 0);
}

DelayedCallbackHandle QueueDelayedCallbackArgs(std::int32_t delay, DelayedCallbackFn function,
                                               std::uint32_t user, std::uint32_t a,
                                               std::uint32_t b) {
  return Queue(delay, function, user, a, b);
}

void CancelDelayedCallback(DelayedCallbackHandle handle) {
  if (DelayedCallbackNode* node = PendingNode(handle)) RemoveDelayedNode(node);
}

void CancelDelayedCallbacksFor(std::uint32_t user) {
  DelayedCallbackNode* node = g_Head;
  while (node) {
    DelayedCallbackNode* next = node->next;
    if (node->user == user) RemoveDelayedNode(node);
    node = next;
  }
}

void RunDelayedCallbacks() {
  if (g_Head) {
    g_Head->delta -= 1;
    g_Total -= 1;
    // The node at hand is always the head: each one is removed once it has run, and a
    // callback may cancel, queue or drop any node, itself included.
    while (g_Head && g_Head->delta <= 0) {
      DelayedCallbackNode* node = g_Head;
      const std::uint32_t generation = node->generation;
      node->function(node->user, node->a, node->b);
      if (node->linked && node->generation == generation) RemoveDelayedNode(node);
    }
  }
  ++g_TickCount;
}

void ResetDelayedCallbacks() {
  ResetSlotPool(&g_Pool);
  for (DelayedCallbackNode& node : g_Nodes) {
    node.linked = false;
    node.previous = node.next = nullptr;
    node.delta = 0;
  }
  g_Head = g_Tail = nullptr;
  g_Total = 0;
  g_TickCount = 0;
}

std::uint32_t GetDelayedTickCount() { return g_TickCount; }

std::int32_t GetDelayedCallbackDelta(DelayedCallbackHandle handle) {
  const DelayedCallbackNode* node = PendingNode(handle);
  return node ? node->delta : 0;
}

bool IsDelayedCallbackPending(DelayedCallbackHandle handle) {
  return PendingNode(handle) != nullptr;
}

std::int32_t GetDelayedCallbacksTotal() { return g_Total; }

namespace {
// The pools' timed releases are delayed callbacks.
[[maybe_unused]] const bool g_poolReleaseQueueSet =
    (SetPoolReleaseQueue(QueueDelayedCallbackArgs), true);
}  // namespace
