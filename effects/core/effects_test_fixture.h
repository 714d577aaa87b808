// Tests of the effect core: the cameras' state device (recording its draws) as the game's
// device with the shader library and the effect quad buffers, the game heaps with the seven
// pools of a battle, the generator seeded with 1, and camera 0 current: at the origin,
// looking along +z, with view 0's fog ending at 5000.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/draw/shader_library.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"
#include "effects/core/effect_atlas.h"
#include "effects/core/effect_pools.h"
#include "effects/core/effect_sprites.h"
#include "render/camera_test_fixture.h"

namespace effects_testing {

// The sprites that reached the device, in order.
inline std::vector<const EffectObject*> g_drawn;
inline std::vector<std::string> g_drawnBy;
inline void NoteDraw(const char* callback, const EffectObject* sprite, int) {
  g_drawn.push_back(sprite);
  g_drawnBy.emplace_back(callback);
}

class EffectsTest : public camera_testing::CameraFixture {
 protected:
  void SetUp() override {
    CameraFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    CreateEffectVertexBuffers();
    ResetEffectAtlasCells();
    AllocateEffectPools();
    ASSERT_TRUE(AreEffectPoolsAllocated());
    ClearEffectAnchors();
    GameSrand(1);
    g_drawn.clear();
    g_drawnBy.clear();
    g_EffectSpriteDrawHook = NoteDraw;
    g_ViewFog[0].fogFar = 5000;
    LookAlongZ(0);
  }
  void TearDown() override {
    g_EffectSpriteDrawHook = nullptr;
    FreeEffectPools();
    ReleaseEffectVertexBuffers();
    ClearVertexShader();
    ReleaseShaderLibrary();
    g_CurrentCameraIndex = 0;
    CameraFixture::TearDown();
  }

  // Camera i at the origin looking along +z, made current.
  void LookAlongZ(int i) {
    SetCameraEye(i, {0, 0, 0, 1});
    SetCameraTarget(i, {0, 0, 1000, 1});
    ApplyCameraTransforms(i);
    ApplyCameraViewport(i);
  }

  // A live sprite of the pool at the point, drawn by DrawEffectSprite3D.
  EffectObject* LiveSprite(int pool, const Vec4& at, int texture = 46) {
    EffectObject* s = AllocEffectObject(pool);
    if (!s) return nullptr;
    InitEffectSprite(s, at, 10, 10, texture, 128);
    s->header.state = kEffectLive;
    return s;
  }
};

}  // namespace effects_testing
