/*
 * Answers the packet code's calls from one global record: tests set the parity, scale and layout
 * it returns, then read back the scissor rectangle and the call counters.
 */
#include "core/packet_app_pending.h"

PacketAppStandIn g_PacketAppStandIn;

std::uint32_t GetFrameParity() { return g_PacketAppStandIn.frameParity; }
float Get2DScaleX() { return g_PacketAppStandIn.scaleX; }
float Get2DScaleY() { return g_PacketAppStandIn.scaleY; }
std::int32_t GetLayoutWidth() { return g_PacketAppStandIn.layoutWidth; }
std::int32_t GetViewHeight() { return g_PacketAppStandIn.viewHeight; }

void SetScissorRectInclusive(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom) {
  std::int32_t* r = g_PacketAppStandIn.scissor;
  r[0] = left;
  // The far edges become exclusive: a right edge of 639 is stored as 640.
  r[1] = top;
  r[2] = right + 1;
  r[3] = bottom + 1;
}

void PacketDeviceBeginScene() { ++g_PacketAppStandIn.scenesBegun; }
void PacketDeviceEndScene() { ++g_PacketAppStandIn.scenesEnded; }

void ExecutePacketChain(std::uint32_t*, std::uint32_t firstTag) {
  ++g_PacketAppStandIn.chainsExecuted;
  g_PacketAppStandIn.lastChain = firstTag;
}
