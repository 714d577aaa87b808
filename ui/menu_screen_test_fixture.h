// The menu screens' tests: the screen harness on the tests' application with a fresh save
// record, and the rectangles of a frame's sprite draws in design coordinates.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/testing/screen_test_fixture.h"
#include "save/save_record.h"

namespace ui_testing {

// Player 1's pad bits as the menu screens read them; player 2's are kP2 bits higher.
inline constexpr std::uint32_t kUp = 0x1, kDown = 0x2, kLeft = 0x4, kRight = 0x8, kCancel = 0x100,
                               kConfirm = 0x200;
inline constexpr std::uint32_t kP2 = 16;

struct DrawnRect {
  int x0, y0, x1, y1;  // design coordinates, rounded
  IDirect3DBaseTexture9* texture;
  std::uint8_t alpha;
  float z;  // the depth of its first corner (0 near, 1 far)
  bool depthTest, depthWrite;
};

class MenuScreenTest : public screen_testing::ScreenTest {
 protected:
  void StartMenuScreens() {
    StartScreens();
    ResetSaveData();
  }

  // The textured and flat quads (sprites) frame n drew.
  std::vector<DrawnRect> SpriteDraws(int n) const {
    std::vector<DrawnRect> out;
    const AppView& view = CurrentAppView();
    for (const auto& d : harness->Draws(n)) {
      if (d.call.kind != platform::d3d9::DrawKind::PrimitiveUP ||
          d.call.type != D3DPT_TRIANGLESTRIP || d.call.vertexCount != 4)
        continue;
      const auto bytes = state->Draws().Vertices(d);
      const UINT stride = d.call.stride;
      if (stride < 20 || bytes.size() < 4 * stride) continue;
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f, z = 0;
      D3DCOLOR colour = 0;
      std::memcpy(&z, bytes.data() + 8, 4);
      for (int v = 0; v < 4; ++v) {
        float xy[2];
        std::memcpy(xy, bytes.data() + v * stride, 8);
        std::memcpy(&colour, bytes.data() + v * stride + 16, 4);
        x0 = std::min(x0, xy[0]);
        x1 = std::max(x1, xy[0]);
        y0 = std::min(y0, xy[1]);
        y1 = std::max(y1, xy[1]);
      }
      out.push_back({static_cast<int>(std::lround(x0 / view.scale2dX)),
                     static_cast<int>(std::lround(y0 / view.scale2dY)),
                     static_cast<int>(std::lround(x1 / view.scale2dX)),
                     static_cast<int>(std::lround(y1 / view.scale2dY)), d.state->textures[0],
                     static_cast<std::uint8_t>(colour >> 24), z,
                     d.state->RenderState(D3DRS_ZENABLE) != 0,
                     d.state->RenderState(D3DRS_ZWRITEENABLE) != 0});
    }
    return out;
  }
  // The help bar's draws of frame n (those at its depth `barDepth` from y 406 down) and how
  // many of them an earlier draw of the frame hides: one overlapping it, visible, nearer, and
  // written to the depth buffer while the bar is drawn with the depth test.
  struct HelpBarCover {
    int drawn = 0, hidden = 0;
  };
  HelpBarCover HelpBarCoverIn(int n, std::uint32_t barDepth = 16) const {
    const std::vector<DrawnRect> draws = SpriteDraws(n);
    const float barZ = 1.0f - static_cast<float>(barDepth) * 1.5259021893143654e-05f;
    HelpBarCover out;
    for (std::size_t i = 0; i < draws.size(); ++i) {
      const DrawnRect& bar = draws[i];
      if (bar.y0 < 406 || std::abs(bar.z - barZ) > 1e-6f) continue;
      ++out.drawn;
      for (std::size_t j = 0; j < i; ++j) {
        const DrawnRect& c = draws[j];
        if (bar.depthTest && c.depthTest && c.depthWrite && c.alpha > 0 && c.z < barZ - 1e-6f &&
            c.x0 < bar.x1 && bar.x0 < c.x1 && c.y0 < bar.y1 && bar.y0 < c.y1) {
          ++out.hidden;
          break;
        }
      }
    }
    return out;
  }
  // The draws of frame n covering the design rectangle (x, y, w, h), give or take a pixel.
  std::vector<DrawnRect> DrawsAt(int n, int x, int y, int w, int h) const {
    std::vector<DrawnRect> out;
    for (const DrawnRect& r : SpriteDraws(n))
      if (std::abs(r.x0 - x) <= 1 && std::abs(r.y0 - y) <= 1 && std::abs(r.x1 - (x + w)) <= 1 &&
          std::abs(r.y1 - (y + h)) <= 1)
        out.push_back(r);
    return out;
  }
};

}  // namespace ui_testing
