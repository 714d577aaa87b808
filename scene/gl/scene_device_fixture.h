// What every scene display test sets up on its device before the scene's own memory: the game's
// device, no application, the game heaps, the vertex declarations and both shader sets. Call it
// inside ASSERT_NO_FATAL_FAILURE.
#pragma once
#include <gtest/gtest.h>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_memory.h"

namespace scene_gl_testing {

inline void PrepareSceneDevice(IDirect3DDevice9* device) {
  SetGlobalDevice(device);
  PublishAppView(nullptr);
  ASSERT_EQ(CreateGameHeaps(), S_OK);
  CreateVertexDeclarations(device);
  ASSERT_EQ(CreateShaderLibrary(), 1);
  ASSERT_EQ(CreateModelShaderSet(), 1);
}

}  // namespace scene_gl_testing
