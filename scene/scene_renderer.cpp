/*
 * Draws a scene of script-driven objects and the full-screen filter over it. Script commands set
 * up the renderer's context with its camera, lights, textures, effects and shadow settings, and
 * that context is passed through the update and draw passes. Entering a draw pass empties the
 * depth buckets, Insert files models into them, and leaving the pass draws them, then the effects,
 * then the filter. Shadows come either from a shadow map rendered before the models or, without a
 * shadow target, from flattened models blended on afterwards. The filter lays a fade and an
 * afterimage over the picture, using one capture texture held at file level.
 */
#include "scene/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_memory.h"
#include "render/model_drawing.h"
#include "render/model_files.h"
#include "scene/scene_models.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_staging.h"

// ---- Render context

SceneRenderContext::SceneRenderContext() { SetViewOrthographic(&shadowView, true, 256.0f, 256.0f); }

// Maps w in 0..1 evenly onto the buckets, so 0.5 lands in the middle one. Zero, negative and NaN
// go to bucket 0, and 1 or more to the last.
int SceneRenderContext::BucketOf(float w) {
  if (!(w > 0.0f)) return 0;  // NaN too
  w = std::min(w, 1.0f);
  // A w of exactly 1 would otherwise give kSceneModelBuckets, one past the last index.
  return std::min(static_cast<int>(std::floor(w * kSceneModelBuckets)), kSceneModelBuckets - 1);
}

// Resets only the heads. The links inside the models stay stale until Insert writes them again.
void SceneRenderContext::ClearBuckets() {
  if (buckets) std::fill(buckets, buckets + bucketCount, nullptr);
  inserted = 0;
}

// The depth key is the w of the model's bounding-box centre after the world, view and projection
// transforms. The list link lives in the model itself, so a model may be inserted only once
// between two ClearBuckets calls; a second insertion could link it to itself and the walk would
// not end.
void SceneRenderContext::Insert(SceneModel* model) {
  if (!buckets || !model || !model->model) return;
  const XvmdHeader header = ModelHeader(model->model);
  Vec4 centre{(header.boundsMin[0] + header.boundsMax[0]) * 0.5f,
              (header.boundsMin[1] + header.boundsMax[1]) * 0.5f,
              (header.boundsMin[2] + header.boundsMax[2]) * 0.5f, 1.0f};
  centre = Vec4Transform(centre, model->node.world);
  if (cameraView) {
    centre = Vec4Transform(centre, cameraView->view);
    centre = Vec4Transform(centre, cameraView->projection);
  }
  // The original also tested the box against the view here, but as it stood every model
  // passed; so does every model here.
  SceneModel*& head = buckets[BucketOf(centre.w)];
  if (!head) {
    head = model;
    model->nextInBucket = nullptr;
  } else {
    // Later models go in behind the head, not in front of it: inserting A, B and C gives A, C, B.
    model->nextInBucket = head->nextInBucket;
    head->nextInBucket = model;
  }
  ++inserted;
}

// ---- Scene renderer

namespace {

// The type check is what makes the callers' static_casts valid; an id of another type counts as
// not found.
SceneObject* FindTyped(SceneObject* self, std::int32_t id, std::int32_t type) {
  SceneObject* o = SceneObject::FindById(self->sceneRoot, id);
  return o && o->type == type ? o : nullptr;
}

void SetSceneDefaultTextureStages() {
  IDirect3DDevice9* d = g_Device;
  // MODULATE2X doubles texture times diffuse, so a diffuse of 0.5 shows the texture at its own
  // brightness.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
}

// Fills four registers from first, one matrix row each, so the caller must already have transposed
// the matrix.
void UploadMatrixRegisters(UINT first, const Mat4& transposed) {
  g_Device->SetVertexShaderConstantF(first, &transposed.m[0][0], 4);
}

// Both group lists of the model, without the hooks and with the pass's own blend states.
void DrawShadowParts(SceneModel* m) {
  const ModelInstance* model = m->model;
  if (!model || !model->header) return;
  const XvmdHeader h = ModelHeader(model);
  // The group records start behind the mesh records, and the second list directly follows the
  // first, so one call with the summed counts covers both.
  DrawGroupList(&m->node, nullptr, nullptr, model->header + MeshRecordOffset(h.meshCount),
                h.groupCounts[0] + h.groupCounts[1], kDrawAllGroups);
}

template <class Visit>
void ForEachBucketed(SceneRenderContext* c, bool backwards, Visit visit) {
  if (!c->buckets) return;
  for (int k = 0; k < c->bucketCount; ++k) {
    // Backwards reverses the order of the buckets only; inside a bucket the list order stays the
    // same.
    const int b = backwards ? c->bucketCount - 1 - k : k;
    for (SceneModel* m = c->buckets[b]; m; m = m->nextInBucket) visit(m);
  }
}

}  // namespace

// Returns 1 when the command took effect and 0 when it was refused. Arguments are counted
// downwards: the first is index 0, the next -1, then -2.
int SceneRenderer::Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) {
  SceneRenderContext& c = context;
  switch (command) {
    case 0: {
      // A repeated setup only resets the effects, and it answers 0 although the renderer remains
      // usable.
      if (ready) {
        c.effects.ResetAll();
        return 0;
      }
      Pool* heap = sceneRoot ? sceneRoot->heap : nullptr;
      if (!heap) return 0;
      if (!c.textures.Create(heap, 512, 512)) return 0;
      if (!c.effects.Init(heap, sceneRoot->secondPool, 8192, 128)) return 0;
      // Buckets from an earlier attempt are kept, so a repeated setup does not allocate them
      // twice.
      if (!c.buckets) {
        c.buckets = static_cast<SceneModel**>(
            AllocPoolZeroed(heap, sizeof(SceneModel*) * kSceneModelBuckets));
        if (!c.buckets) return 0;
      }
      c.bucketCount = kSceneModelBuckets;
      c.inserted = 0;
      // Set last, so a setup that stopped halfway leaves the update and draw passes switched off.
      ready = 1;
      return 1;
    }
    case 1:
      return MoveUnder(args.Int(0));
    case 2: {
      auto* camera = static_cast<SceneCamera*>(FindTyped(this, args.Int(0), kSceneCamera));
      if (!camera) return 0;
      // Keeps a pointer into the camera object, so its later movements show without another
      // command. The camera must outlive this use; the lights below follow the same rule.
      c.cameraView = &camera->view;
      return 1;
    }
    case 3: {
      auto* light = static_cast<SceneLight*>(FindTyped(this, args.Int(0), kSceneLight));
      if (!light) return 0;
      c.lights = &light->lights;
      return 1;
    }
    case 4:
      return PrepareTexturePackage(args.Word(0));
    case 5:
      unreadWord = args.Int(0);
      return 1;
    case 6: {
      // A second target is refused while one exists, which also keeps the first from being lost.
      if (c.shadowTarget) return 0;
      const std::int32_t size = args.Int(0);
      Pool* heap = sceneRoot ? sceneRoot->heap : nullptr;
      if (!heap || size <= 0) return 0;
      auto* target =
          static_cast<SceneShadowTarget*>(AllocPoolZeroed(heap, sizeof(SceneShadowTarget)));
      if (!target) return 0;
      const auto n = static_cast<std::uint32_t>(size);
      if (!CreateSceneShadowTarget(nullptr, target, n, n)) {
        // Creation may have failed partway, so what it made is released before the record that
        // holds it is freed.
        ReleaseSceneShadowTarget(target);
        FreePoolBlock(heap, target);
        return 0;
      }
      c.shadowTarget = target;
      return 1;
    }
    case 7: {
      if (!c.shadowTarget) return 0;
      // An id that is not found stores null, and DrawShadowMap then focuses on the camera's
      // target.
      c.shadowFocus = SceneObject::FindById(sceneRoot, args.Int(0));
      c.shadowParameters[0] = args.Int(-1);
      c.shadowParameters[1] = args.Int(-2);
      c.shadowTarget->scriptValues[0] = args.Float(-7);
      c.shadowTarget->scriptValues[1] = args.Float(-8);
      SetViewLookAt(&c.shadowView, {0, 0, 0, 1}, {1, 0, 0, 1}, 0.0f, 0.43633232f, args.Float(-3),
                    args.Float(-4), 1.0f);
      // Replaces the projection set up by the line above. DrawShadowMap reuses this width and
      // height each time it moves the view.
      SetViewOrthographic(&c.shadowView, true, args.Float(-5), args.Float(-6));
      return 1;
    }
    case 8: {
      // Only a screen filter is drawn as one.
      auto* f = static_cast<SceneScreenFilter*>(FindTyped(this, args.Int(0), kSceneScreenFilter));
      if (!f) return 0;
      filter = f;
      return 1;
    }
    case 10:
      c.shadowLightOverride = args.Int(0);
      c.shadowLightDirection = {args.Float(-1), args.Float(-2), args.Float(-3), 0.0f};
      return 1;
    case 11: {
      const Vec4 point{args.Float(0), args.Float(-1), args.Float(-2), 1.0f};
      const Vec4 normal{args.Float(-3), args.Float(-4), args.Float(-5), 0.0f};
      PlaneFromPointNormal(&c.shadowPlane, point, normal);
      return 1;
    }
    case 12:
      c.shadowDarkness = args.Float(0);
      return 1;
    case 13:
      c.effects.textureBankWord = args.Word(0);
      return 1;
    default:
      return 0;
  }
}

// Moves a loaded resource from the main heap to the second pool and registers it as a texture
// group. An entry already converted answers 1 without further work, so the command may be
// repeated.
int SceneRenderer::PrepareTexturePackage(std::uint32_t id) {
  if (!ready) return 0;
  SceneResourceRegistry* registry = GetSceneRegistry();
  if (!registry || !sceneRoot) return 0;
  RegistryEntry* entry = registry->Find(registry->OtherBank(), id);
  if (!entry) return 0;
  if (entry->state == kEntryTexturePackage) return 1;
  // The size field read next occupies bytes 8 to 11, hence the minimum of 12.
  if (!entry->data || entry->size < 12) return 0;
  const auto bytes = ReadLeField<std::uint32_t>(entry->data, 8);
  // The package's own size must lie inside what was loaded and hold its first group word.
  if (bytes < 12 || bytes > entry->size) return 0;
  Pool* second = sceneRoot->secondPool;
  if (!second) return 0;
  void* copy = AllocPoolAligned(second, 128, bytes);
  if (!copy) return 0;
  // Only the package's own size is copied: with 4096 bytes loaded and a stated size of 3000, the
  // last 1096 are dropped. The copy has to be finished before the loaded block is freed, and the
  // entry is then pointed at the new one.
  std::memcpy(copy, entry->data, bytes);
  if (sceneRoot->heap) FreePoolBlock(sceneRoot->heap, entry->data);
  entry->data = copy;
  entry->size = bytes;
  const int slot = context.textures.AddGroup(copy, bytes);
  if (slot < 0) return 0;
  // Points into the texture set's own slot, so it is valid only as long as that set is.
  entry->built = &context.textures.Set()->slots[slot];
  entry->state = kEntryTexturePackage;
  return 1;
}

// A null c means that no enclosing renderer has supplied a context, so this one lends its own
// through the reference. A context passed in is kept, which lets nested objects share it.
bool SceneRenderer::EnterUpdatePass(SceneRenderContext*& c, float dt) {
  if (!ready || !enabled) return false;
  if (!c) c = &context;
  OwnUpdate(c, dt);
  return true;
}

void SceneRenderer::LeaveUpdatePass(SceneRenderContext* c, float dt) {
  if (!c) return;
  // A step of zero or less restarts the effects instead of advancing them.
  if (dt <= 0.0f)
    c->effects.ResetAll();
  else
    c->effects.Update(c->cameraView, dt);
}

bool SceneRenderer::EnterDrawPass(SceneRenderContext*& c) {
  // Without its buckets and effects a renderer that failed its setup draws nothing.
  if (!ready || !visible) return false;
  if (!c) c = &context;
  if (!g_Device) return false;
  // The draw word is borrowed from the scene root for the pass; LeaveDrawPass writes the final
  // value back.
  c->drawWord = sceneRoot ? sceneRoot->drawWord : 0;
  if (TextureSet* set = c->textures.Set()) {
    // With -1 no group or frame counts as bound, so a binding remembered from before the pass
    // cannot be mistaken for a current one.
    set->boundGroup = -1;
    set->boundFrame = -1;
  }
  InvalidateShaderPresetCache(255);
  UploadViewShaderConstants(c->cameraView);
  if (c->lights) c->drawWord = c->lights->Apply(c->drawWord);
  const bool point = c->lights && c->lights->mode == kSceneLightsPoint;
  SelectShaderPreset(point ? 1 : 5, 0, 0);
  // Must happen before models are inserted for this pass; otherwise last frame's lists would be
  // drawn again.
  c->ClearBuckets();
  return true;
}

// The order builds the picture up: models first, effects over them, and the filter last because it
// covers and captures all of it.
void SceneRenderer::LeaveDrawPass(SceneRenderContext* c) {
  if (!c || !g_Device) return;
  DrawBuckets(c);
  c->drawWord = static_cast<std::int32_t>(
      c->effects.Draw(static_cast<std::uint32_t>(c->drawWord), c->textures.Set(), c->cameraView));
  if (filter) filter->PostDraw(c);
  if (sceneRoot) sceneRoot->drawWord = c->drawWord;
}

// First groups are drawn without blending from the lowest bucket up, so nearer models can hide
// farther ones early. Second groups follow from the highest bucket down, since blended surfaces
// need what lies behind them drawn first.
void SceneRenderer::DrawBuckets(SceneRenderContext* c) {
  IDirect3DDevice9* d = g_Device;
  DWORD specular = 0;
  d->GetRenderState(D3DRS_SPECULARENABLE, &specular);
  d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  SceneShadowTarget* target = c->shadowTarget;
  // Comes before the stage and blend setup, so that whatever the shadow pass changes there is set
  // again for the models.
  if (target) DrawShadowMap(c);
  SetSceneDefaultTextureStages();
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  TextureSet* set = c->textures.Set();

  // Wraps one model's draw and then puts the shared state back. With a shadow target, texture
  // stage 1 holds the depth texture between models; a model that does not receive shadows has it
  // unbound for its own draw only.
  auto around = [&](SceneModel* m, auto draw) {
    const bool unshadowed = target && !m->shadowReceiving;
    if (unshadowed) {
      d->SetTexture(1, nullptr);
      SelectShaderPreset(kBlendPresetKeep, 0, 0);
    }
    if (m->lights) m->lights->Apply(0);
    draw(m);
    // A model's own lights replace the scene's, so the scene's are applied again for the next
    // model.
    if (m->lights && c->lights) c->lights->Apply(0);
    if (unshadowed) {
      d->SetTexture(1, target->depthTexture);
      SelectShaderPreset(kBlendPresetKeep, 1, 0);
    }
  };
  if (target) SelectShaderPreset(kBlendPresetKeep, 1, 0);
  ForEachBucketed(c, false, [&](SceneModel* m) {
    around(m, [&](SceneModel* model) {
      DrawModelFirstGroups(&model->node, nullptr, set, kDrawAllGroups);
    });
  });
  SetAlphaTestedBlendStates(100);
  ForEachBucketed(c, true, [&](SceneModel* m) {
    around(m, [&](SceneModel* model) {
      // The alpha reference differs from model to model, so it is set right before each model's
      // groups.
      d->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(model->alphaRef));
      DrawModelSecondGroups(&model->node, nullptr, set, kDrawAllGroups);
    });
  });
  // The shadow texture and its preset are taken off so that the effects and the filter are not
  // drawn with them. Flattened shadows are used only when there is no map.
  if (target) {
    SelectShaderPreset(3, 0, 0);
    d->SetTexture(1, nullptr);
  } else {
    DrawPlanarShadows(c);
  }
  d->SetRenderState(D3DRS_SPECULARENABLE, specular);
}

namespace {

// Towards the light: the override, or directional light 0's stored vector.
Vec4 ShadowLight(const SceneRenderContext* c) {
  // The override vector is used as given, so it must already point towards the light. Without
  // override or lights, the light is taken to stand straight above.
  if (c->shadowLightOverride) return c->shadowLightDirection;
  if (!c->lights) return {0, 1, 0, 0};
  Vec4 d;
  GetLightVectorDirection(&c->lights->directional, 0, &d);
  // A light shining down, (0, -1, 0), becomes the upward vector (0, 1, 0).
  return {-d.x, -d.y, -d.z, 0.0f};
}

}  // namespace

// Draws each shadow-casting model a second time, flattened onto shadowPlane along the light by a
// matrix in the vertex shader. The stencil buffer keeps overlapping shadows from darkening a pixel
// twice.
void SceneRenderer::DrawPlanarShadows(SceneRenderContext* c) {
  IDirect3DDevice9* d = g_Device;
  SelectShaderPreset(2, 0, 0);
  // The darkness goes up doubled: 0.25 is sent as 0.5.
  const float fade[4] = {0, 0, 0, 2.0f * c->shadowDarkness};
  d->SetVertexShaderConstantF(kRegShadowFade, fade, 1);
  Vec4 light = ShadowLight(c);
  light.w = 0.0f;
  Mat4 shadow;
  BuildPlanarProjection(&shadow, light, c->shadowPlane);
  const Mat4 combined = c->cameraView ? c->cameraView->viewProjection : MatrixIdentity();
  // Flattening comes first and the camera second; swapping the factors would flatten in screen
  // space.
  UploadMatrixRegisters(kRegShadowProjection, MatrixTranspose(MatrixMultiply(shadow, combined)));
  d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
  DWORD fog = 0;
  d->GetRenderState(D3DRS_FOGENABLE, &fog);
  // Fog would mix its own colour into the shadows; the earlier setting returns at the end.
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  d->SetRenderState(D3DRS_ALPHAREF, 0);
  d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  // The first shadow on a pixel finds 0, passes and writes 1. A second one finds 1, fails the
  // NOTEQUAL test and leaves the pixel alone.
  d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
  d->SetRenderState(D3DRS_STENCILREF, 1);
  d->SetRenderState(D3DRS_STENCILMASK, 1);
  d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  d->SetTexture(0, nullptr);
  ForEachBucketed(c, false, [&](SceneModel* m) {
    if (m->shadowCasting) DrawShadowParts(m);
  });
  d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_FOGENABLE, fog);
  // Removes the marks so that later stencil users do not find shadow shapes.
  d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

void SceneRenderer::DrawShadowMap(SceneRenderContext* c) {
  SceneShadowTarget* target = c->shadowTarget;
  Vec4 focus = c->cameraView ? c->cameraView->target : Vec4{0, 0, 0, 1};
  if (c->shadowFocus && c->shadowFocus->type == kSceneModel) {
    auto* model = static_cast<SceneModel*>(c->shadowFocus);
    // The cast turns a negative bone such as -1 into a huge number, which then fails the range
    // test below.
    const auto bone = static_cast<std::uint32_t>(c->shadowParameters[1]);
    // A bone the model lacks leaves the camera's target in focus.
    if (model->node.bones && bone < model->node.boneCount) {
      const Mat4& m = model->node.bones[bone];
      // Row 3 of the bone matrix is its translation, so the focus follows the bone's position and
      // ignores its rotation.
      focus = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    }
  }
  const Vec4 toward = Vec3Normalize(ShadowLight(c));
  // The eye is placed shadowDistance from the focus on the light's side. With focus (0, 10, 0), a
  // light straight above and a distance of 100, it is at (0, 110, 0).
  const Vec4 eye{focus.x + toward.x * c->shadowDistance, focus.y + toward.y * c->shadowDistance,
                 focus.z + toward.z * c->shadowDistance, 1.0f};
  SetViewEyeTarget(&c->shadowView, eye, focus, 0.0f);
  SetViewOrthographic(&c->shadowView, true, c->shadowView.orthoWidth, c->shadowView.orthoHeight);
  SetSceneShadowLight(target, &c->shadowView);
  BeginSceneShadowPass(target);
  // Only shadow-casting models enter the map; whether a model receives shadows is decided later,
  // in DrawBuckets.
  ForEachBucketed(c, false, [&](SceneModel* m) {
    if (m->shadowCasting) DrawModelGeometry(&m->node, nullptr, nullptr, kDrawAllGroups);
  });
  EndSceneShadowPass(target);
  // The pass was drawn from the light's view, so the camera's constants and the scene lights are
  // uploaded again before the models are drawn.
  UploadViewShaderConstants(c->cameraView);
  if (c->lights) c->lights->Apply(0);
}

void SceneRenderer::Release() {
  context.textures.Release();
  context.effects.Shutdown();
  if (context.shadowTarget) ReleaseSceneShadowTarget(context.shadowTarget);
  // Clearing the pointer keeps a second release off the same target and lets command 6 create a
  // new one.
  context.shadowTarget = nullptr;
}

void SceneRenderer::EndRelease(SceneRenderContext*) { Release(); }
void SceneRenderer::ReuseRelease() { Release(); }

// ---- Screen filter

namespace {

// Shared by all the filters, so releasing it through one filter takes it from the others too. The
// surface is level 0 of the texture.
IDirect3DTexture9* g_captureTexture = nullptr;
IDirect3DSurface9* g_captureSurface = nullptr;
UINT g_captureWidth = 0, g_captureHeight = 0;

// Covers the current viewport, offset included: X 10 and width 640 span 10 to 650. Group -1 marks
// the quad as untextured.
void FullViewportQuad(std::uint32_t colour, bool textured) {
  D3DVIEWPORT9 vp{};
  g_Device->GetViewport(&vp);
  ScreenQuad q{};
  q.leftU = q.topV = 0.0f;
  q.rightU = q.bottomV = 1.0f;
  q.left = static_cast<std::int32_t>(vp.X);
  q.top = static_cast<std::int32_t>(vp.Y);
  q.right = static_cast<std::int32_t>(vp.X + vp.Width);
  q.bottom = static_cast<std::int32_t>(vp.Y + vp.Height);
  q.colour = colour;
  q.depth = 1.0f;
  q.group = textured ? 0 : -1;
  DrawScreenQuad(&q);
}

}  // namespace

bool HasSceneCaptureTexture() { return g_captureTexture != nullptr; }

// Sized and formatted after render target 0 at the first call. Later calls return true at once and
// do not adapt to a changed target.
bool CreateSceneCaptureTexture() {
  if (g_captureTexture) return true;
  if (!g_Device) return false;
  IDirect3DSurface9* rt = nullptr;
  if (FAILED(g_Device->GetRenderTarget(0, &rt)) || !rt) return false;
  D3DSURFACE_DESC desc{};
  rt->GetDesc(&desc);
  // GetRenderTarget added a reference, which has to be given back once the description is read.
  rt->Release();
  // A render target, so the frame can be copied into it with StretchRect.
  if (FAILED(g_Device->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format,
                                     D3DPOOL_DEFAULT, &g_captureTexture, nullptr)))
    return false;
  if (FAILED(g_captureTexture->GetSurfaceLevel(0, &g_captureSurface))) {
    // The texture already exists here, and without this release the next call would report success
    // with no surface to copy into.
    ReleaseSceneCaptureTexture();
    return false;
  }
  g_captureWidth = desc.Width;
  g_captureHeight = desc.Height;
  return true;
}

// Can be called with nothing created. Direct3D 9 requires D3DPOOL_DEFAULT resources such as this
// one to be released before a device reset.
void ReleaseSceneCaptureTexture() {
  if (g_captureSurface) g_captureSurface->Release();
  if (g_captureTexture) g_captureTexture->Release();
  g_captureSurface = nullptr;
  g_captureTexture = nullptr;
  g_captureWidth = g_captureHeight = 0;
}

std::uint32_t SceneFadeColour(std::int32_t index) { return index == 1 ? 0xFFFFFFFFu : 0xFF000000u; }

// Blends the four bytes separately, alpha included, and truncates. From 0xFF000000 to 0 at s =
// 0.25, alpha is 191.25, giving 0xBF000000.
std::uint32_t BlendFadeColour(std::uint32_t from, std::uint32_t to, float s) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((from >> shift) & 0xFF);
    const float b = static_cast<float>((to >> shift) & 0xFF);
    const auto v = static_cast<std::uint32_t>(std::clamp(a * (1.0f - s) + b * s, 0.0f, 255.0f));
    out |= v << shift;
  }
  return out;
}

int SceneScreenFilter::Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) {
  if (command == 0) {
    if (ready) return 0;
    if (!CreateSceneCaptureTexture()) return 0;
    ready = 1;
    return 1;
  }
  switch (command) {
    case 1:
      return ready ? MoveUnder(args.Int(0)) : 0;
    case 2:
    case 3: {
      std::uint32_t from = SceneFadeColour(args.Int(-1));
      std::uint32_t to = SceneFadeColour(args.Int(-2));
      // Command 2 fades from a solid colour to transparent and so uncovers the scene; command 3
      // starts transparent and covers it. Only the alpha byte is cleared, so with equal colours
      // the hue stays constant.
      if (command == 2)
        to &= 0x00FFFFFFu;
      else
        from &= 0x00FFFFFFu;
      fromColour = from;
      toColour = to;
      duration = args.Float(0);
      elapsed = 0.0f;
      active = 1;
      return 1;
    }
    case 4:
    case 5:
      afterimage = command == 4 ? 1 : 0;
      // Only the low byte is kept, so 256 becomes 0.
      afterimageLevel = static_cast<std::uint8_t>(args.Int(0));
      return 1;
    default:
      return 0;
  }
}

void SceneScreenFilter::OwnUpdate(SceneRenderContext* context, float dt) {
  SceneObject::OwnUpdate(context, dt);
  if (!active) return;
  elapsed += dt;
  // The fade is still drawn when elapsed equals duration. One step beyond, it stops being drawn
  // altogether, whichever way it ran.
  if (elapsed > duration) active = 0;
}

void SceneScreenFilter::DrawFade() {
  // A fade without length shows nothing.
  if (!active || !(duration > 0.0f) || !g_Device) return;
  const float s = std::clamp(elapsed / duration, 0.0f, 1.0f);
  g_Device->SetTexture(0, nullptr);
  // Colour and alpha both come from the quad's vertices alone, so states left by the models'
  // textures have no influence.
  g_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  g_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  g_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  FullViewportQuad(BlendFadeColour(fromColour, toColour, s), false);
}

// The fade is drawn first, then the previous capture over it, and the result is captured for the
// next frame. Each capture therefore contains a share of the earlier ones, which produces the
// trail.
void SceneScreenFilter::PostDraw(SceneRenderContext*) {
  IDirect3DDevice9* d = g_Device;
  if (!d || !ready) return;
  DWORD depthTest = 0;
  d->GetRenderState(D3DRS_ZENABLE, &depthTest);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  BeginScreenQuadState();
  SetAlphaTestedBlendStates(0);
  DrawFade();
  if (afterimage && g_captureTexture) {
    d->SetTexture(0, g_captureTexture);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Colour is taken from the texture, so only the alpha byte of this value counts: a level of
    // 128 gives an alpha of about 0.5.
    const std::uint32_t l = afterimageLevel;
    FullViewportQuad((l << 24) | (l << 16) | (l << 8) | l, true);
    // The texture is unbound before the copy below writes into its surface.
    d->SetTexture(0, nullptr);
    IDirect3DSurface9* rt = nullptr;
    if (SUCCEEDED(d->GetRenderTarget(0, &rt)) && rt) {
      d->StretchRect(rt, nullptr, g_captureSurface, nullptr, D3DTEXF_NONE);
      rt->Release();
    }
  }
  EndScreenQuadState();
  d->SetRenderState(D3DRS_ZENABLE, depthTest);
}

void SceneScreenFilter::EndRelease(SceneRenderContext*) { ReleaseSceneCaptureTexture(); }
void SceneScreenFilter::ReuseRelease() { ReleaseSceneCaptureTexture(); }
