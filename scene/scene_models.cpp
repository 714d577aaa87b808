/*
 * Turns script commands into the state of a model or a soft-body host, and steps the model's state
 * each frame. Command 0 has to succeed first: it finds the resource in the registry's other bank,
 * builds it on first use and readies the object, and until then other commands return 0. Motion
 * commands only choose clips and set clocks; OwnUpdate then follows the path, advances the frames
 * and writes the pose into the draw node, and OwnDraw queues the object with the render context.
 * Objects on one resource share its ModelInstance but have a DrawNode each, and a soft-body host
 * works on the node of the model it is hooked to.
 */
#include "scene/scene_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/game_memory.h"
#include "render/model_files.h"
#include "render/motion_clips.h"
#include "scene/scene_renderer.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_staging.h"
#include "scene/soft_body_blobs.h"

namespace {

// Returning 1 lets the walk go on, so each match overwrites the one before and the last one
// remains.
int StoreLast(SceneObject* object, void* user) {
  *static_cast<SceneObject**>(user) = object;
  return 1;
}

// Returning 0 ends the walk at the first match.
int StoreFirst(SceneObject* object, void* user) {
  *static_cast<SceneObject**>(user) = object;
  return 0;
}

SceneRenderer* FindRenderer(SceneObject* root, bool first) {
  SceneObject* found = nullptr;
  WalkSceneObjectsOfType(root, kSceneRenderer, first ? StoreFirst : StoreLast, &found);
  return static_cast<SceneRenderer*>(found);
}

// The type test is what makes the cast valid; an id that belongs to another kind of object counts
// as not found.
SceneModel* FindModel(SceneObject* self, std::int32_t id) {
  SceneObject* o = SceneObject::FindById(self->sceneRoot, id);
  return o && o->type == kSceneModel ? static_cast<SceneModel*>(o) : nullptr;
}

// Builds the resource's model once: the header part copied into the context heap, the
// geometry moved into the second pool, the loaded block given back.
ModelInstance* BuildModel(SceneRootObject* root, RegistryEntry* entry) {
  // Later objects on the same resource get the same instance, so anything changed in it shows in
  // all of them.
  if (entry->state == kEntryModel) return static_cast<ModelInstance*>(entry->built);
  if (!entry->data || !root->heap || !root->secondPool) return nullptr;
  const auto* file = static_cast<const std::uint8_t*>(entry->data);
  // Has to come before the reads below, since the sizes and offsets used for the copies are taken
  // from the file itself.
  if (!CheckModelFile(file, entry->size)) return nullptr;
  const std::uint32_t total = ReadLeField<std::uint32_t>(file, 8);
  // The word at +12 of the first mesh record serves as the split point: bytes before it are the
  // header part, the rest is geometry. With total 0x5000 and h 0x1000, 0x4000 bytes go to the
  // second pool.
  const std::uint32_t h = ReadLeField<std::uint32_t>(file, MeshRecordOffset(0) + 12);
  auto* header = static_cast<std::uint8_t*>(AllocPool(root->heap, h));
  if (!header) return nullptr;
  std::memcpy(header, file, h);
  // Run-time words start empty whatever the file holds.
  const XvmdHeader hd = ReadLeField<XvmdHeader>(header, 0);
  WriteLeField<std::uint32_t>(header, offsetof(XvmdHeader, built), 0);
  for (std::uint32_t i = 0; i < hd.meshCount; ++i) {
    WriteLeField<std::uint32_t>(header, MeshRecordOffset(i) + 16, 0);
    WriteLeField<std::uint32_t>(header, MeshRecordOffset(i) + 48, 0);
  }
  const std::uint32_t geometryBytes = total - h;
  auto* geometry = static_cast<std::uint8_t*>(
      AllocPoolAligned(root->secondPool, 16, std::max<std::uint32_t>(geometryBytes, 16)));
  if (!geometry) return nullptr;
  if (geometryBytes) std::memcpy(geometry, file + h, geometryBytes);
  // `file` points into this block, so it can be freed only after both copies. From here the entry
  // holds just the header part, and its size shrinks to match.
  FreePoolBlock(root->heap, entry->data);
  entry->data = header;
  entry->size = h;
  ModelInstance* model = NewModelInstanceRecord(root->heap, header, h, geometry, geometryBytes, 0);
  if (!model) return nullptr;
  entry->built = model;
  // Set last, because the early return above trusts this state to mean that `built` is a finished
  // model.
  entry->state = kEntryModel;
  return model;
}

// The cell base is the first 16-bit word of the built package, so `built` must not be null here.
std::uint16_t PackageCellBase(const RegistryEntry* entry) {
  return ReadLeField<std::uint16_t>(entry->built, 0);
}

// Subtracting `span` until the frame is back at or below `end` (or adding it until it is at
// or above `start`), in one step. An empty range has nothing to wrap.
float WrapDown(float frame, float start, float end) {
  // With a range of 0 to 10 and frame 23, (23 - 10) / 10 = 1.3 rounds up to 2 spans, giving 3. The
  // negated comparisons also send a NaN back unchanged.
  const float span = end - start;
  if (!(span > 0.0f) || !(frame > end)) return frame;
  return frame - std::ceil((frame - end) / span) * span;
}

// The mirror case for backward play: in 0 to 10, frame -13 is 1.3 spans short, so two spans are
// added and the result is 7.
float WrapUp(float frame, float start, float end) {
  const float span = end - start;
  if (!(span > 0.0f) || !(frame < start)) return frame;
  return frame + std::ceil((start - frame) / span) * span;
}

// Row 3 holds the position and is left alone, so turning the object does not move it.
void SetRotationRows(Mat4* world, const Mat4& rotation) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) world->m[r][c] = rotation.m[r][c];
}

}  // namespace

int SceneModel::FrameRate() const {
  return renderer ? renderer->context.frameRate : kSceneFrameRate;
}

// Zero before setup and after release, which makes PlayMotion refuse any clip with bones and stops
// other objects from attaching to this one.
std::uint32_t SceneModel::BoneCount() const { return nodeReady_ ? node.boneCount : 0; }

// Runs once per object. A failure leaves `ready` at 0, so the command can be tried again, and a
// model built by then is reused. The texture package is optional: without it the cell base keeps
// its value.
int SceneModel::Setup(std::uint32_t modelId, std::uint32_t packageId) {
  if (ready || !sceneRoot) return 0;
  // The last renderer found supplies the frame rate, while the texture package below is prepared
  // by the first one.
  renderer = FindRenderer(sceneRoot, false);
  SceneResourceRegistry* registry = GetSceneRegistry();
  if (!registry) return 0;
  const int bank = registry->OtherBank();
  RegistryEntry* entry = registry->Find(bank, modelId);
  if (!entry) return 0;
  model = BuildModel(sceneRoot, entry);
  if (!model) return 0;
  if (!InitDrawNode(sceneRoot->heap, &node, model)) return 0;
  nodeReady_ = true;
  current = nullptr;
  crossFading = 0;
  if (RegistryEntry* package = registry->Find(bank, packageId)) {
    if (package->state != kEntryTexturePackage && package->data) {
      if (SceneRenderer* first = FindRenderer(sceneRoot, true))
        first->PrepareTexturePackage(packageId);
    }
    // The state is tested again because the preparation above may just have changed it.
    if (package->state == kEntryTexturePackage && package->built)
      textureCellBase = static_cast<std::int16_t>(PackageCellBase(package));
  }
  // The cell base is kept signed but the node takes it unsigned; the cast keeps the bits, so -16
  // is stored as 0xFFF0.
  node.textureRow = static_cast<std::uint16_t>(textureCellBase);
  bones.SetNode(&node);
  ready = 1;
  return 1;
}

int SceneModel::PlayMotion(std::uint32_t id, float crossFadeSeconds) {
  MotionClip* clip = FindCurrentBankClip(id);
  // A clip with more bones than the node would address bones that are not there.
  if (!clip || clip->boneCount > BoneCount()) {
    current = nullptr;
    crossFading = 0;
    return 0;
  }
  // A fade needs a motion to fade from. While it runs, the old clip is held still at
  // previousFrame, `frame` counts elapsed fade frames and newFrame is the position in the new
  // clip. A fade of 0.5 s at 60 frames a second gives a crossLength of 30.
  if (crossFadeSeconds > 0.0f && current) {
    previous = current;
    previousFrame = frame;
    crossFading = 1;
    frame = 0.0f;
    crossStart = 0.0f;
    crossLength = crossFadeSeconds * static_cast<float>(FrameRate());
  } else {
    crossFading = 0;
    frame = 0.0f;
  }
  current = clip;
  newFrame = 0.0f;
  return 1;
}

// Arguments are read downwards from the top of the script stack: index 0 is the first, -1 the
// second. Times arrive in seconds and angles in degrees.
int SceneModel::Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) {
  if (command == 0) return Setup(args.Word(0), args.Word(-1));
  if (!ready) return 0;
  const float f = static_cast<float>(FrameRate());
  switch (command) {
    case 1:
      return MoveUnder(args.Int(0));
    case 2:
      visible = args.Int(0);
      return 1;
    case 3:
      enabled = args.Int(0);
      return 1;
    case 4: {
      const int played = PlayMotion(args.Word(0), args.Float(-1));
      // Reset even when the motion was refused, so a script has to set speed, loop and range after
      // playing, not before.
      speed = 1.0f;
      loop = 1;
      rangeStart = rangeEnd = -1.0f;
      return played;
    }
    case 5:
      textureCellBase = static_cast<std::int16_t>(args.Int(0));
      secondValue = static_cast<std::int16_t>(args.Int(-1));
      node.textureRow = static_cast<std::uint16_t>(textureCellBase);
      return 1;
    case 6: {
      SceneModel* parentModel = FindModel(this, args.Int(0));
      const std::int32_t bone = args.Int(-1);
      // A model cannot hang from itself, and the bone must exist in the parent. Any failure also
      // detaches the model from the parent it had.
      if (parentModel && parentModel != this && bone >= 0 &&
          static_cast<std::uint32_t>(bone) < parentModel->BoneCount()) {
        AttachDrawNode(&node, &parentModel->node, static_cast<std::uint16_t>(bone));
        return 1;
      }
      DetachDrawNode(&node);
      return 0;
    }
    case 7:
      node.world.m[3][0] = args.Float(0);
      node.world.m[3][1] = args.Float(-1);
      node.world.m[3][2] = args.Float(-2);
      return 1;
    case 8:
      BuildLookBasis(&node.world, {args.Float(0), args.Float(-1), args.Float(-2), 0.0f},
                     {0, 1, 0, 0});
      return 1;
    case 9: {
      const Vec4 axis = Vec3Normalize({args.Float(0), args.Float(-1), args.Float(-2), 0.0f});
      const float angle = args.Float(-3) * kSceneDegrees;
      Mat4 rotation;
      BuildAxisRotationMatrix(&rotation, axis, std::cos(angle), std::sin(angle));
      SetRotationRows(&node.world, rotation);
      return 1;
    }
    case 10:
      speed = args.Float(0);
      return 1;
    case 11:
      loop = args.Int(0);
      return 1;
    case 12:
      // Ending the fade makes `frame` a clip position again; otherwise the new value would be
      // taken as elapsed fade time.
      frame = args.Float(0) * f;
      crossFading = 0;
      return 1;
    case 13:
      rangeStart = args.Float(0);
      rangeEnd = args.Float(-1);
      return 1;
    case 14: {
      SceneObject* o = SceneObject::FindById(sceneRoot, args.Int(0));
      // An unknown id, or an object that is not a light, clears the light set and still returns 1.
      lights = o && o->type == kSceneLight ? &static_cast<SceneLight*>(o)->lights : nullptr;
      return 1;
    }
    case 15: {
      SceneResourceRegistry* registry = GetSceneRegistry();
      RegistryEntry* entry =
          registry ? registry->Find(registry->OtherBank(), args.Word(0)) : nullptr;
      MotionClip* clip = entry && entry->state == kEntryModelChunk
                             ? static_cast<MotionClip*>(entry->built)
                             : nullptr;
      // With no built clip both arguments are null, which clears the target, and the command still
      // succeeds.
      SetFrameAnimationTarget(&frameAnimation, clip ? &node : nullptr, clip);
      return 1;
    }
    case 16: {
      SceneResourceRegistry* registry = GetSceneRegistry();
      RegistryEntry* entry = registry ? registry->FindCurrent(args.Word(0)) : nullptr;
      if (!entry || !entry->data) return 0;
      return InitFrameChannels(&frameAnimation, entry->data, entry->size, args.Float(-1)) ? 1 : 0;
    }
    case 17: {
      // The product is taken in the order X, Y, Z; another order gives another orientation for the
      // same angles.
      const Mat4 rotation =
          MatrixMultiply(MatrixMultiply(MatrixRotationX(args.Float(0) * kSceneDegrees),
                                        MatrixRotationY(args.Float(-1) * kSceneDegrees)),
                         MatrixRotationZ(args.Float(-2) * kSceneDegrees));
      SetRotationRows(&node.world, rotation);
      return 1;
    }
    case 18:
      unreadWord = args.Int(0);
      return 1;
    case 19:
      // Read as unsigned, so a negative argument becomes a huge number and ends up as 255 rather
      // than 0.
      alphaRef = static_cast<std::int32_t>(std::min<std::uint32_t>(args.Word(0), 255));
      return 1;
    case 20: {
      const std::int32_t id = args.Int(0);
      MotionClip* clip = FindCurrentBankClip(static_cast<std::uint32_t>(id));
      // Only id -1 removes the overlay. Another id without a clip returns 0 and leaves the present
      // overlay in place.
      if (!clip && id != -1) return 0;
      overlay = clip;
      return 1;
    }
    case 21: {
      // Only a path or a curve can lead the model; no object clears the path.
      SceneObject* o = SceneObject::FindById(sceneRoot, args.Int(0));
      if (o && o->type != kScenePath && o->type != kSceneCurve) return 0;
      path = o;
      pathClock = 0.0f;
      return 1;
    }
    case 22:
      shadowCasting = args.Int(0);
      return 1;
    case 23:
      shadowReceiving = args.Int(0);
      return 1;
    case 24:
      flag24 = args.Int(0);
      return 1;
    default:
      return 0;
  }
}

void SceneModel::AdvanceMotion(float f, float dt) {
  if (crossFading) {
    // Fade time ignores `speed`, so a slowed or reversed motion cannot stall the fade.
    frame += f * dt;
    const float span = crossLength - crossStart;
    // The weight of the new motion: 15 elapsed frames of a 30-frame fade give 0.5. A fade without
    // length counts as finished at once.
    const float w = span > 0.0f ? frame / span : 1.0f;
    if (w >= 1.0f) {
      crossFading = 0;
      // `frame` changes meaning here, from elapsed fade frames to a clip position, so the new
      // motion carries on from where the fade had brought it.
      frame = newFrame;
      return;
    }
    newFrame += f * dt;
    const float last = current && current->frameCount ? current->frameCount - 1.0f : 0.0f;
    // A motion of one frame has nowhere to wrap to.
    newFrame = last > 0.0f ? WrapDown(newFrame, 0.0f, last) : 0.0f;
    return;
  }
  if (!current) return;
  frame += f * speed * dt;
  const float last = current->frameCount ? current->frameCount - 1.0f : 0.0f;
  // The range is kept in seconds, and a negative value means the clip's own limit. In a clip of 6
  // frames the last is 5: a rangeEnd of 0.08 at 60 frames a second gives 4.8, and 0.2 is cut from
  // 12 to 5.
  const float end = rangeEnd >= 0.0f ? std::min(rangeEnd * f, last) : last;
  const float start = rangeStart >= 0.0f ? std::max(std::min(rangeStart * f, last), 0.0f) : 0.0f;
  if (loop) frame = speed > 0.0f ? WrapDown(frame, start, end) : WrapUp(frame, start, end);
  // Stops a motion that does not loop at the end it runs towards. If the range is reversed, start
  // is applied last and wins.
  frame = std::max(std::min(frame, end), start);
}

void SceneModel::OwnUpdate(SceneRenderContext* context, float dt) {
  SceneObject::OwnUpdate(context, dt);
  if (!nodeReady_) return;
  const float f = static_cast<float>(context ? context->frameRate : kSceneFrameRate);
  if (path) {
    pathClock += dt;
    const Vec4 position = StagingValueAt(path, pathClock);
    // Only a path object supplies a direction; behind a curve the model takes its basis from the
    // default up vector.
    const Vec4 direction = path->type == kScenePath
                               ? static_cast<ScenePath*>(path)->DirectionAt(pathClock)
                               : GetDefaultUpVector();
    BuildLookBasis(&node.world, direction, {0, 1, 0, 0});
    node.world.m[3][0] = position.x;
    node.world.m[3][1] = position.y;
    node.world.m[3][2] = position.z;
  }
  // Read before AdvanceMotion, which may clear crossFading. The update in which the fade ends then
  // still takes the fade branch and shows the new motion alone.
  const bool wasFading = crossFading != 0;
  AdvanceMotion(f, dt);
  if (wasFading) {
    if (!crossFading) {
      UpdateDrawNode(&node, current, frame);
    } else if (previous) {
      const float span = crossLength - crossStart;
      UpdateDrawNodeBlended(&node, previous, current, previousFrame, newFrame,
                            span > 0.0f ? frame / span : 1.0f);
    } else {
      UpdateDrawNode(&node, current, newFrame);
    }
    // The overlay and the frame channels are skipped while fading, so the channels get no dt and
    // stand still until the fade is over.
    return;
  }
  Pose(dt);
}

// The rest pose comes first, so bones that no clip drives do not keep the last frame's values. The
// overlay goes on after the main motion and has no clock of its own: it is read at the same
// `frame`. Finishing the pose has to follow all the layers.
void SceneModel::Pose(float dt) {
  SetDrawNodeRestPose(&node);
  if (current) DrawModelChunk(&node, current, frame);
  if (overlay) DrawModelChunk(&node, overlay, frame);
  if (frameAnimation.data) UpdateFrameChannels(&frameAnimation, dt);
  FinishDrawNodePose(&node);
}

void SceneModel::OwnDraw(SceneRenderContext* context) {
  if (context) context->Insert(this);
}

// Only the path, the placement and the frame channels start over; the motion, its range and the
// overlay stay. The path must go as well, or the next update would move the model off the identity
// again.
void SceneModel::Reset(SceneRenderContext* context) {
  SceneObject::Reset(context);
  path = nullptr;
  pathClock = 0.0f;
  RestartFrameChannels(&frameAnimation);
  node.world = MatrixIdentity();
}

void SceneModel::EndRelease(SceneRenderContext*) {
  Pool* heap = sceneRoot ? sceneRoot->heap : nullptr;
  // The flag makes a second release skip the node's children. Once it is false, OwnUpdate does no
  // more than the base class's update.
  if (nodeReady_) FreeDrawNodeChildren(heap, &node);
  nodeReady_ = false;
  // The model itself stays with the registry entry; only its mesh buffers are released here.
  if (model) ReleaseModelMeshBuffers(heap, model);
}

// Passing null works because EndRelease never uses its context.
void SceneModel::ReuseRelease() { EndRelease(nullptr); }

// ---- Soft-body host

SoftBodyHost::~SoftBodyHost() { ReleaseModelSoftBodies(&set); }

// The destructor releases the same set again, so ReleaseModelSoftBodies has to accept a set that
// is already released.
void SoftBodyHost::EndRelease(SceneRenderContext*) { ReleaseModelSoftBodies(&set); }

void SoftBodyHost::ReuseRelease() { ReleaseModelSoftBodies(&set); }

int SoftBodyHost::Command(std::int32_t*, std::int32_t command, const ScriptArgs& args) {
  if (command == 0) {
    // On a ready host command 0 only restarts the bodies, and it returns 0 although it did
    // something.
    if (ready) {
      ResetModelSoftBodies(&set);
      return 0;
    }
    SceneResourceRegistry* registry = GetSceneRegistry();
    RegistryEntry* entry = registry ? registry->Find(registry->OtherBank(), args.Word(0)) : nullptr;
    if (!entry) return 0;
    // The blob is prepared once per resource; later hosts find the state set and attach to the
    // same prepared blob.
    if (entry->state != kEntrySoftBody) {
      void* blob = PrepareSoftBodyBlob(entry->data, entry->size);
      if (!blob) return 0;
      entry->built = blob;
      entry->state = kEntrySoftBody;
    }
    InitSoftBodySet(&set);
    if (!AttachSoftBody(&set, entry->built, entry->size, 0)) return 0;
    ready = 1;
    return 1;
  }
  if (!ready) return 0;
  switch (command) {
    case 1:
      return MoveUnder(args.Int(0));
    case 2:
      SetSoftBodiesVisible(&set, args.Int(0));
      return 1;
    case 3:
      SetSoftBodiesSimulating(&set, args.Int(0));
      return 1;
    case 4: {
      SceneObject* o = SceneObject::FindById(sceneRoot, args.Int(0));
      // An id that matches no object is the way to unhook the bodies, so it counts as success.
      if (!o) {
        DetachSoftBodyHook(&set);
        return 1;
      }
      const std::int32_t limit = args.Int(-1);
      if (o->type != kSceneModel) return 0;
      auto* m = static_cast<SceneModel*>(o);
      // The second argument only has to be a bone number that exists in the model; it is not
      // passed on.
      if (limit < 0 || m->BoneCount() <= static_cast<std::uint32_t>(limit)) return 0;
      AttachSoftBodyHook(&set, &m->node);
      BindModelSource(&set, &m->node, 0);
      // The base is the model's cell base plus its own texture id: 64 and 3 give 67. It is worked
      // out at hook time, so a later change of the model's cell base needs this command again.
      SetSoftBodyTextureBase(&set, m->textureCellBase + (m->model ? m->model->textureId : 0));
      return 1;
    }
    case 5:
      ResetModelSoftBodies(&set);
      return 1;
    case 6: {
      SceneObject* o = SceneObject::FindById(sceneRoot, args.Int(-2));
      // Unlike command 4, an unknown object here changes nothing, though the result is still 1.
      if (!o) return 1;
      if (o->type != kSceneModel) return 0;
      // The model is bound to the source slot before the colliders that name the same slot. Slot 0
      // is also the one command 4 fills, so using it here replaces that binding.
      BindModelSource(&set, &static_cast<SceneModel*>(o)->node, args.Int(0));
      BindSoftBodyColliders(&set, args.Int(0), args.Int(-1));
      return 1;
    }
    case 7:
      SetSoftBodiesPreRoll(&set, args.Float(0), args.Float(-1));
      return 1;
    case 8:
      SetSoftBodiesWind(&set, args.Float(0), args.Float(-1), args.Float(-2));
      return 1;
    default:
      return 0;
  }
}
