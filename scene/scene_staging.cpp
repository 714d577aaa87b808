/*
 * Samples key tracks over time and steers a scene's cameras and lights with them, under numbered
 * script commands. Paths and curves hold the tracks; cameras and lights keep pointers to them,
 * looked up by id, each with its own clock. A command changes state at once, while OwnUpdate
 * advances the clocks by dt, samples through StagingValueAt and writes the result into the view or
 * the light slots. A playing motion clip takes precedence, and the references stand still
 * meanwhile. Command 0 has to come first, since the commands that load keys, clips or references
 * return 0 before it.
 */
#include "scene/scene_staging.h"

#include <algorithm>
#include <cmath>

#include "render/motion_clips.h"
#include "scene/scene_renderer.h"
#include "scene/scene_resource_file.h"

// ---- Key tracks

bool KeyTrack::AddKey(const Vec4& value, float time) {
  // Written as a negated "greater than" so that a NaN time is refused along with equal and earlier
  // ones.
  if (count >= kTrackKeys || (count > 0 && !(time > keys[count - 1].w))) return false;
  keys[count++] = {value.x, value.y, value.z, time};
  return true;
}

bool KeyTrack::SetKey(std::int32_t i, const Vec4& value, float time) {
  // i == count is allowed and appends. A time equal to key i - 1's passes here, though AddKey
  // refuses it, so two keys can share a time.
  if (i < 0 || i >= kTrackKeys || i > count || (i > 0 && time < keys[i - 1].w)) return false;
  keys[i] = {value.x, value.y, value.z, time};
  if (i == count) ++count;
  return true;
}

bool KeyTrack::RemoveKey(std::int32_t i) {
  if (i < 0 || i >= count) return false;
  // The keys move down one place, so a forward copy reads each key before it is overwritten.
  // Removing the last key copies nothing.
  std::copy(keys + i + 1, keys + count, keys + i);
  --count;
  return true;
}

bool KeyTrack::InsertKey(std::int32_t i, const Vec4& value, float time) {
  if (i < 0 || i > count || count >= kTrackKeys) return false;
  if ((i > 0 && time < keys[i - 1].w) || (i < count && time > keys[i].w)) return false;
  // The ranges overlap and the keys move up, so the copy has to run from the back. The count check
  // above leaves room for the extra key.
  std::copy_backward(keys + i, keys + count, keys + count + 1);
  keys[i] = {value.x, value.y, value.z, time};
  ++count;
  return true;
}

bool KeyTrack::InRange(float t) const {
  return count >= 2 && keys[1].w <= t && t <= keys[count - 1].w;
}

// Binary search on the key times. With times 0, 1, 2, 4 and t = 2.5, the bounds go from (0, 3) to
// (1, 3) to (2, 3), and the result is 2.
std::int32_t KeyTrack::Segment(float t) const {
  if (count <= 0 || t < keys[0].w) return 0;
  if (t >= keys[count - 1].w) return count - 1;
  std::int32_t low = 0, high = count - 1;  // keys[low].w <= t < keys[high].w
  while (high - low > 1) {
    const std::int32_t mid = (low + high) / 2;
    if (keys[mid].w <= t)
      low = mid;
    else
      high = mid;
  }
  return low;
}

namespace {

// A key's w is its time; a position needs w = 1 so that a placement's translation applies to it.
Vec4 Point(const Vec4& key) { return {key.x, key.y, key.z, 1.0f}; }

// How far t lies between keys i and i + 1, so i + 1 must be a valid key. Keys that share a time
// give 0 instead of a division by zero.
float SegmentFraction(const KeyTrack& track, std::int32_t i, float t) {
  const float span = track.keys[i + 1].w - track.keys[i].w;
  return span > 0.0f ? (t - track.keys[i].w) / span : 0.0f;
}

}  // namespace

Vec4 KeyTrack::EvaluateSpline(float t) const {
  if (count <= 3) return {0, 0, 0, 1};
  if (t <= keys[1].w) return Point(keys[1]);
  if (t >= keys[count - 2].w) return Point(keys[count - 2]);
  // The two returns above leave t strictly between keys 1 and count - 2, so i - 1 and i + 2 are
  // both real keys. With times 0, 1, 2, 3 and t = 1.5, i is 1, the fraction is 0.5 and keys 0 to 3
  // are used.
  const std::int32_t i = std::max(Segment(t), 1);
  Vec4 out;
  EvalCatmullRom(&out, keys[i - 1], keys[i], keys[i + 1], keys[i + 2],
                 SegmentFraction(*this, i, t));
  // The keys carry times in w, so whatever the spline made of them is replaced.
  out.w = 1.0f;
  return out;
}

// Since w is a key's time, the result's w is a time too. Keys with x = 10 at 2 and x = 20 at 4,
// read at t = 3, give s = 0.5, x = 15 and w = 3.
Vec4 KeyTrack::EvaluateLinear(float t) const {
  if (count <= 0) return {0, 0, 0, 1};
  if (t <= keys[0].w) return keys[0];
  if (t >= keys[count - 1].w) return keys[count - 1];
  const std::int32_t i = Segment(t);
  const float s = SegmentFraction(*this, i, t);
  const Vec4& a = keys[i];
  const Vec4& b = keys[i + 1];
  return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s,
          a.w + (b.w - a.w) * s};
}

bool PathTrack::AddKeyPair(const Vec4& position, const Vec4& direction, float time) {
  // AddKey raises count, so the new key's index is taken beforehand. The direction is stored only
  // after success, which keeps it beside its key and inside the array.
  const std::int32_t i = count;
  if (!AddKey(position, time)) return false;
  directions[i] = direction;
  return true;
}

bool PathTrack::SetKeyPair(std::int32_t i, const Vec4& position, const Vec4& direction,
                           float time) {
  // SetKey also checks the range of i, so it has to succeed before directions is indexed.
  if (!SetKey(i, position, time)) return false;
  directions[i] = direction;
  return true;
}

Vec4 PathTrack::EvaluateDirection(float t) const {
  if (count < 4) return GetDefaultUpVector();
  Vec4 d;
  if (t <= keys[1].w) {
    d = directions[1];
  } else if (t >= keys[count - 2].w) {
    d = directions[count - 2];
  } else {
    // Directions are blended in a straight line, over the same segment and fraction as the spline
    // position. Halfway between (1, 0, 0) and (0, 1, 0) the length is about 0.707, hence the
    // normalising below.
    const std::int32_t i = std::max(Segment(t), 1);
    const float s = SegmentFraction(*this, i, t);
    const Vec4& a = directions[i];
    const Vec4& b = directions[i + 1];
    d = {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s, 0.0f};
  }
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (length < 0.000001f) d = keys[1];
  Vec4 out = Vec3Normalize(d);
  // With w = 0 the translation in the path's placement does not shift the direction in
  // DirectionAt.
  out.w = 0.0f;
  return out;
}

// ---- Paths and curves

namespace {

// Script arguments run downwards from args[0]: first = -3 reads x, y and z from -3, -4 and -5. The
// w is 0, so callers that need a point set it to 1 themselves.
Vec4 ArgVector(const ScriptArgs& args, int first) {
  return {args.Float(first), args.Float(first - 1), args.Float(first - 2), 0.0f};
}

// An unsigned argument limited to 255.
std::uint8_t ArgByte(const ScriptArgs& args, int i) {
  // The comparison is unsigned, so a negative argument such as -1 becomes a huge value and ends up
  // as 255.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(args.Word(i), 255));
}

int FrameRateOf(const SceneRenderContext* context) {
  return context ? context->frameRate : kSceneFrameRate;
}

bool IsPathOrCurve(const SceneObject* o) {
  return o && (o->type == kScenePath || o->type == kSceneCurve);
}

}  // namespace

// A track with too few keys for a spline gives the local origin, which lands on the placement's
// translation.
Vec4 ScenePath::PositionAt(float t) const {
  return Vec4Transform(track.EvaluateSpline(t), placement);
}

Vec4 ScenePath::DirectionAt(float t) const {
  return Vec4Transform(track.EvaluateDirection(t), placement);
}

int ScenePath::Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) {
  if (command == 0) {
    // A second command 0 is refused and leaves the placement as it is.
    if (ready) return 0;
    placement = MatrixIdentity();
    ready = 1;
    return 1;
  }
  if (!ready) return 0;
  switch (command) {
    case 1:
      return MoveUnder(args.Int(0));
    case 2:
      // Row 3 holds the translation; the rotation rows are left alone.
      placement.m[3][0] = args.Float(0);
      placement.m[3][1] = args.Float(-1);
      placement.m[3][2] = args.Float(-2);
      return 1;
    case 3:
      BuildLookBasis(&placement, ArgVector(args, 0), GetDefaultUpVector());
      return 1;
    case 4: {
      const Vec4 axis = Vec3Normalize(ArgVector(args, 0));
      const float angle = args.Float(-3) * kSceneDegrees;
      Mat4 rotation;
      BuildAxisRotationMatrix(&rotation, axis, std::cos(angle), std::sin(angle));
      // Only rows 0 to 2 are replaced, so a position set by command 2 survives a later rotation.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) placement.m[r][c] = rotation.m[r][c];
      return 1;
    }
    case 6:
      // Seven arguments: position, direction, then time. Keys must arrive in rising time order; a
      // late or seventeenth key returns 0.
      return track.AddKeyPair(ArgVector(args, 0), ArgVector(args, -3), args.Float(-6)) ? 1 : 0;
    case 7:
      track.Clear();
      return 1;
    default:
      return 0;
  }
}

Vec4 SceneCurve::ValueAt(float t) const {
  // The modes differ below four keys: linear works from a single key, while the spline gives
  // zeros.
  return mode == 1 ? track.EvaluateSpline(t) : track.EvaluateLinear(t);
}

int SceneCurve::Command(std::int32_t* result, std::int32_t command, const ScriptArgs& args) {
  if (command == 0) {
    ready = 1;
    return 1;
  }
  if (!ready) return 0;
  switch (command) {
    case 1:
      return MoveUnder(args.Int(0));
    case 2: {
      const std::int32_t m = args.Int(0);
      // An unknown mode falls back to linear and the command still succeeds.
      mode = m == 0 || m == 1 ? m : 0;
      return 1;
    }
    case 3:
      return track.AddKey(ArgVector(args, 0), args.Float(-3)) ? 1 : 0;
    case 4:
      track.Clear();
      return 1;
    case 5:
      if (result) *result = ScriptFloatBits(ValueAt(args.Float(0)).x);
      return 1;
    default:
      return 0;
  }
}

// The type field alone decides the cast, so it must match the object's real class.
Vec4 StagingValueAt(const SceneObject* object, float t) {
  if (!object) return {0, 0, 0, 1};
  if (object->type == kScenePath) return static_cast<const ScenePath*>(object)->PositionAt(t);
  if (object->type == kSceneCurve) return static_cast<const SceneCurve*>(object)->ValueAt(t);
  return {0, 0, 0, 1};
}

MotionClip* FindCurrentBankClip(std::uint32_t id) {
  SceneResourceRegistry* registry = GetSceneRegistry();
  if (!registry) return nullptr;
  RegistryEntry* entry = registry->FindCurrent(id);
  // The state is tested before built is used; an entry that is loaded but not yet built gives
  // null. Callers store the pointer without releasing it.
  if (!entry || entry->state != kEntryModelChunk) return nullptr;
  return static_cast<MotionClip*>(entry->built);
}

// ---- Camera

namespace {

// Commands 21-24: a path or curve (its clock from 0), or no object at all (the reference is
// cleared); another kind of object is refused and the reference stays.
int SetReference(SceneObject* self, TimedReference* reference, std::int32_t id) {
  SceneObject* object = SceneObject::FindById(self->sceneRoot, id);
  if (object && !IsPathOrCurve(object)) return 0;
  reference->object = object;
  reference->clock = 0.0f;
  return 1;
}

}  // namespace

int SceneCamera::Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) {
  // Commands 0, 1 and 11 are handled ahead of the ready test, so they work on a camera that is not
  // set up yet.
  switch (command) {
    case 0:
      if (ready) return 0;
      InitSceneView(&view, &viewCopy, 640.0f / 448.0f);
      fogFlag = 0;
      frameSource.SetView(&view);
      ready = 1;
      return 1;
    case 1:
      return MoveUnder(args.Int(0));
    case 11:
      animationEnabled = args.Int(0);
      return 1;
    default:
      break;
  }
  if (!ready) return 0;
  switch (command) {
    case 2:
      // An id that is not found stores null and still returns 1, which hands the view back to the
      // path and curve references.
      animation = FindCurrentBankClip(args.Word(0));
      clock = 0.0f;
      return 1;
    case 3: {
      Vec4 eye = ArgVector(args, 0);
      eye.w = 1.0f;
      SetViewEyeTarget(&view, eye, view.target, 0.0f);
      return 1;
    }
    case 4: {
      Vec4 target = ArgVector(args, 0);
      target.w = 1.0f;
      SetViewEyeTarget(&view, view.eye, target, 0.0f);
      return 1;
    }
    case 6:
      SetViewFov(&view, args.Float(0) * kSceneDegrees);
      return 1;
    case 7:
      SetViewNearFar(&view, args.Float(0), args.Float(-1));
      return 1;
    case 8:
      SetViewRoll(&view, args.Float(0) * kSceneDegrees);
      return 1;
    case 9:
      fogFlag = args.Int(0);
      // The last argument, -6, is passed ahead of the three bytes at -3, -4 and -5.
      SetViewFog(&view, args.Float(-1), args.Float(-2), ArgByte(args, -6), ArgByte(args, -3),
                 ArgByte(args, -4), ArgByte(args, -5));
      return 1;
    case 10:
      enabled = args.Int(0);
      return 1;
    case 21:
      return SetReference(this, &eyePath, args.Int(0));
    case 22:
      return SetReference(this, &targetPath, args.Int(0));
    case 23:
      return SetReference(this, &rollCurve, args.Int(0));
    case 24:
      return SetReference(this, &fovCurve, args.Int(0));
    default:
      return 0;
  }
}

void SceneCamera::OwnUpdate(SceneRenderContext* context, float dt) {
  SceneObject::OwnUpdate(context, dt);
  if (animation && animationEnabled) {
    // The clock times the frame rate gives a position in frames: 1.5 at a rate of 30 is 45.
    // Returning here leaves the reference clocks unchanged, so they carry on from the same place
    // once the clip is gone or switched off.
    ApplyCameraAnimation(&view, animation, clock * static_cast<float>(FrameRateOf(context)));
    return;
  }
  if (eyePath.object) {
    // The clock moves before the sample is taken, so the first update after a reference is set
    // reads at dt, not at 0.
    eyePath.clock += dt;
    SetViewEyeTarget(&view, StagingValueAt(eyePath.object, eyePath.clock), view.target, 0.0f);
  }
  if (targetPath.object) {
    targetPath.clock += dt;
    // Runs after the eye path so that view.eye is already this update's position.
    SetViewEyeTarget(&view, view.eye, StagingValueAt(targetPath.object, targetPath.clock), 0.0f);
  }
  if (rollCurve.object) {
    rollCurve.clock += dt;
    // The curve's x is in degrees: 90 becomes about 1.5708 radians.
    SetViewRoll(&view, StagingValueAt(rollCurve.object, rollCurve.clock).x * kSceneDegrees);
  }
  if (fovCurve.object) {
    fovCurve.clock += dt;
    SetViewFov(&view, StagingValueAt(fovCurve.object, fovCurve.clock).x * kSceneDegrees);
  }
}

// ---- Light

namespace {

// Colour slots keep their w (0 for the lights, 1 for the directional ambient).
void SetColour(LightSet* block, int slot, const Vec4& c) {
  block->slots[slot] = {c.x, c.y, c.z, block->slots[slot].w};
}

// Stricter than the camera's SetReference: a path is refused and the old reference stays. An id
// that matches nothing clears the reference and returns 1.
int SetCurve(SceneObject* self, TimedReference* reference, std::int32_t id) {
  SceneObject* object = SceneObject::FindById(self->sceneRoot, id);
  if (object && object->type != kSceneCurve) return 0;
  reference->object = object;
  reference->clock = 0.0f;
  return 1;
}

}  // namespace

int SceneLight::Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) {
  switch (command) {
    case 0:
      ready = 1;
      return 1;
    case 1:
      return MoveUnder(args.Int(0));
    default:
      break;
  }
  if (!ready) return 0;
  switch (command) {
    case 2:
      animation = FindCurrentBankClip(args.Word(0));
      clock = 0.0f;
      return 1;
    case 3:
      lights.mode = args.Int(0);
      return 1;
    case 4: {
      const std::int32_t i = args.Int(0);
      // An index outside 0 to 2 is ignored but still reported as success.
      if (i < 0 || i > 2) return 1;
      SetLightVectorDirection(&lights.directional, i, ArgVector(args, -1));
      return 1;
    }
    case 5: {
      const std::int32_t i = args.Int(0);
      if (i < 0 || i > 2) return 1;
      Vec4 p = ArgVector(args, -1);
      p.w = 1.0f;
      SetLightVector(&lights.point, i, p);
      return 1;
    }
    case 6: {
      const std::int32_t i = args.Int(0);
      if (i < 0 || i > 2) return 1;
      // Light i's colour is in slot 3 + i, the ambient colour in slot 6. Both sets are written, so
      // the colour is there whichever set the mode selects.
      SetColour(&lights.directional, 3 + i, ArgVector(args, -1));
      SetColour(&lights.point, 3 + i, ArgVector(args, -1));
      return 1;
    }
    case 7:
      SetColour(&lights.directional, 6, ArgVector(args, 0));
      SetColour(&lights.point, 6, ArgVector(args, 0));
      return 1;
    case 23: {
      std::int32_t i = args.Int(0);
      // Here a bad index selects light 0, unlike commands 4 to 6, which ignore it.
      if (i < 0 || i >= 3) i = 0;
      return SetCurve(this, &colourCurves[i], args.Int(-1));
    }
    case 24:
      return SetCurve(this, &ambientCurve, args.Int(0));
    default:
      return 0;
  }
}

void SceneLight::OwnUpdate(SceneRenderContext* context, float dt) {
  SceneObject::OwnUpdate(context, dt);
  if (animation) {
    const float t = clock * static_cast<float>(FrameRateOf(context));
    if (lights.mode == kSceneLightsPoint)
      ApplyPointLightAnimation(&lights, animation, t);
    else
      ApplyLightAnimation(&lights, animation, t);
    return;
  }
  // Curves write only to the active set, whereas the colour commands write to both. A slot without
  // a curve keeps its colour.
  LightSet* block = lights.Active();
  for (int i = 0; i < 3; ++i) {
    TimedReference& curve = colourCurves[i];
    if (!curve.object) continue;
    curve.clock += dt;
    // A linear curve returns a time in w; SetColour takes only x, y and z, so it never reaches the
    // slot.
    SetColour(block, 3 + i, StagingValueAt(curve.object, curve.clock));
  }
  if (ambientCurve.object) {
    ambientCurve.clock += dt;
    SetColour(block, 6, StagingValueAt(ambientCurve.object, ambientCurve.clock));
  }
}
