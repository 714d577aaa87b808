// The scene renderer (the frame of a scene: its camera, its light, the effects, the models
// below it sorted into depth buckets and drawn opaque first, translucent back to front, then
// their shadows) and the screen filter (a timed colour fade and an afterimage over the frame).
// The renderer's render context is what its subtree's passes receive: the frame rate, the
// view, the lights, the texture set and the effect manager.
#pragma once
#include <cstdint>

#include "core/draw/render_targets.h"
#include "core/math3d.h"
#include "scene/effect_manager.h"
#include "scene/scene_helpers.h"
#include "scene/scene_objects.h"

class SceneModel;

inline constexpr int kSceneFrameRate = 60;
inline constexpr int kSceneModelBuckets = 4096;

class SceneRenderContext {
 public:
  SceneRenderContext();

  TextureSetHolder* Textures() { return &textures; }
  ViewTransform* CameraView() { return cameraView; }
  SceneLightSet* Lights() { return lights; }
  EffectManager* Effects() { return &effects; }
  int FrameRate() const { return frameRate; }

  // The bucket of a box centre whose clip w is `w`: floor(4096 w), w limited to [0, 1] and
  // the top bucket to 4095.
  static int BucketOf(float w);
  // Links the model into its bucket by its box centre seen through the camera.
  void Insert(SceneModel* model);
  void ClearBuckets();

  std::int32_t drawWord = 0;
  std::int32_t shadowLightOverride = 0;
  Vec4 shadowLightDirection{0, 0, 0, 0};
  Vec4 shadowPlane{0, 1, 0, 0};
  float shadowDarkness = 0.4f;
  SceneShadowTarget* shadowTarget = nullptr;  // null: planar shadows
  SceneObject* shadowFocus = nullptr;
  std::int32_t shadowParameters[2] = {0, 0};  // [1]: the focus model's bone
  float shadowDistance = 500.0f;
  ViewTransform shadowView{};
  ViewTransform* cameraView = nullptr;
  SceneLightSet* lights = nullptr;
  int frameRate = kSceneFrameRate;
  TextureSetHolder textures;
  EffectManager effects;
  SceneModel** buckets = nullptr;
  std::int32_t bucketCount = 0;
  std::int32_t inserted = 0;
};

class SceneScreenFilter;

class SceneRenderer : public SceneObject {
 public:
  int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) override;
  bool EnterUpdatePass(SceneRenderContext*& context, float dt) override;
  void LeaveUpdatePass(SceneRenderContext* context, float dt) override;
  bool EnterDrawPass(SceneRenderContext*& context) override;
  void LeaveDrawPass(SceneRenderContext* context) override;
  void EndRelease(SceneRenderContext* context) override;
  void ReuseRelease() override;

  // Command 4: makes the texture package resource of the preparing bank a group of the
  // texture set (state 3). 1 or 0.
  int PrepareTexturePackage(std::uint32_t id);

  SceneRenderContext context;
  SceneScreenFilter* filter = nullptr;
  std::int32_t unreadWord = 0;

 private:
  void Release();
  void DrawBuckets(SceneRenderContext* c);
  void DrawShadowMap(SceneRenderContext* c);
  void DrawPlanarShadows(SceneRenderContext* c);
};

// Fade colours by table index: 0 opaque black, 1 opaque white; others mean 0.
std::uint32_t SceneFadeColour(std::int32_t index);
// Each byte from x (1 - s) + to x s, truncated.
std::uint32_t BlendFadeColour(std::uint32_t from, std::uint32_t to, float s);

class SceneScreenFilter : public SceneObject {
 public:
  int Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) override;
  void OwnUpdate(SceneRenderContext* context, float dt) override;
  void EndRelease(SceneRenderContext* context) override;
  void ReuseRelease() override;
  // The fade's draw, then the afterimage; called by the renderer after its effects.
  void PostDraw(SceneRenderContext* context);
  void DrawFade();

  float duration = 0.0f;
  float elapsed = 0.0f;
  std::int32_t active = 0;
  std::uint32_t fromColour = 0;
  std::uint32_t toColour = 0;
  std::int32_t afterimage = 0;
  std::uint8_t afterimageLevel = 128;
};

// The capture texture that every screen filter shares: a render-target texture of the
// current render target's size and format, lost with the device.
bool HasSceneCaptureTexture();
bool CreateSceneCaptureTexture();
void ReleaseSceneCaptureTexture();
