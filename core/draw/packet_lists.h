// Display-packet lists: two buffers, one per frame parity, into which all 2D drawing appends
// console-style chain packets (16-byte DMA tags that carry their payload inline or point at
// a block elsewhere) for the end of the frame to execute. Buffers and every block a packet
// points at live in the game address space; tag address words hold 32-bit game addresses.
//
// A packet that would pass the end of its buffer is dropped whole (the room for the final
// end tag is always kept), with one line on stderr per list and frame.
#pragma once
#include <cstdint>

inline constexpr std::uint32_t kPacketBufferBytes = 460800;

// DMA tag ids (bits 28-30 of a tag's word 0).
inline constexpr std::uint32_t kTagRefe = 0, kTagCnt = 1, kTagNext = 2, kTagRef = 3, kTagRefs = 4,
                               kTagCall = 5, kTagRet = 6, kTagEnd = 7;

struct PacketList {
  std::uint32_t cursor;     // game address of the next byte to write
  std::uint32_t start;      // game address of the first tag
  std::uint32_t open;       // game address of the open inline packet's tag, or 0
  std::uint32_t end;        // game address one past the buffer
  std::uint8_t dropping;    // the open inline packet did not fit and is being dropped
  std::uint8_t overflowed;  // a packet was dropped since the last reset (reported)
};

extern PacketList g_PacketLists[2];

// Start-up: takes both buffers from the game address space (zero-filled) and binds them.
// False when the space cannot supply them.
bool InitPacketBuffers();
void ClearPacketBuffers();
// The list of the current frame parity.
PacketList* CurrentPacketList();

void InitPacketList(PacketList* head, std::uint32_t buffer,
                    std::uint32_t bytes = kPacketBufferBytes);
void ResetPacketList(PacketList* head);
void ResetPacketBuffer();
void TerminatePacketList();
void TerminatePacketList(PacketList* head);
void RenderPacketBuffer(std::uint32_t index);

void AppendRefPacket(PacketList* head, std::uint32_t address, std::uint32_t count,
                     std::uint32_t word2 = 0, std::uint32_t word3 = 0, std::uint32_t flags = 0);
// The same for a block given by pointer (it must lie in the game address space).
void AppendRefPacket(PacketList* head, const void* block, std::uint32_t count);

void BeginCntTagPacket(PacketList* head, std::uint32_t count);
void BeginEndTagPacket(PacketList* head, std::uint32_t count);
std::uint32_t CloseOpenPacket(PacketList* head);
// Returns where to write n words; when they do not fit, scratch memory whose contents are
// dropped (null for a request beyond any inline packet's size).
std::uint32_t* ReservePacketWords(PacketList* head, std::uint32_t n);
void PadPacketList(PacketList* head, std::uint32_t n, std::uint32_t k);
