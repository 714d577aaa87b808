/*
 * Turns bone poses, motion clips and key lists into the matrices, camera views, light constants
 * and model frames that scene objects use. Frame sources work from a borrowed node or view at the
 * time of the call. Camera and light animation limits the time, then walks one frame's packets or
 * evaluates curve slots; new light values reach the shader constants when SceneLightSet::Apply
 * uploads the active block. Frame channels do nothing until InitFrameChannels succeeds, after
 * which UpdateFrameChannels advances them and applies their frames. The screen-quad pair shares
 * one saved depth function.
 */
#include "scene/scene_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/shader_library.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9/d3d9.h"
#include "render/draw_nodes.h"
#include "render/model_files.h"
#include "render/motion_clips.h"

// ---- Frame sources

Mat4 BoneFrameSource::Bone(std::int32_t index) const {
  // The cast keeps the low 16 bits, so 0x10000 reads bone 0, and -1 becomes 65535, which the count
  // check below normally turns into the identity.
  const auto bone = static_cast<std::uint16_t>(index);
  if (!node_ || !node_->bones || bone >= node_->boneCount) return MatrixIdentity();
  return node_->bones[bone];
}

void BoneFrameSource::Matrix(Mat4* out, std::int32_t index) { *out = Bone(index); }
void BoneFrameSource::MatrixByIndex(std::int32_t index, Mat4* out) { *out = Bone(index); }
void BoneFrameSource::InverseMatrix(Mat4* out, std::int32_t index) {
  // A bone matrix that cannot be inverted, such as one scaled to zero, gives the identity, so the
  // output is set either way.
  if (!InvertMatrixGaussJordan(out, Bone(index))) *out = MatrixIdentity();
}
void BoneFrameSource::Transform(Vec4* out, const Vec4& in, std::int32_t index) {
  *out = Vec4Transform(in, Bone(index));
}
void BoneFrameSource::Multiply(Mat4* out, const Mat4& m, std::int32_t index) {
  *out = MatrixMultiply(m, Bone(index));
}

namespace {

// Inverts the view without a general inversion: the rotation part is transposed and the eye
// becomes the translation row. This holds while the view's upper 3x3 is orthonormal and eye.w is
// 1, since w is copied into the matrix corner.
Mat4 CameraToWorld(const ViewTransform* view) {
  if (!view) return MatrixIdentity();
  Mat4 out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.m[r][c] = view->view.m[c][r];
    out.m[r][3] = 0.0f;
  }
  out.m[3][0] = view->eye.x;
  out.m[3][1] = view->eye.y;
  out.m[3][2] = view->eye.z;
  out.m[3][3] = view->eye.w;
  return out;
}

}  // namespace

void CameraFrameSource::Matrix(Mat4* out, std::int32_t) { *out = CameraToWorld(view_); }
void CameraFrameSource::MatrixByIndex(std::int32_t, Mat4* out) { *out = CameraToWorld(view_); }
void CameraFrameSource::InverseMatrix(Mat4* out, std::int32_t) {
  *out = view_ ? view_->view : MatrixIdentity();
}
void CameraFrameSource::Transform(Vec4* out, const Vec4& in, std::int32_t) {
  *out = Vec4Transform(in, CameraToWorld(view_));
}
void CameraFrameSource::Multiply(Mat4* out, const Mat4& m, std::int32_t) {
  *out = MatrixMultiply(m, CameraToWorld(view_));
}

// ---- Lights

void SceneLightSet::SetDefaults() {
  // Clearing both blocks first matters for the point block's slot 6, which nothing below fills: it
  // stays zero, while the directional ambient becomes 0.15 grey.
  directional = {};
  point = {};
  mode = kSceneLightsDirectional;
  const Vec4 directions[3] = {{-0.8f, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}};
  const Vec4 positions[3] = {{100, 100, 100, 1}, {-100, 100, 100, 1}, {0, 0, 1000, 1}};
  const float greys[3] = {0.5f, 0.2f, 0.1f};
  for (int i = 0; i < 3; ++i) {
    SetLightVectorDirection(&directional, i, directions[i]);
    SetLightVector(&point, i, positions[i]);
    const Vec4 colour{greys[i], greys[i], greys[i], 0.0f};
    SetLightVector(&directional, 3 + i, colour);
    SetLightVector(&point, 3 + i, colour);
  }
  SetLightVector(&directional, 6, {0.15f, 0.15f, 0.15f, 1.0f});
}

std::int32_t SceneLightSet::Apply(std::int32_t word) const {
  // The word plays no part in the upload; it is handed back for the caller's benefit.
  UploadLightSetConstants(Active());
  return word;
}

// ---- Camera and light animation

namespace {

// Calls visit(head, rows at) for every packet of the frame that lies whole inside the file.
template <class Visit>
void ForEachPacket(const MotionClip* clip, std::uint32_t frame, Visit visit) {
  std::uint64_t record;
  if (!MotionClipFrameRecord(clip, frame, &record)) return;
  const std::size_t bytes = clip->fileBytes;
  const std::uint32_t count = ReadLeField<Tod2Frame>(clip->file, record).packetCount;
  std::size_t at = record + sizeof(Tod2Frame);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The head must fit before it can be read; its row count then decides whether the rest of the
    // packet fits too.
    if (at + 16 > bytes) return;
    const auto head = ReadLeField<Tod2PacketHead>(clip->file, at);
    // Zero rows would leave the offset where it is and read the same head again. A packet that
    // overruns the file ends the walk, but packets already visited keep their effect.
    if (head.rows == 0 || at + 16ull * head.rows > bytes) return;
    visit(head, at);
    at += 16ull * head.rows;
  }
}

// Reads three floats of a 16-byte row. Row 0 starts at the same offset as the packet head, so the
// row's last four bytes are not taken as a component and the caller supplies w: 1 for points, 0
// for directions and colours.
Vec4 Row(const MotionClip* clip, std::size_t packet, int row, float w) {
  const std::size_t at = packet + 16ull * static_cast<std::size_t>(row);
  return {ReadLeField<float>(clip->file, at), ReadLeField<float>(clip->file, at + 4),
          ReadLeField<float>(clip->file, at + 8), w};
}

// Limits t to the clip's frames: with three frames, 99 becomes 2 and 1.9 stays 1.9. Frame clips
// later truncate that to frame 1, whereas curves are evaluated at the fraction.
float ClipTime(const MotionClip* clip, float t) {
  const float last = clip->frameCount ? static_cast<float>(clip->frameCount - 1) : 0.0f;
  if (!(t > 0.0f)) return 0.0f;  // NaN too
  return std::min(t, last);
}

// A curve slot's value, or `keep` when the slot is empty.
float Slot(const MotionClip* clip, std::uint32_t slot, float t, float keep) {
  if (!clip->table || slot >= clip->tableSlots || !clip->table[slot].curve) return keep;
  return EvaluateKeyframeCurve(&clip->table[slot], t);
}

// Writes one block in place, from packets or from curves. Slots 0-2 hold the light vectors, 3-5
// their colours and 6 the ambient or fourth colour. The directional flag decides whether vectors
// pass through the direction setter, which negates and normalises, or are stored as positions with
// w 1.
void AnimateLights(LightSet* block, bool directional, const MotionClip* clip, float t) {
  if (!clip || !block) return;
  t = ClipTime(clip, t);
  if (clip->kind == kClipFrameLights) {
    // A light packet: its bone word names the light (3 the ambient colour), row 0 the vector,
    // row 1 the colour.
    ForEachPacket(clip, static_cast<std::uint32_t>(t),
                  [&](const Tod2PacketHead& head, std::size_t at) {
                    if ((head.kind != 7 && head.kind != 8) || head.rows < 2) return;
                    const Vec4 colour = Row(clip, at, 1, 0.0f);
                    if (head.bone == 3) {
                      // The packet carries no w for this colour, so the slot's present w is put
                      // back.
                      SetLightVector(block, 6, {colour.x, colour.y, colour.z, block->slots[6].w});
                      return;
                    }
                    if (head.bone > 2) return;
                    const Vec4 v = Row(clip, at, 0, directional ? 0.0f : 1.0f);
                    if (directional)
                      SetLightVectorDirection(block, head.bone, v);
                    else
                      SetLightVector(block, head.bone, v);
                    SetLightVector(block, 3 + head.bone, colour);
                  });
    return;
  }
  if (clip->kind != kClipCurveLights) return;
  // Curve slots run six to a light, x, y, z, then red, green, blue, followed by the ambient at
  // 18-20. Light 1 therefore has its vector in 6-8 and its colour in 9-11.
  for (int i = 0; i < 3; ++i) {
    Vec4 v = block->slots[i];
    // The stored direction is negated, so it is read back through the matching getter before
    // curves replace single components; mixing raw slot values with curve values would combine
    // opposite signs.
    if (directional) GetLightVectorDirection(block, i, &v);
    const auto base = static_cast<std::uint32_t>(6 * i);
    // With no vector curve the slot is not rewritten at all, which spares an unanimated direction
    // another round of normalising and keeps its bits unchanged.
    const bool anyVector = clip->table && (clip->table[base].curve || clip->table[base + 1].curve ||
                                           clip->table[base + 2].curve);
    if (anyVector) {
      v.x = Slot(clip, base, t, v.x);
      v.y = Slot(clip, base + 1, t, v.y);
      v.z = Slot(clip, base + 2, t, v.z);
      if (directional) {
        SetLightVectorDirection(block, i, v);
      } else {
        v.w = 1.0f;
        SetLightVector(block, i, v);
      }
    }
    Vec4& colour = block->slots[3 + i];
    colour.x = Slot(clip, base + 3, t, colour.x);
    colour.y = Slot(clip, base + 4, t, colour.y);
    colour.z = Slot(clip, base + 5, t, colour.z);
  }
  Vec4& ambient = block->slots[6];
  ambient.x = Slot(clip, 18, t, ambient.x);
  ambient.y = Slot(clip, 19, t, ambient.y);
  ambient.z = Slot(clip, 20, t, ambient.z);
}

}  // namespace

void ApplyCameraAnimation(ViewTransform* view, const MotionClip* clip, float t) {
  if (!view || !clip) return;
  t = ClipTime(clip, t);
  // Working copies start from the view, so a missing curve keeps its component and an early return
  // leaves the view untouched.
  Vec4 eye = view->eye, target = view->target;
  float roll = view->roll, fov = view->fov;
  if (clip->kind == kClipFrameCamera) {
    // The frame's camera packet: row 0 the eye, row 1 the target, row 2 roll and field of view.
    bool found = false;
    ForEachPacket(clip, static_cast<std::uint32_t>(t),
                  [&](const Tod2PacketHead& head, std::size_t at) {
                    // The first camera packet with enough rows wins; later ones in the frame are
                    // passed over.
                    if (found || head.kind != 6 || head.rows < 3) return;
                    found = true;
                    eye = Row(clip, at, 0, 1.0f);
                    target = Row(clip, at, 1, 1.0f);
                    const Vec4 angles = Row(clip, at, 2, 0.0f);
                    roll = angles.x;
                    fov = angles.y;
                  });
    if (!found) return;
  } else if (clip->kind == kClipCurveCamera) {
    eye.x = Slot(clip, 0, t, eye.x);
    eye.y = Slot(clip, 1, t, eye.y);
    eye.z = Slot(clip, 2, t, eye.z);
    target.x = Slot(clip, 3, t, target.x);
    target.y = Slot(clip, 4, t, target.y);
    target.z = Slot(clip, 5, t, target.z);
    roll = Slot(clip, 6, t, roll);
    fov = Slot(clip, 7, t, fov);
  } else {
    return;
  }
  // The view is rebuilt through one call once all values are known, so its matrix never mixes old
  // and new eye, target or roll.
  SetViewLookAt(view, eye, target, roll, fov, view->nearPlane, view->farPlane, view->aspect);
}

void ApplyLightAnimation(SceneLightSet* set, const MotionClip* clip, float t) {
  // The directional block is animated whatever the mode is; if the point block is active, the
  // result shows only after the mode changes and Apply runs.
  if (set) AnimateLights(&set->directional, true, clip, t);
}

void ApplyPointLightAnimation(SceneLightSet* set, const MotionClip* clip, float t) {
  if (set) AnimateLights(&set->point, false, clip, t);
}

// ---- Views

void InitSceneView(ViewTransform* view, ViewTransform* copy, float aspect) {
  if (!view) return;
  InitViewTransform(view, {0, 200, 500, 1}, {0, 50, 0, 1}, 8.0f, 10000.0f, aspect);
  // The copy comes last so that it holds the finished view rather than the caller's earlier
  // contents.
  if (copy) *copy = *view;
}

void SetViewRoll(ViewTransform* view, float radians) {
  if (view) SetViewEyeTarget(view, view->eye, view->target, radians);
}

// ---- Frame animation channels

int MapFrameCode(std::uint8_t code) {
  // Two jumps separate the ranges: 93 stays 93 but 94 becomes 100, and 126 becomes 132 but 127
  // becomes 160. Codes from 140 up fall back to frame 0.
  if (code <= 93) return code;
  if (code <= 126) return code - 94 + 100;
  if (code <= 139) return code - 127 + 160;
  return 0;
}

namespace {

float KeyDuration(const FrameChannel& c, std::int32_t index) {
  // The duration is the second byte of the key, so 3 gives 0.1 s and the longest key lasts 255 /
  // 30 = 8.5 s.
  return static_cast<float>(c.keys[2 * index + 1]) / 30.0f;
}

void StartChannel(FrameChannel* c) {
  c->elapsed = 0.0f;
  c->direction = 1.0f;
  if (c->lastIndex < 1) {
    // Fewer than two keys: the channel holds key 0 (or nothing).
    c->currentIndex = 0;
    c->duration = 0.0f;
    c->running = 0;
    c->previousCode = c->currentCode = c->lastIndex == 0 ? c->keys[0] : 0;
    return;
  }
  // Playback starts on the way from key 0 to key 1, so a duration belongs to the move into its key
  // and key 0's own duration is not used.
  c->currentIndex = 1;
  c->duration = KeyDuration(*c, 1);
  c->running = 1;
  c->previousCode = c->keys[0];
  c->currentCode = c->keys[2];
}

// A clip frame inside the clip (frame codes may name frames a short clip lacks).
float ClipFrame(const MotionClip* clip, int frame) {
  if (!clip || clip->frameCount == 0) return 0.0f;
  return static_cast<float>(std::min(frame, clip->frameCount - 1));
}

// Advances the channel, then applies its pose. Timing runs even without a node or clip, so a
// target set later joins at the current position. A stopped channel still applies its last frame
// on every update, while one without keys does nothing.
void UpdateChannel(FrameAnimationSet* set, FrameChannel* c, float dt) {
  if (c->lastIndex < 0) return;
  if (c->running) {
    c->elapsed += c->direction * dt;
    if (c->elapsed >= c->duration) {
      // Zero durations step over their keys; the loop ends at the last key.
      while (c->currentIndex < c->lastIndex) {
        // The time left over is carried into the next key. With two keys of 0.1 s, a step of 0.15
        // s ends 0.05 s into the second, so a long step loses no time.
        c->elapsed -= c->duration;
        ++c->currentIndex;
        c->duration = KeyDuration(*c, c->currentIndex);
        c->previousCode = c->currentCode;
        c->currentCode = c->keys[2 * c->currentIndex];
        if (c->elapsed < c->duration) break;
      }
      // Still being at or past the duration here means the last key has been used up; its code
      // stays current and is held.
      if (c->elapsed >= c->duration) c->running = 0;
    }
  }
  if (!set->node || !set->target) return;
  const float current = ClipFrame(set->target, MapFrameCode(c->currentCode));
  if (c->running) {
    const float previous = ClipFrame(set->target, MapFrameCode(c->previousCode));
    // A zero duration counts as fully arrived, which also avoids dividing by zero.
    const float w = c->duration > 0.0f ? std::clamp(c->elapsed / c->duration, 0.0f, 1.0f) : 1.0f;
    BlendMotionClips(set->node, set->target, set->target, previous, current, w);
  } else {
    DrawModelChunk(set->node, set->target, current);
  }
}

}  // namespace

bool InitFrameChannels(FrameAnimationSet* set, const void* data, std::size_t bytes, float endTime) {
  if (!set) return false;
  // Dropping the data pointer before any check makes a failed call leave the set inert, because
  // restart and update both test it.
  set->data = nullptr;
  set->dataBytes = 0;
  if (!data) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // The blocks are parsed into locals and copied once all three fit, so bad data never leaves a
  // mix of old and new channels.
  FrameChannel channels[3]{};
  std::size_t at = 16;
  for (FrameChannel& c : channels) {
    if (!FieldFits(at, 2, bytes)) return false;
    const std::int16_t n = ReadLeI16(p + at);
    at += 2;
    if (n < 0 || at + 2ull * static_cast<std::size_t>(n) > bytes) return false;
    // The keys are borrowed, not copied: the caller's buffer must outlive the set's use of it.
    c.keys = p + at;
    c.lastIndex = n - 1;
    at += 2ull * static_cast<std::size_t>(n);
  }
  std::memcpy(set->channels, channels, sizeof channels);
  set->data = p;
  set->dataBytes = bytes;
  set->endTime = endTime;
  RestartFrameChannels(set);
  return true;
}

void RestartFrameChannels(FrameAnimationSet* set) {
  if (!set || !set->data) return;
  for (FrameChannel& c : set->channels) StartChannel(&c);
  set->clock = 0.0f;
}

void UpdateFrameChannels(FrameAnimationSet* set, float dt) {
  if (!set || !set->data) return;
  set->clock += dt;
  // Running flags are cleared before the channels update, so in this same call they hold their
  // current key instead of advancing. They stay stopped until a restart resets the clock.
  if (set->clock > set->endTime)
    for (FrameChannel& c : set->channels) c.running = 0;
  for (FrameChannel& c : set->channels) UpdateChannel(set, &c, dt);
}

void SetFrameAnimationTarget(FrameAnimationSet* set, DrawNode* node, MotionClip* clip) {
  if (!set) return;
  set->node = node;
  set->target = clip;
}

// ---- Texture set holder

int TextureSetHolder::Create(Pool* pool, std::uint32_t entries, std::uint32_t groups) {
  Release();
  if (!pool || !CreateTextureSet(pool, &set_, entries, groups)) return 0;
  // The pool is stored only after creation succeeds; a null pool_ is how the other methods know
  // there is no set to work on.
  pool_ = pool;
  return 1;
}

void TextureSetHolder::Release() {
  // The set goes back to the pool that made it before the pointer is cleared, so a second Release
  // does nothing.
  if (pool_) DestroyTextureSet(pool_, &set_);
  pool_ = nullptr;
  set_ = {};
}

int TextureSetHolder::AddGroup(const void* file, std::size_t bytes) {
  if (!pool_) return -1;
  // Read before the add, because the new group takes the next free slot.
  const int slot = set_.slotsUsed;
  return AddTextureSetGroup(pool_, &set_, file, bytes, false, false) ? slot : -1;
}

void TextureSetHolder::Truncate(std::uint32_t count) {
  if (pool_) TruncateTextureSet(pool_, &set_, count);
}

void TextureSetHolder::SelectCell(int group, int frame) {
  if (pool_) SelectTextureSetCell(&set_, group, frame);
}

void TextureSetHolder::ForgetBoundCell() {
  set_.boundGroup = -1;
  set_.boundFrame = -1;
}

// ---- Full-screen quads

namespace {
DWORD g_SavedDepthFunction = D3DCMP_LESSEQUAL;
}

void BeginScreenQuadState() {
  if (!g_Device) return;
  SetVertexDeclarationCached(g_Device, g_DeclScreenColorUv);
  ClearVertexShader();
  // There is one saved value, so Begin and End must pair up without nesting: a second Begin would
  // save D3DCMP_ALWAYS over the caller's function.
  g_Device->GetRenderState(D3DRS_ZFUNC, &g_SavedDepthFunction);
  g_Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
}

void EndScreenQuadState() {
  // The preset cache is dropped because Begin changed the declaration and vertex shader directly,
  // and a cached preset could otherwise be taken as still bound.
  InvalidateShaderPresetCache(255);
  if (g_Device) g_Device->SetRenderState(D3DRS_ZFUNC, g_SavedDepthFunction);
}
