// Stand-ins for what the display-packet code needs of the application object, the device and
// the packet executor until those land. Replaced, not grown, when they do.
#pragma once
#include <cstdint>

// Application object: frame parity, 2D scale from the 640×448 design screen, view layout.
std::uint32_t GetFrameParity();
float Get2DScaleX();
float Get2DScaleY();
std::int32_t GetLayoutWidth();
std::int32_t GetViewHeight();
// Device scissor rectangle {left, top, right + 1, bottom + 1}.
void SetScissorRectInclusive(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom);

// Device scene brackets and the packet executor.
void PacketDeviceBeginScene();
void PacketDeviceEndScene();
void ExecutePacketChain(std::uint32_t* context, std::uint32_t firstTag);

// What tests set and read of the stand-ins.
struct PacketAppStandIn {
  std::uint32_t frameParity = 0;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  std::int32_t layoutWidth = 640;
  std::int32_t viewHeight = 448;
  std::int32_t scissor[4] = {};  // left, top, right, bottom as the device gets them
  std::uint32_t scenesBegun = 0;
  std::uint32_t scenesEnded = 0;
  std::uint32_t chainsExecuted = 0;
  std::uint32_t lastChain = 0;
};
extern PacketAppStandIn g_PacketAppStandIn;
