// libFuzzer target: motion clips of every format, set up in place from a heap copy, sampled and
// blended at several times into a node of many bones and one of few, released, set up again and
// released. The input runs as it is and as patches over one of the sample clips (its first byte
// picks the sample, then pairs of a 16-bit position and a byte). A released curve clip or bone
// frame clip must leave its file as it was, and nothing may stay behind in the clip pool.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/app_view.h"
#include "core/draw/fuzz_device_fixture.h"
#include "core/game_memory.h"
#include "platform/d3d9/state_device.h"
#include "render/draw_nodes.h"
#include "render/model_files.h"
#include "render/model_test_files.h"
#include "render/motion_clips.h"

namespace {

using namespace model_test_files;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "motion_clip_fuzz: %s\n", what);
  std::abort();
}

CurveSpec Curve(std::uint8_t kind, std::uint8_t channel, std::uint16_t target) {
  CurveSpec c;
  c.interpolation = kind;
  c.channel = channel;
  c.target = target;
  if (kind == 3) {
    c.quadratic = {{5, 0.1f, 0.2f, 0}, {20, 1, 0, 0.01f}};
  } else {
    c.keys = {{0, 0.1f}, {4, 0.5f}, {9, -0.3f}, {20, 0.2f}};
  }
  return c;
}

std::vector<Bytes> SampleClips() {
  Vec4 r{0.1f, 0.2f, 0.3f, 0}, t{1, 2, 3, 0}, s{1, 1.5f, 1, 0}, q{0, 0, 0.6f, 0.8f};
  std::vector<std::vector<PacketSpec>> frames(3);
  for (std::uint16_t bone = 0; bone < 6; ++bone) {
    for (auto& f : frames) {
      f.push_back({bone, 0, {s, r, t}});
      f.push_back({static_cast<std::uint16_t>(bone + 6), 13, {t, q}});
    }
  }
  std::vector<std::vector<PacketSpec>> camera = {{{0, 6, {r, t}}}, {{0, 6, {r, t}}}};
  std::vector<CurveSpec> bones;
  for (std::uint16_t bone = 0; bone < 4; ++bone) {
    for (std::uint8_t channel : {3, 4, 5, 6, 7, 8, 0, 1, 2}) {
      bones.push_back(Curve(static_cast<std::uint8_t>((bone + channel) % 4), channel, bone));
    }
    bones.push_back(Curve(1, 34, static_cast<std::uint16_t>(bone + 4)));
    bones.push_back(Curve(2, 37, static_cast<std::uint16_t>(bone + 4)));
  }
  std::vector<CurveSpec> cameraCurves = {Curve(1, 9, 0), Curve(2, 16, 0), Curve(0, 3, 1)};
  std::vector<CurveSpec> lights = {Curve(1, 17, 0), Curve(3, 24, 2), Curve(0, 21, 5)};
  TrackSpec track;
  track.frames = {0, 5, 20};
  track.rotations = {{0, 0, 0, 1}, q, {0.6f, 0, 0, 0.8f}};
  track.axes[0] = {{10, 1, 0, 0}, {20, 0, 1, 0}};
  track.axes[1] = {{20, 2, 0, 0}};
  std::vector<ChannelSpec> channels = {{1, 0, 1, 1, {0.5f}},
                                       {1, 4, 0, 0, {}},
                                       {2, 3, 5, 2, {5, 0, 0, 1, 0, 20, 1, 0, 0, 1}},
                                       {130, 1, 1, 1, {1.0f}},
                                       {127, 2, 5, 1, {30, 0, 1, 0, 0}}};
  return {WriteFrameClip(frames),        WriteFrameClip(camera),
          WriteCurveClip(20, bones),     WriteCurveClip(20, cameraCurves),
          WriteCurveClip(20, lights),    WriteQuatClip(21, {track, track, track}, "FCSD"),
          WriteChannelClip(21, channels)};
}

struct World {
  Pool clips;  // small, so that oversized tables are refused quickly
  ModelInstance* many = nullptr;
  ModelInstance* few = nullptr;
  DrawNode* nodes[2] = {};
  std::vector<Bytes> samples;
  std::vector<std::unique_ptr<HeapFile>> sampleFiles;
  std::vector<MotionClip*> partners;  // one set-up clip per sample, to blend with

  World() {
    Require(CreateGameHeaps() == S_OK, "no game heaps");
    void* memory = AllocGameMemory(16, 4 << 20);
    Require(memory && InitPool(&clips, memory, (4 << 20) / 16), "no clip pool");
    CreateFuzzDevice();
    ModelSpec big = ChainModel(140);
    big.bones[5].scale[2] = 1.5f;
    Bytes bigFile = WriteModelFile(big);
    Bytes smallFile = WriteModelFile(ChainModel(3));
    many = CreateModelInstance(bigFile.data(), bigFile.size(), 0);
    few = CreateModelInstance(smallFile.data(), smallFile.size(), 0);
    Require(many && few, "no models");
    nodes[0] = CloneModelInstance(many);
    nodes[1] = CloneModelInstance(few);
    Require(nodes[0] && nodes[1], "no nodes");
    samples = SampleClips();
    for (const Bytes& sample : samples) {
      sampleFiles.push_back(std::make_unique<HeapFile>(sample));
      MotionClip* clip =
          CreateMotionClip(&GetMainHeap()->pool, sampleFiles.back()->data(), sample.size());
      Require(clip != nullptr, "a sample clip does not set up");
      partners.push_back(clip);
    }
  }

  MotionClip* PartnerOf(const MotionClip* clip) {
    for (MotionClip* p : partners) {
      if (p->kind == clip->kind) return p;
    }
    return partners[0];
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void Play(World& world, MotionClip* clip) {
  float last = static_cast<float>(clip->frameCount) - 1;
  const float times[] = {-2, -0.5f, 0, 0.5f, 4.9f, last, last + 7, NAN};
  for (float t : times) {
    // Composition reads nothing of the clip: the small node runs the whole update, the large
    // one (past the channel work records) only the sampling.
    DrawNode* many = world.nodes[0];
    DrawModelChunk(many, clip, t);
    BlendMotionClips(many, clip, clip, t, t * 0.5f, 0.3f);
    BlendMotionClips(many, world.PartnerOf(clip), clip, 1, t, 0.4f);
    DrawNode* few = world.nodes[1];
    UpdateDrawNode(few, clip, t);
    UpdateDrawNodeBlended(few, clip, world.PartnerOf(clip), t, 2, 0.6f);
  }
  for (std::uint32_t i = 0; i < clip->tableSlots; ++i) {
    for (float t : times) EvaluateKeyframeCurve(&clip->table[i], t);
  }
}

void Exercise(World& world, const Bytes& bytes) {
  HeapFile file(bytes, &world.clips);
  if (!file.data()) return;
  std::uint64_t free = CountPoolFreeBytes(&world.clips);
  MotionClip* clip = CreateMotionClip(&world.clips, file.data(), bytes.size());
  if (clip) {
    Play(world, clip);
    std::uint32_t kind = clip->kind;
    bool restores = kind == kClipCurveBones || kind == kClipCurveCamera ||
                    kind == kClipCurveLights ||
                    (kind == kClipFrameBones && bytes.size() > 16 && bytes[16] == 0);
    ReleaseMotionClip(&world.clips, clip);
    if (restores) {
      Require(std::memcmp(file.data(), bytes.data(), bytes.size()) == 0,
              "release did not restore the file");
    }
    Require(InitMotionClip(&world.clips, clip, file.data(), bytes.size()) == 1,
            "a released clip does not set up again");
    Require(clip->kind == kind, "a clip changed kind on its second set-up");
    for (DrawNode* node : world.nodes) DrawModelChunk(node, clip, 1);
    ReleaseMotionClip(&world.clips, clip);
    FreePoolBlock(&world.clips, clip);
  }
  Require(CountPoolFreeBytes(&world.clips) == free, "clip pool not given back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& world = TheWorld();
  Exercise(world, Bytes(data, data + size));
  if (size == 0) return 0;
  Bytes patched = world.samples[data[0] % world.samples.size()];
  for (std::size_t i = 1; i + 2 < size; i += 3) {
    patched[((std::size_t{data[i]} << 8) | data[i + 1]) % patched.size()] = data[i + 2];
  }
  Exercise(world, patched);
  return 0;
}
