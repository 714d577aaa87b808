// libFuzzer target: a model object's setup, motions, overlay and frame animation on random
// resources, then frames of update and drawing under a scene renderer on the state device. The
// resources are valid fixtures (a model, a frame clip, a channel clip, frame-animation data and
// a long frame clip as its target) patched by the input's (16-bit position, byte) pairs; with
// bit 7 of the first byte the rest of the input is the model itself. Nothing may stay behind
// on the device once the objects are released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9/state_device.h"
#include "render/model_test_files.h"
#include "render/motion_clips.h"
#include "scene/scene_models.h"
#include "scene/scene_objects.h"
#include "scene/scene_renderer.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_staging.h"

namespace {

using namespace model_test_files;

// Counted in units of 16 bytes, as the * 16 in the offsets below shows: 0x20000 * 16 = 2 MiB. The
// registry takes two such shares, so the whole block is four of them, 8 MiB.
constexpr std::uint32_t kUnits = 0x20000;  // 2 MiB a pool

// Aborts instead of returning an error, because libFuzzer saves an input only when the process
// dies on it.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "scene_model_resources_fuzz: %s\n", what);
  std::abort();
}

// The values grow with the frame index (0.1 * 5 = 0.5 in the sixth frame), so a wrong frame or
// blend gives a different pose. The clip drives two neighbouring bones, `bone` and `bone + 1`.
Bytes FrameClip(std::size_t frames, std::uint16_t bone) {
  std::vector<std::vector<PacketSpec>> f(frames);
  for (std::size_t i = 0; i < frames; ++i)
    f[i] = {{bone, 0, {{1, 1, 1, 0}, {0.1f * static_cast<float>(i), 0, 0, 0}, {0, 1, 0, 0}}},
            {static_cast<std::uint16_t>(bone + 1), 2, {{0, 0.05f * static_cast<float>(i), 0, 0}}}};
  return WriteFrameClip(f);
}

// State that outlives a single input: the device, the shaders and the memory block are made once,
// and Reset lays fresh pools over the same block for each run.
struct World {
  IDirect3DDevice9* device = nullptr;
  std::uint8_t* memory = nullptr;
  Pool heap{}, second{};
  SceneResourceRegistry registry;
  SceneRootObject root;
  std::vector<Bytes> templates;
  ULONG baseRefs = 0;

  World() {
    Require(CreateGameHeaps() == S_OK, "no game heaps");
    device = CreateFuzzDevice(FuzzDepthBuffer::kD24S8);
    static_cast<platform::d3d9::StateDevice*>(device)->SetRecording(false);
    CreateVertexDeclarations(device);
    Require(CreateModelShaderSet() == 1, "no model shaders");
    memory = static_cast<std::uint8_t*>(AllocGameSpace(std::size_t{kUnits} * 16 * 4, 4096));
    Require(memory != nullptr, "no game space");
    SetSceneRegistry(&registry);

    // A 16-byte zero head followed by three records of 8 bytes, a 16-bit 3 and six single bytes
    // each, 40 bytes in all.
    Bytes frames(16, 0);
    for (int c = 0; c < 3; ++c) {
      Put(frames, frames.size(), std::int16_t{3});
      frames.insert(frames.end(), {1, 0, 94, 3, 139, 0});
    }
    // The order matters: the fuzz function takes these as r[0] to r[4] and registers them under
    // ids 1 to 5.
    templates = {WriteModelFile(SampleModel()), FrameClip(6, 0),
                 WriteChannelClip(20, {{0, 1, 1, 1, {0.5f}}, {1, 4, 1, 1, {2.0f}}}), frames,
                 FrameClip(180, 0)};
    // Taken last, so the references held by the declarations and shaders that stay for the whole
    // process belong to the baseline.
    baseRefs = Refs();
  }

  // COM has no call to read a reference count, but Release returns the count left, so a matched
  // AddRef and Release reads it without changing it.
  ULONG Refs() {
    device->AddRef();
    return device->Release();
  }

  // Starting the pools again drops everything the last input allocated without freeing it block by
  // block. The heap lies at 0, the second pool at 2 MiB and the registry's share at 4 MiB.
  void Reset() {
    Require(InitPool(&heap, memory, kUnits), "heap");
    Require(InitPool(&second, memory + std::size_t{kUnits} * 16, kUnits), "second pool");
    Require(registry.Init(memory + std::size_t{kUnits} * 32, kUnits * 2), "registry");
    registry.SetCurrentBank(0);
    root.Init(&heap, &second);
  }

  // Returns null when a pool is full. An empty resource still gets a block of 16 bytes, while
  // entry->size keeps the true length, so the checks under test see the real size.
  RegistryEntry* Add(int bank, std::uint32_t id, const Bytes& bytes) {
    auto* data = static_cast<std::uint8_t*>(
        AllocPoolAligned(&heap, 16, std::max<std::size_t>(bytes.size(), 16)));
    auto* entry = static_cast<RegistryEntry*>(
        AllocPoolZeroed(registry.BankPool(bank), sizeof(RegistryEntry)));
    if (!data || !entry) return nullptr;
    std::memcpy(data, bytes.data(), bytes.size());
    entry->id = id;
    entry->data = data;
    entry->size = static_cast<std::uint32_t>(bytes.size());
    entry->bankPool = registry.BankPool(bank);
    registry.Insert(bank, entry);
    return entry;
  }

  // A clip that fails to build stays registered with its raw data but without the kEntryModelChunk
  // state, so lookups by id also meet entries that are present and unusable.
  void AddClip(int bank, std::uint32_t id, const Bytes& bytes) {
    RegistryEntry* entry = Add(bank, id, bytes);
    if (!entry) return;
    if (MotionClip* clip =
            CreateMotionClip(&heap, static_cast<std::uint8_t*>(entry->data), entry->size)) {
      entry->built = clip;
      entry->state = kEntryModelChunk;
    }
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// Builds a script stack with the first argument on top, as Command reads Word(0), Word(-1) and so
// on downwards. {20, 5} becomes {5, 20, 0} with top 1, so Word(0) is 20 and Word(-1) is 5. The
// extra 0 gives an empty argument list a word to point at.
int Cmd(SceneObject* o, std::int32_t command, std::vector<std::int32_t> args) {
  std::vector<std::int32_t> stack(args.rbegin(), args.rend());
  stack.push_back(0);
  bool fault = false;
  const auto top = static_cast<std::int64_t>(args.size()) - 1;
  std::int32_t result = 0;
  ScriptArgs view(stack.data(), top < 0 ? 0 : top, top < 0 ? 0 : top, &fault);
  const int r = o->Command(&result, command, view);
  Require(!fault, "a command read past its arguments");
  return r;
}

std::int32_t F(float v) { return ScriptFloatBits(v); }

SceneObject* Make(World& w, std::int32_t type, std::int32_t id, SceneObject* parent) {
  SceneObject* o = CreateSceneObject(&w.root, type);
  Require(o != nullptr, "no object");
  o->id = id;
  SceneObject::AttachChild(&w.root, o, parent);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  World& w = TheWorld();
  w.Reset();
  const std::uint8_t flags = data[0];

  std::vector<Bytes> r = w.templates;
  if (flags & 0x80) {
    r[0].assign(data + 1, data + size);
  } else {
    std::size_t total = 0;
    for (const Bytes& b : r) total += b.size();
    for (std::size_t i = 1; i + 3 <= size; i += 3) {
      // The templates count as one long run of bytes: were the first two 100 and 60 bytes long,
      // position 130 would skip the first and patch byte 30 of the second.
      std::size_t at = (std::size_t{data[i]} | std::size_t{data[i + 1]} << 8) % total;
      for (Bytes& b : r) {
        if (at < b.size()) {
          b[at] = data[i + 2];
          break;
        }
        at -= b.size();
      }
    }
  }
  // Setup and command 15 search the other bank, motions and command 16 the current one, so each
  // resource has to be put where its command looks.
  const int preparing = w.registry.OtherBank(), playing = w.registry.CurrentBank();
  w.Add(preparing, 1, r[0]);
  w.AddClip(playing, 2, r[1]);
  w.AddClip(playing, 3, r[2]);
  w.Add(playing, 4, r[3]);
  w.AddClip(preparing, 5, r[4]);

  SceneObject* renderer = Make(w, kSceneRenderer, 10, nullptr);
  SceneObject* camera = Make(w, kSceneCamera, 11, renderer);
  SceneObject* light = Make(w, kSceneLight, 12, renderer);
  Cmd(renderer, 0, {});
  Cmd(camera, 0, {});
  Cmd(light, 0, {});
  Cmd(renderer, 2, {11});
  Cmd(renderer, 3, {12});
  if (flags & 0x40) Cmd(renderer, 6, {32});

  auto* model = static_cast<SceneModel*>(Make(w, kSceneModel, 20, renderer));
  auto* other = static_cast<SceneModel*>(Make(w, kSceneModel, 21, renderer));
  // A damaged model may be refused here. The commands are then skipped, but the release and the
  // reference check below still run. Id 9 is not registered, so setup also runs without a texture
  // package.
  if (Cmd(model, 0, {1, 9}) == 1) {
    // The second object finds the resource already built and shares its model, which also tests
    // releasing one model from two objects.
    Cmd(other, 0, {1, 9});
    Cmd(model, 22, {1});
    Cmd(model, 4, {2, F(0.0f)});
    Cmd(model, 20, {3});
    Cmd(model, 15, {5});
    Cmd(model, 16, {4, F(flags & 1 ? 0.25f : 5.0f)});
    // The bone number can reach 15, beyond what a small model has, which leads to the detach
    // branch.
    Cmd(other, 6, {20, flags & 0x0F});
    // Without bit 2 both ends are 0.02 s, an empty range in which the frame can only be clamped.
    if (flags & 2) Cmd(model, 13, {F(0.02f), F((flags & 4) ? 0.02f : 0.08f)});
    if (flags & 8) Cmd(model, 10, {F(flags & 0x10 ? -3.0f : 7.5f)});
    Cmd(renderer, 7, {20, 0, flags & 3, F(1.0f), F(500.0f), F(64.0f), F(64.0f), F(4.0f), F(2.0f)});
    for (int frame = 0; frame < 12; ++frame) {
      // Playing again also resets the speed and the range, so those settings last for the first
      // five updates only. A fade of 0.05 s takes about three updates of 1/60 s and ends well
      // before the loop does.
      if (frame == 5) Cmd(model, 4, {2, F(flags & 0x20 ? 0.05f : 0.0f)});
      UpdateSceneObjects(&w.root, 1.0f / 60);
      // Drawing walks every depth bucket: a few frames show what updates did.
      if (frame % 4 == 3) DrawSceneObjects(&w.root, 0);
    }
  }
  ReleaseSceneObjects(&w.root);
  Require(w.Refs() == w.baseRefs, "device objects left behind");
  return 0;
}
