#include "sample/sample_scene.h"

#include <cstdlib>
#include <map>

#include "core/draw/swizzled_images.h"
#include "render/model_test_files.h"
#include "sample/sample_battle.h"
#include "sample/sample_picture.h"
#include "scene/effect_dynamics_blobs.h"
#include "scene/effect_particle_blobs.h"
#include "scene/emitter_shapes.h"
#include "scene/scene_objects.h"
#include "scene/scene_player_overlays.h"
#include "scene/scene_players.h"
#include "scene/scene_test_files.h"

namespace sample {
namespace {

using scene_testing::Script;

constexpr std::int32_t kRenderer = 1, kCamera = 2, kLight = 3, kModel = 4, kSparks = 5;
constexpr std::uint32_t kScene = 1, kFighter = 10, kWalk = 20, kPackage = 30, kSparksBlob = 40;

std::int32_t F(float v) { return ScriptFloatBits(v); }
std::int32_t Id(std::uint32_t id) { return static_cast<std::int32_t>(id); }

// The cut-scene: renderer, camera, light, the fighter pacing to and fro before the camera, and
// golden sparks rising round him wherever he goes. It ends after kSceneSeconds: the sequence's
// title card opens onto it over its first two or three seconds, and it stays in view for the
// rest.
std::vector<std::uint8_t> CutScene() {
  Script s;
  for (std::uint32_t id : {kFighter, kWalk, kPackage, kSparksBlob}) s.Native(0, 0, {Id(id)});
  s.Native(0, 3, {Id(kWalk)});
  s.Native(0, 1, {kRenderer, kSceneRenderer}).Native(0, 1, {kCamera, kSceneCamera});
  s.Native(0, 1, {kLight, kSceneLight}).Native(0, 1, {kModel, kSceneModel});
  s.Native(0, 1, {kSparks, kSceneEffect});
  for (std::int32_t child : {kCamera, kLight, kModel, kSparks}) s.Native(0, 2, {kRenderer, child});
  s.Command(kRenderer, 0);
  s.Command(kCamera, 0);
  s.Command(kLight, 0);
  // The model's setup prepares the package the sparks take their picture from.
  s.Command(kModel, 0, {Id(kFighter), Id(kPackage)});
  s.Command(kSparks, 0, {Id(kSparksBlob), Id(kPackage)});
  s.Main();
  s.Command(kRenderer, 2, {kCamera});
  s.Command(kRenderer, 3, {kLight});
  s.Command(kCamera, 3, {F(0.0f), F(110.0f), F(800.0f)});
  s.Command(kCamera, 4, {F(0.0f), F(95.0f), F(0.0f)});
  s.Command(kLight, 4, {0, F(-0.4f), F(-0.5f), F(-1.0f)});
  s.Command(kLight, 6, {0, F(1.0f), F(1.0f), F(0.95f)});
  s.Command(kLight, 6, {1, F(0.0f), F(0.0f), F(0.0f)});
  s.Command(kLight, 6, {2, F(0.0f), F(0.0f), F(0.0f)});
  s.Command(kLight, 7, {F(0.35f), F(0.35f), F(0.4f)});
  s.Command(kModel, 7, {F(-60.0f), F(0.0f), F(0.0f)});
  s.Command(kModel, 4, {Id(kWalk), F(0.0f)});
  s.Command(kSparks, 4, {kModel, 0});  // on the fighter's root bone
  s.Command(kSparks, 3, {1});
  s.Wait(kSampleSceneSeconds).End();
  return s.Blob();
}

// The sequence's start: once it plays, it starts the cut-scene's preparation and asks for the
// switch, which comes when the cut-scene is ready.
std::vector<std::uint8_t> SequenceStart() {
  Script s;
  s.Main().Native(3, 3, {Id(kScene)}).Native(3, 4, {}).Wait(1000.0f);
  return s.Blob();
}

// The walk: the fighter's root carried 120 units along +x over two seconds and back over the
// next two, one unit a frame; the motion loops.
std::vector<std::uint8_t> Walk() {
  std::vector<std::vector<model_test_files::PacketSpec>> frames(240);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto x = static_cast<float>(120 - std::abs(static_cast<int>(i) - 120));
    frames[i] = {{0, 1, {{0, 0, 0, 0}, {x, 0, 0, 1}}}};
  }
  return model_test_files::WriteFrameClip(frames);
}

// The sparks: an emitter on a cylinder round the fighter (radius 50, 150 high, its middle 90 up)
// puts out 40 golden billboards a second; each rises 45 units a second in the emitter's frame,
// which follows the bone the effect hangs on, and dies after 1.2 seconds.
std::vector<std::uint8_t> Sparks() {
  using namespace effect_test;
  BodyWriter w;
  // Motion 6 around motion 4: the local position rises, then the world position is the local
  // one in the attachment's frame.
  const ExprWords rise = VectorConstant({0, 45, 0, 0});
  std::vector<std::uint32_t> words = {0, 6, 0, 0, 0, 4, 0, 0, 0, 0, 0};
  words.insert(words.end(), rise.words.begin(), rise.words.end());
  const std::uint32_t motion = w.AddWords(words);
  SystemSpec system = DynamicsSystem();
  system.a = 64;
  system.lifetime = 1.2f;
  system.flags = 1;  // killed at the end of its lifetime
  system.colour = 0xFFFFC040u;
  system.width = system.height = 7.0f;
  system.hasProgram = true;
  // Colour and cell; world and local position from the emission; the emitter's frame followed.
  system.program = {{0, 0}, {1, 1}, {4, 0}};
  const std::uint32_t target = AddDynamicsSystem(w, motion, system);
  SpawnerSpec spawner;
  spawner.target = target;
  spawner.count = AddConstant(w, 1.0f);
  const std::uint32_t spawnerAt = AddSpawner(w, spawner);
  EmitterSpec emitter;
  emitter.rate = 40.0f;
  emitter.shape = AddShape(w, {0, 90, 0, 1}, kShapeCylinderSide, {50.0f, 0.0f, 6.2831855f, 150.0f});
  emitter.spawners = {spawnerAt};
  const std::uint32_t emitterAt = AddEmitter(w, emitter);
  const std::vector<std::uint32_t> lists[4] = {{emitterAt}, {spawnerAt}, {target}, {}};
  return BlobWithBody(w.Finish(lists));
}

// A texture package of one white picture: the sparks' billboards take their colour from it.
std::vector<std::uint8_t> Package() {
  std::vector<std::uint8_t> package = scene_testing::MakePictureFile({{16, 16, 0xFFFFFFFFu}});
  model_test_files::Put(package, 8, static_cast<std::uint32_t>(package.size()));
  return package;
}

}  // namespace

std::vector<std::uint8_t> SequenceCardPictures() {
  constexpr int n = kSequenceCells, side = kSequenceCardTexels;
  static_assert(sizeof kSequenceCardWords - 1 == n);
  // File header (count at 12, then the image offsets), the image headers with their two-entry
  // offset tables (texels, palette 0), the palette, then each image's texels.
  constexpr std::size_t headerBytes = 16 + 4 * n, imageHeaderBytes = 12 + 8;
  const std::size_t palette = headerBytes + imageHeaderBytes * n;
  const std::size_t texels = palette + 256 * 4;
  const std::size_t texelBytes = SwizzledTexelCount(side, side);
  std::vector<std::uint8_t> f(texels + texelBytes * n, 0);
  using model_test_files::Put;
  Put(f, 12, std::uint32_t{n});
  // Index i: from the tile's translucent dark blue (0) to the letters' opaque gold (255).
  for (std::uint32_t i = 0; i < 256; ++i) {
    auto mix = [i](std::uint32_t a, std::uint32_t b) { return (a * (255 - i) + b * i) / 255; };
    Put(f, palette + 4 * i,
        mix(0xB0, 0xFF) << 24 | mix(0x18, 0xF0) << 16 | mix(0x28, 0xC8) << 8 | mix(0x58, 0x60));
  }
  const SwizzleMasks masks = MakeSwizzleMasks(side, side);
  for (int k = 0; k < n; ++k) {
    const std::size_t header = headerBytes + imageHeaderBytes * std::size_t(k);
    const std::size_t data = texels + texelBytes * std::size_t(k);
    Put(f, 16 + 4 * std::size_t(k), static_cast<std::uint32_t>(header));
    Put(f, header, std::uint16_t{side});
    Put(f, header + 2, std::uint16_t{side});
    f[header + 9] = 8;   // indexed
    f[header + 10] = 1;  // palette 0 at the table's entry 1
    f[header + 11] = 1;
    Put(f, header + 12, static_cast<std::uint32_t>(data));
    Put(f, header + 16, static_cast<std::uint32_t>(palette));
    // Drawn white on clear, the coverage is the palette index: a dim rim, then the letter.
    Picture tile(side, side, 0);
    tile.Frame(0, 0, side, side, 1, 0x60FFFFFFu);
    const char letter = kSequenceCardWords[k];
    if (letter != ' ') tile.WordsIn(std::string(1, letter), 24, 0, 0, side, side, 0xFFFFFF);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        f[data + SwizzledIndex(masks, static_cast<std::uint32_t>(x),
                               static_cast<std::uint32_t>(y))] =
            static_cast<std::uint8_t>(tile.At(x, y) >> 24);
  }
  return f;
}

std::vector<std::uint8_t> SceneResourceFile() {
  std::map<std::uint32_t, std::vector<std::uint8_t>> resources = {
      {static_cast<std::uint32_t>(kSceneSequenceStartScript), SequenceStart()},
      {kScene, CutScene()},
      {kFighter, FighterBody()},
      {kWalk, Walk()},
      {kPackage, Package()},
      {kSparksBlob, Sparks()}};
  // Every story's endings (the campaign's close and the settings' ending viewer) start the same
  // way: the sample has no scene of its own for them.
  for (const auto& endings : kSceneStartTable)
    for (std::int32_t start : endings) resources[static_cast<std::uint32_t>(start)] = SequenceStart();
  return scene_testing::MakeResourceFile(resources);
}

}  // namespace sample
