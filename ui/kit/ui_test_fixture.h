// The UI kit's tests: the packet buffers, the message and popup windows and the help bar made,
// stand-in calls recorded, and readers of what a frame appended and of the primitives in it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/draw/gs_textures.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "ui/kit/help_bar.h"
#include "ui/kit/message_window.h"

namespace ui_testing {

struct RefPacket {
  const std::uint8_t* block;
  std::uint32_t quadwords;
};

// The ref packets of the current list, in order.
inline std::vector<RefPacket> AppendedPackets() {
  std::vector<RefPacket> out;
  const PacketList* list = CurrentPacketList();
  for (std::uint32_t at = list->start; at + 16 <= list->cursor; at += 16) {
    const auto* tag = static_cast<const std::uint8_t*>(GameAddressToPointer(at, 16));
    std::uint32_t w0, w1;
    std::memcpy(&w0, tag, 4);
    std::memcpy(&w1, tag + 4, 4);
    if ((w0 >> 28 & 7) != kTagRef) continue;
    out.push_back({static_cast<const std::uint8_t*>(GameAddressToPointer(w1)), w0 & 0xFFFF});
  }
  return out;
}

// Corners of a primitive in back-buffer pixels.
struct Rect {
  int x0, y0, x1, y1;
  bool operator==(const Rect&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.x0 << ", " << r.y0 << ")-(" << r.x1 << ", " << r.y1 << ")";
}

inline void XyOf(const std::uint8_t* xyz, int* x, int* y) {
  std::int16_t v[2];
  std::memcpy(v, xyz, 4);
  *x = v[0];
  *y = v[1];
}

// A sprite primitive (64 bytes): its corners, colour, texture word, texture coordinates.
inline Rect SpriteRect(const std::uint8_t* sprite) {
  Rect r;
  XyOf(sprite + 40, &r.x0, &r.y0);
  XyOf(sprite + 56, &r.x1, &r.y1);
  return r;
}
inline const std::uint8_t* SpriteColour(const std::uint8_t* sprite) { return sprite + 24; }
inline std::uint64_t PrimitiveWord(const std::uint8_t* primitive) {
  std::uint64_t word;
  std::memcpy(&word, primitive + 8, 8);
  return word;
}
inline std::uint32_t WordVariant(std::uint64_t word) {
  return TextureWordVariant(GetTextureWordHigh(word));
}
inline std::uint32_t WordId(std::uint64_t word) { return GetTextureWordLow(word) & kTextureIdMask; }
inline float FloatAt(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
// A quad primitive (128 bytes): corner c's position and colour.
inline void QuadCorner(const std::uint8_t* quad, int corner, int* x, int* y) {
  XyOf(quad + 40 + 24 * corner, x, y);
}
inline const std::uint8_t* QuadColour(const std::uint8_t* quad, int corner) {
  return quad + 24 + 24 * corner;
}
inline Rect QuadRect(const std::uint8_t* quad) {
  Rect r;
  QuadCorner(quad, 0, &r.x0, &r.y0);
  QuadCorner(quad, 3, &r.x1, &r.y1);
  return r;
}
// The primitive behind a packet's state packet and tag.
inline const std::uint8_t* Primitive(const std::uint8_t* packet) { return packet + 80; }

// The quadwords a block's header (a VIF DIRECT code in its fourth word) announces.
inline std::uint32_t HeaderQuadwords(const std::uint8_t* block) {
  std::uint32_t w;
  std::memcpy(&w, block + 12, 4);
  return w & 0xFFFF;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PublishAppView(&view);
    ASSERT_TRUE(InitPacketBuffers());
    ResetPacketList(CurrentPacketList());
    InitMessageWindow();
    InitPopupWindow();
    InitHelpBar();
    ASSERT_NE(g_MessageWindow, nullptr);
    ASSERT_NE(g_PopupWindow, nullptr);
    ASSERT_NE(g_HelpBar, nullptr);
    g_InputPressed = 0;
    ClearStandIns();
    RecordStandInCalls(true);
  }
  void TearDown() override {
    RecordStandInCalls(false);
    ClearStandIns();
    g_InputPressed = 0;
    PublishAppView(nullptr);
  }
  // A new frame's list.
  void NewList() { ResetPacketList(CurrentPacketList()); }

  AppView view;
};

}  // namespace ui_testing
