#include "sample/sample_battle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "battle/flow/events/event_test_files.h"
#include "battle/flow/hud/radar.h"
#include "battle/stage/event_key_tracks.h"
#include "core/draw/texture_test_fixture.h"
#include "effects/core/effect_atlas.h"
#include "render/camera_controllers.h"
#include "render/model_test_files.h"
#include "sample/sample_picture.h"

namespace sample {
namespace {

// Members of the effect texture pack.
constexpr int kEffectPackMembers = 7;

}  // namespace

void HangFromPoseBone(model_test_files::ModelSpec& spec) {
  spec.bones.resize(2);
  spec.bones[synthetic_stage::kPoseBone].parent = 0;
  for (model_test_files::GroupSpec& g : spec.groups)
    g.bone = static_cast<std::uint16_t>(synthetic_stage::kPoseBone);
}

// Model space has +y up (the pose turns it onto the world's downward y).
Bytes FighterBody(bool commander) {
  model_test_files::ModelSpec spec;
  model_test_files::MeshSpec& mesh = spec.meshes[0];
  mesh.indices.clear();
  const auto box = [&](std::array<float, 3> centre, std::array<float, 3> half,
                       std::uint32_t colour) {
    ToFighterScale(centre.data());
    ToFighterScale(half.data());
    model_test_files::AddBoxToMesh(mesh, centre.data(), half.data(), colour);
  };
  box({0, kFighterBodyHeight / 2, 0}, {24, kFighterBodyHeight / 2, 15},
      commander ? kCommanderBodyColour : kFighterBodyColour);
  box({0, 168, 0}, {13, 15, 13}, kFighterHeadColour);
  box({20, 95, 70}, {3, 4, 62}, kFighterBladeColour);
  float lo[3] = {-27, 0, -15}, hi[3] = {27, 183, 132};
  ToFighterScale(lo);
  ToFighterScale(hi);
  std::memcpy(spec.boundsMin, lo, sizeof lo);
  std::memcpy(spec.boundsMax, hi, sizeof hi);
  spec.groups[0].draws = {{5, 0, static_cast<std::uint32_t>(mesh.indices.size() / 3)}};
  HangFromPoseBone(spec);
  return model_test_files::WriteModelFile(spec);
}

namespace {

// A 4-bit TIM2 picture with `palettes` palettes of 16 colours (32-bit entries, GS alpha: 128
// opaque); texel (x, y) holds index(x, y).
template <class Index>
Bytes Tim2(int width, int height, const std::vector<std::array<std::uint32_t, 16>>& palettes,
           Index index) {
  texture_testing::Tim2Spec t;
  t.imageType = 4;
  t.width = static_cast<std::uint16_t>(width);
  t.height = static_cast<std::uint16_t>(height);
  t.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 2, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto k = static_cast<std::uint8_t>(index(x, y) & 15);
      std::uint8_t& b = t.pixels[(static_cast<std::size_t>(y) * width + x) / 2];
      b = static_cast<std::uint8_t>(x & 1 ? (b & 0x0F) | k << 4 : (b & 0xF0) | k);
    }
  t.clutType = 3;
  t.clutColours = static_cast<std::uint16_t>(16 * palettes.size());
  for (const auto& palette : palettes)
    for (std::uint32_t rgba : palette)
      for (int shift : {24, 16, 8, 0}) t.clut.push_back(static_cast<std::uint8_t>(rgba >> shift));
  return texture_testing::MakeTim2(t);
}

// The effect pack: seven 256 x 256 pictures whose 32 x 32 tiles each hold a soft round spot
// (index = brightness), with eight tinted palettes whose alpha rises with the index.
Bytes EffectPack() {
  const std::uint32_t kTints[8] = {0xFFFFFF, 0xFFE080, 0xFFA040, 0xFF5030,
                                   0x80C0FF, 0x80FF90, 0xE080FF, 0xC0C0C0};
  std::vector<std::array<std::uint32_t, 16>> palettes;
  for (std::uint32_t tint : kTints) {
    std::array<std::uint32_t, 16> p{};
    for (std::uint32_t k = 0; k < 16; ++k) {
      const auto level = [&](int shift) { return (tint >> shift & 0xFF) * (8 + k) / 23 / 2; };
      p[k] = level(16) << 24 | level(8) << 16 | level(0) << 8 | k * 8;
    }
    palettes.push_back(p);
  }
  std::vector<Bytes> members;
  for (int m = 0; m < kEffectPackMembers; ++m)
    members.push_back(Tim2(256, 256, palettes, [](int x, int y) {
      const float dx = static_cast<float>(x % 32) - 15.5f, dy = static_cast<float>(y % 32) - 15.5f;
      return static_cast<int>(std::max(0.0f, 15.0f - std::hypot(dx, dy)));
    }));
  return texture_testing::MakePack(members);
}

// The distant view, 512 x 256: in each half (scenery band 0 above, band 1 below) a sky from deep
// to pale blue over rolling blue-green hills and the plain; five palettes alike.
Bytes DistantView() {
  std::array<std::uint32_t, 16> p{};
  for (std::uint32_t k = 0; k < 10; ++k)  // the sky, top to horizon
    p[k] = (0x30 + 7 * k) << 24 | (0x48 + 6 * k) << 16 | (0x70 + 3 * k) << 8 | 0x80;
  p[10] = 0x40584880u, p[11] = 0x38504080u, p[12] = 0x30483880u;  // hills, near and far
  p[13] = 0x34482C80u, p[14] = 0x2C402880u, p[15] = 0x28382480u;  // the plain
  return Tim2(512, 256, std::vector<std::array<std::uint32_t, 16>>(5, p), [](int x, int y) {
    const int row = y % 128;
    const float hill = 78 + 10 * std::sin(static_cast<float>(x) * 0.031f) +
                       5 * std::sin(static_cast<float>(x) * 0.097f + 1.0f);
    if (row >= 100) return 13 + (row - 100) / 10;
    if (static_cast<float>(row) >= hill) return row > 90 ? 11 : 10;
    return row * 10 / 100;
  });
}

// The radar's map picture pack: 16 members (layout variants), each 256 x 256 with the
// battlefield's used area (a texel a terrain cell, the rows running north) at its origin.
Bytes RadarMapPack() {
  const int cells = synthetic_stage::TerrainCells();
  Picture map(256, 256, 0);
  map.Fill(0, 0, cells, cells, 0xFFD8E0B8u);
  for (int k = 0; k <= cells; k += 4) {
    map.Fill(k, 0, k + 1, cells, 0xFF98A880u);
    map.Fill(0, k, cells, k + 1, 0xFF98A880u);
  }
  map.Frame(0, 0, cells, cells, 1, 0xFFFFFFFFu);
  return texture_testing::MakePack(std::vector<Bytes>(16, map.Png()));
}

// One shot of the camera pack: the eye eases out of `from` into `to` over `frames` (a
// quadratic that arrives at rest), looking at `target` throughout, at kResultShotFov.
Bytes CameraShot(std::uint32_t frames, const float (&from)[3], const float (&to)[3],
                 const float (&target)[3]) {
  using event_testing::Channel;
  const auto n = static_cast<float>(frames);
  std::vector<Channel> channels;
  for (int k = 0; k < 3; ++k) {
    const float d = to[k] - from[k];
    channels.push_back({static_cast<std::uint8_t>(kKeyEyeX + k), 5, {n, 0, -d, 2 * d, from[k]}});
    channels.push_back(event_testing::Constant(static_cast<std::uint8_t>(kKeyTargetX + k),
                                               target[k]));
  }
  channels.push_back(event_testing::Constant(kKeyFov, kResultShotFov / kKeyFovDegrees));
  channels.push_back(event_testing::Constant(kKeyRoll, 0));
  return event_testing::Track(frames, channels);
}

}  // namespace

Bytes CameraAnimationPack() {
  // The victory's from the fighter's left, the other pose's from his right and higher.
  constexpr float kVictoryFrom[3] = {-220, -120, -420}, kOtherFrom[3] = {200, -200, -400};
  constexpr float kOtherTo[3] = {0, -150, -280};
  const Bytes victory = CameraShot(kResultShotFrames, kVictoryFrom, kResultShotEye,
                                   kResultShotTarget);
  // The duel's anchor lies 300 before the arena's middle: its shot crosses the arena's near side
  // over the duel's 180-tick opening.
  constexpr float kDuelFrom[3] = {-400, -200, 100}, kDuelTo[3] = {400, -200, 100},
                  kArena[3] = {0, -60, -300};
  return texture_testing::MakePack(
      {victory, victory, victory, victory,
       CameraShot(kResultShotFrames, kOtherFrom, kOtherTo, kResultShotTarget),
       CameraShot(180, kDuelFrom, kDuelTo, kArena)});
}

std::vector<SampleFile> BattleLooks() {
  std::vector<SampleFile> files;
  files.push_back({"data/sample/battle/fighter.xvmd", FighterBody(), {kFighterBodyFile}});
  files.push_back({"data/sample/battle/commander.xvmd", FighterBody(true), {kCommanderBodyFile}});
  files.push_back({"data/sample/battle/effects.pd2", EffectPack(), {kEffectPackFile}});
  files.push_back({"data/sample/battle/cameras.pd2", CameraAnimationPack(), {kCameraAnimationFile}});
  SampleFile distant{"data/sample/battle/distant.tm2", DistantView(), {}};
  SampleFile radar{"data/sample/battle/radar.pd2", RadarMapPack(), {}};
  for (std::uint32_t map = 0; map < kEffectMapCount; ++map)
    distant.indices.push_back(kEffectStageImageFirstFile + map);
  for (std::uint32_t map = 0; map < kRadarMaps; ++map) {
    radar.indices.push_back(kRadarMapFile[0] + 3 * map);
    radar.indices.push_back(kRadarMapFile[1] + map);
  }
  files.push_back(std::move(distant));
  files.push_back(std::move(radar));
  return files;
}

}  // namespace sample
