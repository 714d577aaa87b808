/*
 * Builds chains of tagged packets in two game-space buffers and hands a finished chain to the
 * executor. InitPacketBuffers must bind the buffers before anything is appended; a frame then
 * resets its list, appends ref packets or opens an inline packet and fills it through reserve and
 * pad calls, and terminates before rendering. A list has at most one inline packet open, and
 * starting another packet or terminating closes it, which is when its length enters its tag.
 */
#include "core/draw/packet_lists.h"

#include <cstdio>
#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/debug_log.h"
#include "core/draw/packet_execution.h"
#include "core/game_address_space.h"

PacketList g_PacketLists[2];

namespace {

// Packet buffers and the 32-bit address fields that name them must survive this mask.
constexpr std::uint32_t kBufferMask = 0x0FFFFFFF;
constexpr std::uint32_t kRefAddressMask = 0x9FFFFFFF;
// Always kept free at the end of a buffer for the terminating end tag.
constexpr std::uint32_t kEndTagRoom = 16;
// Inline packets stay below 64 KiB (16-bit count), so no reservation needs more scratch.
constexpr std::uint32_t kDiscardWords = 65536 / 4;

std::uint32_t g_BufferAddresses[2];
alignas(16) std::uint32_t g_Discard[kDiscardWords];

std::uint8_t* At(std::uint32_t address, std::uint32_t bytes) {
  return static_cast<std::uint8_t*>(GameAddressToPointer(address, bytes));
}

void Put32(std::uint32_t address, std::uint32_t value) {
  if (std::uint8_t* p = At(address, 4)) WriteLe32(p, value);
}

std::uint32_t Get32(std::uint32_t address) {
  const std::uint8_t* p = At(address, 4);
  return p ? ReadLe32(p) : 0;
}

// The sum is 64-bit, so a large request cannot wrap past the check. An unbound list (start 0) or
// one smaller than the end-tag room takes nothing; a full-size buffer takes 460784 bytes, or 28799
// ref packets.
bool Fits(const PacketList* head, std::uint64_t bytes) {
  if (head->start == 0 || head->end < head->start + kEndTagRoom) return false;
  return head->cursor + bytes <= head->end - kEndTagRoom;
}

void NoteOverflow(PacketList* head) {
  if (head->overflowed) return;
  head->overflowed = 1;
  DebugLog("display packets: list of %u bytes is full; packets dropped this frame\n",
           head->end - head->start);
}

// The open inline packet cannot be completed: the cursor goes back to its tag, and the rest
// of it is discarded until it is closed.
void DropOpenPacket(PacketList* head) {
  if (head->open) {
    head->cursor = head->open;
    head->open = 0;
    head->dropping = 1;
  }
  NoteOverflow(head);
}

void BeginTagPacket(PacketList* head, std::uint32_t count, std::uint32_t id) {
  CloseOpenPacket(head);
  if (!Fits(head, 8)) {
    // Set although no tag was written, so that the payload calls that follow go to scratch until
    // the packet is closed.
    head->dropping = 1;
    NoteOverflow(head);
    return;
  }
  head->open = head->cursor;
  Put32(head->cursor, count | id << 28);
  Put32(head->cursor + 4, 0);
  head->cursor += 8;
}

}  // namespace

bool InitPacketBuffers() {
  for (int i = 0; i < 2; ++i) {
    // A non-zero address is kept from an earlier call, so calling again only empties the lists.
    if (g_BufferAddresses[i] == 0) {
      void* buffer = AllocGameSpace(kPacketBufferBytes, 16);
      if (!buffer) {
        std::fprintf(stderr, "display packets: no room for the packet buffers\n");
        return false;
      }
      const std::uint32_t address = GameAddress(buffer);
      if ((address & kBufferMask) != address) {
        std::fprintf(stderr, "display packets: packet buffer above the 28-bit address range\n");
        return false;
      }
      g_BufferAddresses[i] = address;
    }
    InitPacketList(&g_PacketLists[i], g_BufferAddresses[i] & kBufferMask);
  }
  return true;
}

void ClearPacketBuffers() {
  for (std::uint32_t address : g_BufferAddresses) {
    if (std::uint8_t* p = At(address, kPacketBufferBytes)) std::memset(p, 0, kPacketBufferBytes);
  }
}

PacketList* CurrentPacketList() { return &g_PacketLists[CurrentAppView().frameParity & 1]; }

void InitPacketList(PacketList* head, std::uint32_t buffer, std::uint32_t bytes) {
  head->start = head->cursor = buffer;
  head->end = buffer + bytes;
  head->open = 0;
  head->dropping = 0;
  head->overflowed = 0;
}

void ResetPacketList(PacketList* head) {
  head->cursor = head->start;
  head->open = 0;
  head->dropping = 0;
  head->overflowed = 0;
}

void ResetPacketBuffer() {
  PacketList* head = CurrentPacketList();
  ResetPacketList(head);
  // RenderPacketBuffer looks at the first tag's count; zeroing it keeps the previous chain from
  // running if nothing is appended.
  if (std::uint8_t* p = At(head->start, 16)) std::memset(p, 0, 16);
}

void TerminatePacketList() { TerminatePacketList(CurrentPacketList()); }

void TerminatePacketList(PacketList* head) {
  CloseOpenPacket(head);
  // Tests against the true end rather than through Fits, because this tag is what the spare 16
  // bytes are kept for.
  if (head->start == 0 || head->cursor + 8 > head->end) return;
  Put32(head->cursor, kTagEnd << 28);
  Put32(head->cursor + 4, 0);
  head->cursor += 8;
}

void RenderPacketBuffer(std::uint32_t index) {
  const PacketList& head = g_PacketLists[index & 1];
  if (g_Device) g_Device->BeginScene();
  // The low 16 bits are the first packet's count. An empty list begins with the end tag
  // 0x70000000, whose count is zero, so no chain is run, though the scene still begins and ends.
  if (Get32(head.start) & 0xFFFF) ExecutePacketChain(GetGsPathContext(1), head.start & kBufferMask);
  if (g_Device) g_Device->EndScene();
}

void AppendRefPacket(PacketList* head, std::uint32_t address, std::uint32_t count,
                     std::uint32_t word2, std::uint32_t word3, std::uint32_t flags) {
  CloseOpenPacket(head);
  if (!Fits(head, 16)) {
    NoteOverflow(head);
    return;
  }
  Put32(head->cursor, count | flags | kTagRef << 28);
  Put32(head->cursor + 4, address & kRefAddressMask);
  Put32(head->cursor + 8, word2);
  Put32(head->cursor + 12, word3);
  head->cursor += 16;
}

void AppendRefPacket(PacketList* head, const void* block, std::uint32_t count) {
  AppendRefPacket(head, GameAddress(block), count);
}

void BeginCntTagPacket(PacketList* head, std::uint32_t count) {
  BeginTagPacket(head, count, kTagCnt);
}

void BeginEndTagPacket(PacketList* head, std::uint32_t count) {
  BeginTagPacket(head, count, kTagEnd);
}

std::uint32_t CloseOpenPacket(PacketList* head) {
  // Adds the packet's byte length less one to the count given at the start: a tag opened with 0
  // that spans 144 bytes ends up with 143.
  if (head->open) Put32(head->open, Get32(head->open) + (head->cursor - head->open) - 1);
  head->open = 0;
  head->dropping = 0;
  return head->cursor;
}

std::uint32_t* ReservePacketWords(PacketList* head, std::uint32_t n) {
  if (n > kDiscardWords) {
    DropOpenPacket(head);
    return nullptr;
  }
  // Later pieces of a dropped packet must not land in the buffer even if they would fit, or they
  // would stand there without their tag.
  if (head->dropping) return g_Discard;
  if (!Fits(head, std::uint64_t{n} * 4)) {
    DropOpenPacket(head);
    return g_Discard;
  }
  auto* words = reinterpret_cast<std::uint32_t*>(At(head->cursor, n * 4));
  head->cursor += n * 4;
  return words;
}

void PadPacketList(PacketList* head, std::uint32_t n, std::uint32_t k) {
  if (head->dropping || n > 29) return;
  const std::uint32_t m = (1u << (n + 2)) - 1;
  // With n = 2 and k = 1, a cursor 8 bytes past a 16-byte boundary first gives boundary + 4, which
  // lies behind it, so the target moves on to boundary + 20 and 12 zero bytes are written.
  std::uint64_t target = (head->cursor & ~m) + std::uint64_t{k} * 4;
  if (target < head->cursor) target += m + 1;
  if (target == head->cursor) return;
  if (!Fits(head, target - head->cursor)) {
    DropOpenPacket(head);
    return;
  }
  const auto bytes = static_cast<std::uint32_t>(target - head->cursor);
  if (std::uint8_t* p = At(head->cursor, bytes)) std::memset(p, 0, bytes);
  head->cursor = static_cast<std::uint32_t>(target);
}
