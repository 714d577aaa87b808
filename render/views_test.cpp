/*
 * Checks the views' fog arithmetic, tint quads, packet bytes and device states against numbers
 * worked out apart from render/views.cpp. Tests drive the global view records directly, with
 * g_fogDepth as the draw-distance setting and UseScreen for the screen size. Draws are read back
 * from the recording device, which keeps the states each draw was made with. Since records, tints
 * and marks are globals, a test that depends on a starting value sets it first.
 */
#include "render/views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "platform/d3d9/state_device.h"
#include "render/camera_test_fixture.h"

namespace {

using namespace camera_testing;

// The test's own copy of the two factors, as those in views.cpp are private to it. A change to the
// scaling there must be made here too.
float NearFactor(std::uint32_t q) { return 1.0f + float(q) * 0.06666667f; }
float FarFactor(std::uint32_t q) { return 1.0f + 1.5f * float(q) * 0.06666667f; }

// Vertex colours are ARGB words, so alpha is the top byte.
std::uint8_t AlphaOf(std::uint32_t colour) { return static_cast<std::uint8_t>(colour >> 24); }

class Views : public CameraFixture {};

// Tries a setting with factor 1 and one with factors 2 and 2.5, so both the base distances and
// their scaling are covered for all views.
TEST_F(Views, DistancesScaleWithTheDrawDistanceSetting) {
  for (std::uint32_t q : {0u, 15u}) {
    SCOPED_TRACE(q);
    g_fogDepth = q;
    ResetViewFog();
    for (int i = 0; i < kViewCount; ++i) {
      const bool split = i >= 1 && i <= 3;
      EXPECT_FLOAT_EQ(GetViewFogNear(i), (split ? 2500.0f : 7000.0f) * NearFactor(q)) << i;
      EXPECT_FLOAT_EQ(GetViewFogFar(i), (split ? 3000.0f : 8000.0f) * FarFactor(q)) << i;
      EXPECT_EQ(g_ViewFog[i].fogMin, 0.0f);
      EXPECT_EQ(g_ViewFog[i].fogMax, 255.0f);
    }
  }
  // At 15 near doubles and far grows by half as much again.
  EXPECT_FLOAT_EQ(GetViewFogNear(0), 14000.0f);
  EXPECT_FLOAT_EQ(GetViewFogFar(0), 20000.0f);
}

// At setting 6 the factors are 1.4 and 1.6. The limit comes before them: far 8000 becomes 3000 *
// 1.6 = 4800 in view 1 but 12800 in view 0, and near 9000 becomes 3500 in view 3 but 12600 in view
// 4.
TEST_F(Views, SplitScreenViewsKeepTheirShortFog) {
  g_fogDepth = 6;
  // Read before the setters run, to show at the end that they leave the coefficients alone.
  const float bias = GetViewFogBias(1);
  SetViewFogFar(1, 8000.0f);
  SetViewFogFar(0, 8000.0f);
  SetViewFogNear(3, 9000.0f);
  SetViewFogNear(4, 9000.0f);
  EXPECT_FLOAT_EQ(GetViewFogFar(1), 3000.0f * FarFactor(6));
  EXPECT_FLOAT_EQ(GetViewFogFar(0), 8000.0f * FarFactor(6));
  EXPECT_FLOAT_EQ(GetViewFogNear(3), 2500.0f * NearFactor(6));
  EXPECT_FLOAT_EQ(GetViewFogNear(4), 9000.0f * NearFactor(6));
  EXPECT_EQ(GetViewFogBias(1), bias);  // coefficients wait for the next ApplyViewFog
}

// Distances are stored at setting 0, where the factors are 1, and read at 15: 1000 / 2 = 500 and
// 5000 / 2.5 = 2000. The stored 1000 itself must not move.
TEST_F(Views, UnscaledDistancesUseTheSettingOfTheMoment) {
  g_fogDepth = 0;
  SetViewFogNear(0, 1000.0f);
  SetViewFogFar(0, 5000.0f);
  EXPECT_FLOAT_EQ(GetViewFogNearUnscaled(0), 1000.0f);
  g_fogDepth = 15;
  EXPECT_FLOAT_EQ(GetViewFogNearUnscaled(0), 500.0f);
  EXPECT_FLOAT_EQ(GetViewFogFarUnscaled(0), 2000.0f);
  EXPECT_FLOAT_EQ(GetViewFogNear(0), 1000.0f);
}

// Follows one ApplyViewFog into each place it writes: the coefficients, the camera's view, the
// packet and the list. The exact 1000 and 3000 expected of the camera hold at a setting of 0,
// where both factors are 1.
TEST_F(Views, ApplyingFogRecomputesItsCoefficientsAndQueuesItsPacket) {
  // The buffers must exist before CurrentPacketList is used, and without them nothing below makes
  // sense, hence the ASSERT.
  ASSERT_TRUE(InitPacketBuffers());
  ResetPacketBuffer();
  SetViewFogNear(2, 1000.0f);
  SetViewFogFar(2, 3000.0f);
  SetViewFogColour(2, 0x12, 0x34, 0x56);
  PacketList* list = CurrentPacketList();
  // The cursor is a game address; it is turned into a pointer further down to read the entry
  // appended there.
  const std::uint32_t before = list->cursor;
  ApplyViewFog(2);

  // Fog value bias + scale / z: 255 at the near distance, 0 at the far one.
  EXPECT_NEAR(GetViewFogBias(2) + GetViewFogScale(2) / 1000.0f, 255.0f, 1e-3f);
  EXPECT_NEAR(GetViewFogBias(2) + GetViewFogScale(2) / 3000.0f, 0.0f, 1e-3f);
  // 4000 is the far distance plus 1000, and 3936 is that less 64.
  EXPECT_FLOAT_EQ(GetViewDepthScale(2), 4000.0f * 4190144.0f / 3936.0f);
  EXPECT_FLOAT_EQ(GetViewDepthBias(2), -4190144.0f / 3936.0f);

  // The camera's view carries the distances and the colour bytes.
  const ViewTransform* view = GetCameraViewTransform(2);
  EXPECT_EQ(view->fogNear, 1000.0f);
  EXPECT_EQ(view->fogFar, 3000.0f);
  // The fogMax byte, the constant 255 that follows it, then red, green and blue.
  const std::uint8_t bytes[5] = {255, 255, 0x12, 0x34, 0x56};
  EXPECT_EQ(std::memcmp(view->fogBytes, bytes, 5), 0);

  // The packet, and a reference to its 3 quadwords by game address.
  const std::uint8_t* packet = GetViewFogPacket(2);
  ASSERT_NE(packet, nullptr);
  // Words are little-endian, so 0x11000000 shows as 00 00 00 11. The first 32 bytes are fixed, the
  // colour starts at byte 32 and the register number 0x3D is at byte 40.
  const std::uint8_t want[48] = {0x00, 0x00, 0x00, 0x11, 0,    0,    0, 0, 0,    0,    0,    0,
                                 0x02, 0x00, 0x00, 0x50, 0x01, 0x80, 0, 0, 0,    0,    0,    0x10,
                                 0x0E, 0,    0,    0,    0,    0,    0, 0, 0x12, 0x34, 0x56, 0,
                                 0,    0,    0,    0,    0x3D, 0,    0, 0, 0,    0,    0,    0};
  EXPECT_EQ(std::vector<std::uint8_t>(packet, packet + 48),
            std::vector<std::uint8_t>(want, want + 48));
  // The list grows by one 16-byte entry, because the packet is referred to and not copied in.
  ASSERT_EQ(list->cursor, before + 16);
  const auto* tag = static_cast<const std::uint32_t*>(GameAddressToPointer(before, 16));
  ASSERT_NE(tag, nullptr);
  // The low bits hold the count of quadwords and the bits from 28 up the kind of entry, here a
  // reference.
  EXPECT_EQ(tag[0], 3u | 3u << 28);
  EXPECT_EQ(tag[1], GameAddress(packet));
  // Packets lie back to back, which GetViewFogPacket's index arithmetic relies on.
  EXPECT_EQ(GetViewFogPacket(3) - packet, 48);
}

// Covers both guards against a division by zero in UpdateViewFogCoefficients. Valid coefficients
// are computed first, so there is something to keep.
TEST_F(Views, EqualFogDistancesKeepTheCoefficientsTheyHad) {
  SetViewFogNear(0, 2000.0f);
  SetViewFogFar(0, 6000.0f);
  UpdateViewFogCoefficients(0);
  const float bias = GetViewFogBias(0), scale = GetViewFogScale(0);
  // An area asking for equal distances (set directly: the setting scales near and far apart).
  g_ViewFog[0].fogNear = g_ViewFog[0].fogFar = 4000.0f;
  UpdateViewFogCoefficients(0);
  EXPECT_EQ(GetViewFogBias(0), bias);
  EXPECT_EQ(GetViewFogScale(0), scale);
  // Far + 1000 = 64: the depth coefficients hold too.
  const float depthScale = GetViewDepthScale(0), depthBias = GetViewDepthBias(0);
  // -936 + 1000 = 64, which makes the depth divisor 0. The fog distances differ here, so the fog
  // coefficients do change and are not compared.
  g_ViewFog[0].fogFar = -936.0f;
  UpdateViewFogCoefficients(0);
  EXPECT_EQ(GetViewDepthScale(0), depthScale);
  EXPECT_EQ(GetViewDepthBias(0), depthBias);
  // The record is global; this takes the odd distances out of view 0 again.
  ResetViewFog();
}

// View 0 stands for the views that must stay as they were; its coefficients are noted before the
// event view changes.
TEST_F(Views, TheEventTickTakesTheEventFogIntoTheEventViewOnly) {
  ASSERT_TRUE(InitPacketBuffers());
  ResetPacketBuffer();
  g_fogDepth = 0;
  ResetViewFog();
  const float bias0 = GetViewFogBias(0), depth0 = GetViewDepthScale(0);
  SetViewFogNear(4, 1500.0f);  // as the event's fog command leaves them
  SetViewFogFar(4, 4500.0f);
  const std::uint32_t before = CurrentPacketList()->cursor;
  UpdateEventViewFog();
  EXPECT_NEAR(GetViewFogBias(4) + GetViewFogScale(4) / 1500.0f, 255.0f, 1e-3f);
  EXPECT_NEAR(GetViewFogBias(4) + GetViewFogScale(4) / 4500.0f, 0.0f, 1e-3f);
  // 5500 is the far distance 4500 plus 1000, and 5436 is that less 64.
  EXPECT_FLOAT_EQ(GetViewDepthScale(4), 5500.0f * 4190144.0f / 5436.0f);
  EXPECT_FLOAT_EQ(GetViewDepthBias(4), -4190144.0f / 5436.0f);
  const ViewTransform* view = GetCameraViewTransform(4);
  EXPECT_EQ(view->fogNear, 1500.0f);
  EXPECT_EQ(view->fogFar, 4500.0f);
  EXPECT_EQ(GetViewFogBias(0), bias0);
  EXPECT_EQ(GetViewDepthScale(0), depth0);
  EXPECT_EQ(CurrentPacketList()->cursor, before) << "a tick queues no packet";
}

// After the save, view 5 is changed both alone and through the setter for all views. The restore
// must bring back view 5's own values and leave view 0 and the common colour at the later 9, 8, 7.
TEST_F(Views, SavedFogComesBack) {
  SetViewFogNear(5, 1234.0f);
  SetViewFogColour(5, 1, 2, 3);
  SaveViewFogState(5);
  SetViewFogNear(5, 99.0f);
  SetAllViewFogColours(9, 8, 7);
  RestoreViewFogState(5);
  std::uint8_t r, g, b;
  GetViewFogColour(5, &r, &g, &b);
  EXPECT_EQ(GetViewFogNear(5), 1234.0f);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{1, 2, 3}));
  GetViewFogColour(0, &r, &g, &b);
  EXPECT_EQ(r, 9);
  GetFogColour(&r, &g, &b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{9, 8, 7}));
}

// Expected values are alpha * 255 / 128 rounded down: 40 gives 79.7, so 79, and 64 gives 127.5, so
// 127.
TEST_F(Views, TintAlphaScalesTo255) {
  struct Case {
    std::uint8_t alpha, word;
  } cases[] = {{128, 255}, {40, 79}, {0, 0}, {64, 127}};
  for (const Case& c : cases) {
    SetViewBackdropColour(4, 10, 20, 30, c.alpha);
    for (int v = 0; v < 4; ++v) {
      // All four vertices must carry the same word, or the tint would shade across the view.
      EXPECT_EQ(GetViewBackdropQuad(4)[v].colour,
                std::uint32_t{c.word} << 24 | 10u << 16 | 20u << 8 | 30u)
          << int(c.alpha);
    }
    std::uint8_t r, g, b, a;
    GetViewBackdropColour(4, &r, &g, &b, &a);
    // The getter returns the 0..128 value that was set, not the scaled one in the vertices.
    EXPECT_EQ(a, c.alpha);
    EXPECT_EQ(g, 20);
  }
  SetAllViewBackdropColours(1, 2, 3, 128);
  std::uint8_t r, g, b, a;
  GetBackdropColour(&r, &g, &b, &a);
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{1, 2, 3, 128}));
  // View 7 is the last index, so the loop over the views is seen to reach the end.
  EXPECT_EQ(AlphaOf(GetViewBackdropQuad(7)[0].colour), 255);
}

// Each case lists the views that must darken; the others among 0 to 2 must stay clear. In split
// screen the two players' views are 1 and 2, and view 0 takes over when one view fills the screen.
TEST_F(Views, SpecialTicksDarkenThePlayersViews) {
  struct Case {
    std::uint32_t flags;
    std::vector<int> darkened;
  } cases[] = {
      {BATTLE_VALDO_FINISH_P1, {0}},                        // single play
      {BATTLE_SPLIT_SCREEN | BATTLE_VALDO_FINISH_P1, {1}},  // player 1's special
      {BATTLE_SPLIT_SCREEN | BATTLE_VALDO_BURST_P2, {2}},   // player 2's burst
      {BATTLE_SPLIT_SCREEN | BATTLE_VALDO_BURST_P1 | BATTLE_VALDO_FINISH_P2, {1, 2}},
      {BATTLE_SPLIT_SCREEN | BATTLE_DUEL_RUNNING, {0}},  // a duel takes the screen
      {BATTLE_SPLIT_SCREEN | BATTLE_JOINT_VALDO | BATTLE_VALDO_FINISH_P1,
       {0}},                                            // the shared showcase
      {BATTLE_SPLIT_SCREEN | BATTLE_EVENT_SCENE, {0}},  // an event scene
      {BATTLE_SPLIT_SCREEN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Tints and marks outlast a call, so what the previous case darkened is cleared before the
    // next one runs.
    SetAllViewBackdropColours(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) SetViewTintMark(i, 0);
    g_BattleFlags = c.flags;
    DarkenViewsForSpecialTick();
    for (int i = 0; i < 3; ++i) {
      const bool dark = std::find(c.darkened.begin(), c.darkened.end(), i) != c.darkened.end();
      // 79 is the vertex alpha that DarkenView's 40 turns into.
      EXPECT_EQ(AlphaOf(GetViewBackdropQuad(i)[0].colour), dark ? 79 : 0) << i;
      EXPECT_EQ(GetViewTintMark(i), dark ? 1u : 0u) << i;
    }
  }
}

// Rows scale by 768 / 448 and lose their fraction. The halves meet at 224 -> 384, and view 4 runs
// from 48 -> 82.28 to 544 -> 932.57, past the bottom of the screen. View 3 is as tall as view 0.
TEST_F(Views, TintQuadsCoverTheirViewRows) {
  UseScreen(1024, 768);
  BuildViewBackdropQuads();
  struct Case {
    int view;
    float top, bottom;
  } cases[] = {{0, 0, 768}, {1, 0, 384}, {2, 384, 768}, {4, 82, 932}, {3, 0, 768}};
  for (const Case& c : cases) {
    const BackdropVertex* q = GetViewBackdropQuad(c.view);
    SCOPED_TRACE(c.view);
    EXPECT_EQ(q[0].x, 0.0f);
    EXPECT_EQ(q[1].x, 1024.0f);
    EXPECT_EQ(q[2].x, 1024.0f);
    EXPECT_EQ(q[3].x, 0.0f);
    EXPECT_EQ(q[0].y, c.top);
    EXPECT_EQ(q[1].y, c.top);
    EXPECT_EQ(q[2].y, c.bottom);
    EXPECT_EQ(q[3].y, c.bottom);
    EXPECT_EQ(q[0].z, 0.0009765774f);
    EXPECT_EQ(q[0].rhw, 1.0f);
  }
}

// The tints are set before the screen changes size, so the check fails if the rebuild either keeps
// the old corners or drops the colours.
TEST_F(Views, TheBattleSetUpLaysTheQuadsOutAnewAndKeepsTheStageTints) {
  SetAllViewBackdropColours(10, 20, 30, 64);
  SetViewBackdropColour(2, 1, 2, 3, 128);
  UseScreen(1024, 768);
  SetUpViewRects();
  EXPECT_EQ(GetViewBackdropQuad(1)[0].x, 0.0f);
  EXPECT_EQ(GetViewBackdropQuad(1)[1].x, 1024.0f);
  EXPECT_EQ(GetViewBackdropQuad(2)[0].y, 384.0f);
  for (int v = 0; v < 4; ++v) {
    // Alpha 64 comes back as 127 in view 0, while view 2 keeps the opaque tint that was set for it
    // alone.
    EXPECT_EQ(GetViewBackdropQuad(0)[v].colour, 127u << 24 | 10u << 16 | 20u << 8 | 30u) << v;
    EXPECT_EQ(GetViewBackdropQuad(2)[v].colour, 0xFF010203u) << v;
  }
  const InsetClearVertex* q = GetInsetClearQuad();
  // 440 * 1.6 = 704 and 632 * 1.6 = 1011.2 across; 240 and 336 times 768 / 448 are 411.4 and 576
  // down. Fractions are dropped.
  EXPECT_EQ(q[0].x, 704.0f);
  EXPECT_EQ(q[0].y, 411.0f);
  EXPECT_EQ(q[2].x, 1011.0f);
  EXPECT_EQ(q[2].y, 576.0f);
}

// The blend factors pin down what blend mode 2 means for the tint: the quad's alpha over what is
// already drawn.
TEST_F(Views, TintQuadDrawsAsAnAlphaBlendedDiffuseFan) {
  SetViewBackdropColour(1, 0, 0, 0, 40);
  DrawViewBackdropQuad(1);
  const auto& draws = state->Draws();
  ASSERT_EQ(draws.size(), 1u);
  const auto& d = draws[0];
  EXPECT_EQ(d.call.type, D3DPT_TRIANGLEFAN);
  EXPECT_EQ(d.call.primitiveCount, 2u);
  EXPECT_EQ(d.call.stride, 20u);
  EXPECT_EQ(d.state->declaration, g_DeclScreenColor);
  EXPECT_EQ(d.state->vertexShader, nullptr);
  EXPECT_EQ(d.state->StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG1));
  EXPECT_EQ(d.state->StageState(0, D3DTSS_COLORARG1), DWORD(D3DTA_DIFFUSE));
  EXPECT_EQ(d.state->StageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG1));
  EXPECT_EQ(d.state->StageState(0, D3DTSS_ALPHAARG1), DWORD(D3DTA_DIFFUSE));
  EXPECT_EQ(d.state->RenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
  EXPECT_EQ(d.state->RenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
  EXPECT_EQ(d.state->RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
  // The effects' defaults under it: no depth writes, alpha test from 0.
  EXPECT_EQ(d.state->RenderState(D3DRS_ZWRITEENABLE), DWORD(FALSE));
  EXPECT_EQ(d.state->RenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
  BackdropVertex v[4];
  // The draw passes four vertices for its two triangles, as a fan shares the first and third
  // corners.
  ASSERT_EQ(draws.Vertices(d).size(), sizeof v);
  std::memcpy(v, draws.Vertices(d).data(), sizeof v);
  EXPECT_EQ(v[2].y, 224.0f);
  EXPECT_EQ(v[3].colour, 79u << 24);
}

// View 3's fog colour is set after the quad is built, so the draw must take the colour at clear
// time.
TEST_F(Views, InsetClearFillsCameraThreesRectangleWithItsFog) {
  BuildInsetClearQuad();
  SetViewFogColour(3, 0x40, 0x50, 0x60);
  device->SetTexture(0, nullptr);
  ClearInsetView();
  const auto& draws = state->Draws();
  ASSERT_EQ(draws.size(), 1u);
  const auto& d = draws[0];
  EXPECT_EQ(d.call.type, D3DPT_TRIANGLEFAN);
  EXPECT_EQ(d.call.stride, 28u);
  EXPECT_EQ(d.state->declaration, g_DeclScreenColorUv);
  // Read from the state kept with the draw. The device itself has moved on by then, as the checks
  // after the draw show.
  EXPECT_EQ(d.state->RenderState(D3DRS_ZFUNC), DWORD(D3DCMP_ALWAYS));
  EXPECT_EQ(d.state->RenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
  EXPECT_EQ(d.state->RenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
  EXPECT_EQ(d.state->StageState(0, D3DTSS_COLORARG1), DWORD(D3DTA_DIFFUSE));
  EXPECT_EQ(d.state->textures[0], nullptr);
  InsetClearVertex v[4];
  ASSERT_EQ(draws.Vertices(d).size(), sizeof v);
  std::memcpy(v, draws.Vertices(d).data(), sizeof v);
  // On this screen the scale is 1, so the corners are the design coordinates themselves.
  EXPECT_EQ(v[0].x, 440.0f);
  EXPECT_EQ(v[0].y, 240.0f);
  EXPECT_EQ(v[2].x, 632.0f);
  EXPECT_EQ(v[2].y, 336.0f);
  EXPECT_EQ(v[1].z, 0.999985f);
  // Red, green and blue in ARGB order with alpha forced to FF.
  EXPECT_EQ(v[1].colour, 0xFF405060u);

  // Afterwards the model stage and depth states.
  DWORD value = 0;
  device->GetRenderState(D3DRS_ZFUNC, &value);
  EXPECT_EQ(value, DWORD(D3DCMP_LESSEQUAL));
  device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, DWORD(D3DTOP_MODULATE2X));
  device->GetTextureStageState(0, D3DTSS_ALPHAARG1, &value);
  EXPECT_EQ(value, DWORD(D3DTA_TEXTURE));
}

}  // namespace
