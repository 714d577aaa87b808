/*
 * Steers a run of neighbouring instances in the renderer's effect manager on behalf of scripts;
 * instance n of the group lives in slot firstSlot + n. Command is the entry point, and apart from
 * commands 0, 1 and 8 it refuses everything until Setup has found the renderer and recorded the
 * slot range. Moves and turns edit the instances' local matrices directly, as differences from the
 * stored position and rotation, while other commands travel as command words through Send. Each
 * update, OwnUpdate samples the path, if there is one, and feeds the same MoveGroup and TurnGroup.
 */
#include "scene/effect_object.h"

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "scene/scene_models.h"
#include "scene/scene_renderer.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_staging.h"

namespace {

// Overwrites the target on each call, so of several renderers visited the last one wins.
int StoreLast(SceneObject* object, void* user) {
  *static_cast<SceneObject**>(user) = object;
  return 1;
}

// Alpha lands in the top byte, then red, green and blue: (1, 0.5, 0.25, 2) gives 255, 127, 63 and
// 510 & 0xff = 254, packed as 0xfeff7f3f.
std::uint32_t PackColour(float r, float g, float b, float a) {
  auto byte = [](float f) {
    // Truncated; fractions outside 0..1 keep their low byte as the packing always did.
    const float v = f * 255.0f;
    // Converting a float that int32 cannot hold is undefined, so such values give 0. NaN fails
    // both comparisons and ends here too.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0u;
    // Going through the signed type lets negatives wrap: -1.0 becomes -255, whose low byte is 1.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) & 0xffu;
  };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Translation sits in row 3. With it cleared, the transpose of the result is its inverse, provided
// the 3x3 part is orthonormal.
Mat4 RotationOnly(const Mat4& m) {
  Mat4 r = m;
  for (int i = 0; i < 3; ++i) r.m[i][3] = 0.0f;
  r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
  r.m[3][3] = 1.0f;
  return r;
}

// Callers test HasLength first.
Mat4 LookAlong(const Vec4& direction) {
  Mat4 r = MatrixIdentity();
  BuildLookBasis(&r, direction, {0, 1, 0, 0});
  return r;
}

// A direction of no length has no basis: turning along it would flatten every instance.
bool HasLength(const Vec4& d) { return d.x * d.x + d.y * d.y + d.z * d.z > 0.0f; }

}  // namespace

// The range check keeps an index from reaching a neighbouring group's slots. Before Setup,
// renderer is null and count is 0, so callers get nullptr.
EffectInstance* SceneEffectObject::Instance(std::int32_t n) const {
  if (!renderer || n < 0 || n >= count) return nullptr;
  return renderer->context.effects.GetInstance(firstSlot + n);
}

// All receivers get the same arg. Command passes pointers to its own locals here, which are valid
// only until the call returns.
void SceneEffectObject::Send(std::int32_t n, std::uint32_t word, EffectCommandArg arg) {
  if (n == kEffectGroupAll) {
    for (std::int32_t i = 0; i < count; ++i)
      if (EffectInstance* e = Instance(i)) e->Command(word, arg);
  } else if (EffectInstance* e = Instance(n)) {
    e->Command(word, arg);
  }
}

// A failure leaves ready at 0 and the slot range untouched, so the command can be given again with
// other resources.
int SceneEffectObject::Setup(std::uint32_t effectId, std::uint32_t packageId) {
  if (ready || !sceneRoot) return 0;
  SceneObject* found = nullptr;
  WalkSceneObjectsOfType(sceneRoot, kSceneRenderer, StoreLast, &found);
  renderer = static_cast<SceneRenderer*>(found);
  SceneResourceRegistry* registry = GetSceneRegistry();
  if (!renderer || !registry) return 0;
  const int bank = registry->OtherBank();
  RegistryEntry* effect = registry->Find(bank, effectId);
  RegistryEntry* package = registry->Find(bank, packageId);
  if (!effect || !effect->data || !package) return 0;
  if (package->state != kEntryTexturePackage || !package->built) return 0;
  // The prepared package starts with its cell base as a 16-bit little-endian value, which the
  // loader takes for the new instances.
  const auto cellBase = ReadLeField<std::uint16_t>(package->built, 0);
  std::int32_t first = 0;
  std::int32_t made = 0;
  if (!renderer->context.effects.LoadEffectBlob(effect->data, effect->size, &first, &made,
                                                cellBase))
    return 0;
  firstSlot = first;
  count = made;
  ready = 1;
  return 1;
}

// Replaces the old group position with p and keeps each instance's own offset: x = 3 moved from 0
// to 10 gives 3 - 0 + 10 = 13, and a repeat gives 13 - 10 + 10 = 13. p.w is ignored.
void SceneEffectObject::MoveGroup(const Vec4& p) {
  for (std::int32_t i = 0; i < count; ++i) {
    EffectInstance* e = Instance(i);
    if (!e) continue;
    float* t = e->local.m[3];
    t[0] = t[0] - position.x + p.x;
    t[1] = t[1] - position.y + p.y;
    t[2] = t[2] - position.z + p.z;
    t[3] = 1.0f;
  }
  position = {p.x, p.y, p.z, 1.0f};
}

void SceneEffectObject::TurnGroup(const Mat4& r) {
  // The transpose undoes the current rotation before r is applied, so r is absolute: passing the
  // current rotation again yields an identity delta.
  const Mat4 delta = MatrixMultiply(MatrixTranspose(RotationOnly(rotation)), r);
  for (std::int32_t i = 0; i < count; ++i)
    if (EffectInstance* e = Instance(i)) e->local = MatrixMultiply(e->local, delta);
  rotation = r;
}

std::int32_t SceneEffectObject::PreRoll(float total, float step) {
  // Written as a negation so that a NaN total is refused as well.
  if (!(total > 0.0f)) return 0;
  // A step that never reaches the total, or reaches it only after very many steps, runs none.
  if (!(step > 0.0f) || !(std::ceil(total / step) <= kEffectPreRollMaxSteps)) return 0;
  std::int32_t steps = 0;
  // Runs whole steps and may overshoot: total 1.0 with step 0.3 takes 4 steps, 1.2 in all. The
  // step bound ends the loop should rounding keep the sum below the total.
  for (float done = 0.0f; done < total && steps <= kEffectPreRollMaxSteps; done += step) {
    for (std::int32_t i = 0; i < count; ++i)
      if (EffectInstance* e = Instance(i)) e->Update(step);
    ++steps;
  }
  return steps;
}

// Script arguments are read at 0, -1, -2 and so on. A return of 1 means the command was accepted,
// not that an instance was reached.
int SceneEffectObject::Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) {
  if (command == 0) return Setup(args.Word(0), args.Word(-1));
  if (command == 1) return MoveUnder(args.Int(0));
  // Handled ahead of the ready check; with no group loaded, Send simply finds no instances.
  if (command == 8) {
    path = nullptr;
    pathClock = 0.0f;
    Send(kEffectGroupAll, EffectCommandWord(1, 0, 0, 0), {});
    return 1;
  }
  if (!ready) return 0;
  // An instance index only for commands 12 to 18, whose next three arguments fill the command
  // word, leaving the payload to start at -4.
  const std::int32_t n = args.Int(0);
  auto word = [&](std::uint32_t operation) {
    return EffectCommandWord(operation, args.Word(-1), args.Word(-2), args.Word(-3));
  };
  switch (command) {
    case 3: {
      const bool on = args.Int(0) != 0;
      // Null switches the instances off. Switching on also rewinds them, so a group starts over
      // instead of resuming.
      Send(kEffectGroupAll, EffectCommandWord(0, 0, 0, 0), EffectCommandArg::Pointer(on ? this : nullptr));
      if (on) Send(kEffectGroupAll, EffectCommandWord(1, 0, 0, 0), {});
      return 1;
    }
    case 4: {
      SceneObject* o = SceneObject::FindById(sceneRoot, args.Int(0));
      // An unknown id or an object of another type gives null, which detaches the group.
      auto* model = o && o->type == kSceneModel ? static_cast<SceneModel*>(o) : nullptr;
      const std::int32_t bone = args.Int(-1);
      // Any model will do, set up or not: its bone source answers a bone it does not have
      // (yet) with the identity, so a hang given before the model's setup follows the bone
      // once there is one.
      for (std::int32_t i = 0; i < count; ++i) {
        if (EffectInstance* e = Instance(i)) {
          e->attachment = model ? &model->bones : nullptr;
          e->boneIndex = model ? bone : 0;
        }
      }
      return 1;
    }
    case 5:
      // An unknown id clears the path, and the group stays where it last was.
      path = SceneObject::FindById(sceneRoot, args.Int(0));
      pathClock = 0.0f;
      return 1;
    case 6:
      MoveGroup({args.Float(0), args.Float(-1), args.Float(-2), 1.0f});
      return 1;
    case 7: {
      const Vec4 d{args.Float(0), args.Float(-1), args.Float(-2), 0.0f};
      if (HasLength(d)) TurnGroup(LookAlong(d));
      return 1;
    }
    case 10:
      // The angles describe the whole rotation, not an increment, since TurnGroup takes an
      // absolute one.
      TurnGroup(MatrixMultiply(MatrixMultiply(MatrixRotationX(args.Float(0)),
                                              MatrixRotationY(args.Float(-1))),
                               MatrixRotationZ(args.Float(-2))));
      return 1;
    case 11:
      PreRoll(args.Float(0), args.Float(-1));
      return 1;
    case 12: {
      const Vec4 v{args.Float(-4), args.Float(-5), args.Float(-6), 1.0f};
      Send(n, word(2), EffectCommandArg::Pointer(&v));
      return 1;
    }
    case 13: {
      Mat4 m;
      BuildBasisMatrix(&m, {args.Float(-4), args.Float(-5), args.Float(-6), 0.0f},
                       {args.Float(-7), args.Float(-8), args.Float(-9), 0.0f},
                       {args.Float(-10), args.Float(-11), args.Float(-12), 1.0f});
      Send(n, word(3), EffectCommandArg::Pointer(&m));
      return 1;
    }
    case 14: {
      EffectValue v;
      v.selector = args.Int(-4);
      v.size = 4;
      v.format = kEffectValueFloat;
      v.payload.f = args.Float(-5);
      Send(n, word(6), EffectCommandArg::Pointer(&v));
      return 1;
    }
    case 15: {
      EffectValue v;
      // The selector is fixed, so the colour already starts at -4.
      v.selector = 13;
      v.size = 4;
      v.format = kEffectValuePointer;
      v.payload.u = PackColour(args.Float(-4), args.Float(-5), args.Float(-6), args.Float(-7));
      Send(n, word(6), EffectCommandArg::Pointer(&v));
      return 1;
    }
    case 16:
    case 17:
    case 18: {
      EffectValue v;
      v.selector = args.Int(-4);
      // Declared outside the branches because v keeps pointers to them until Send has run.
      Vec4 a{0, 0, 0, 1};
      Vec4 b{0, 0, 0, 0};
      if (command != 16) a = {args.Float(-5), args.Float(-6), args.Float(-7), 1.0f};
      if (command == 17) {
        v.SetSecondWord(1);
        v.payload.p = &a;
      } else if (command == 18) {
        b = {args.Float(-8), args.Float(-9), args.Float(-10), 0.0f};
        v.SetSecondWord(5);
        v.payload.p = &a;
        v.extra = &b;
      }
      Send(n, word(5), EffectCommandArg::Pointer(&v));
      return 1;
    }
    default:
      return 0;
  }
}

void SceneEffectObject::OwnUpdate(SceneRenderContext* context, float dt) {
  SceneObject::OwnUpdate(context, dt);
  if (!path) return;
  // Advanced before sampling, so the first update after command 5 reads the path at dt, not at 0.
  pathClock += dt;
  const Vec4 p = StagingValueAt(path, pathClock);
  // Only a ScenePath may be cast; other objects leading the group give the default up vector.
  const Vec4 direction = path->type == kScenePath
                             ? static_cast<ScenePath*>(path)->DirectionAt(pathClock)
                             : GetDefaultUpVector();
  MoveGroup(p);
  // Where the path has no direction, the group keeps its last turn.
  if (HasLength(direction)) TurnGroup(LookAlong(direction));
}
