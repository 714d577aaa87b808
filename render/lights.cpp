/*
 * Keeps the table of directional lights and ambient that goes to vertex shader registers, and a
 * pool of point lights that paint brightness straight into the stage's colour grid.
 * SetLightPoolBase has to run before ApplyStageLighting, which copies the block, resets the table
 * and places the stage's preset point lights. For a character, SetupCharacterLighting rewrites
 * lights 0 and 1 and the ambient, and UploadCharacterLightConstants then mixes in the flash and
 * sends the registers. A claimed grid cell records its light and the amount added, so fading and
 * moving can take back that same amount later.
 */
#include "render/lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "battle/stage/stage_files.h"
#include "battle/stage/stage_surfaces.h"
#include "battle/state/player_records.h"
#include "battle/state/player_table.h"
#include "core/app_view.h"
#include "core/byte_fields.h"
#include "core/draw/render_state_helpers.h"
#include "core/draw/render_targets.h"
#include "core/game_address_space.h"
#include "render/sun_table.h"
#include "render/views.h"

LightTable g_LightTable;
StageLightBlock g_StageLightCopies[kStageLightCopies];
// The number of pool records with kPointLightInUse set. UpdatePointLights stops its scan after
// that many, so the count and the flags have to change together.
std::int32_t g_PointLightCount = 0;
FlashLight g_FlashLight;

namespace {

// The stage's own block and the pool after it, both inside stage data.
std::uint8_t* g_stageBlock = nullptr;
PointLightRecord* g_pointLights = nullptr;

constexpr Vec4 kFlashColours[8] = {{128, 0, 0, 0},
                                   {0, 128, 0, 0},
                                   {0, 0, 128, 0},
                                   {128, 128, 0, 0},
                                   {128, 64, 64, 0},
                                   {128, 128, 128, 0},
                                   {243.2f, 243.2f, 243.2f, 0},
                                   {128, 0, 128, 0}};

// CellOf multiplies by 0.002, which is 1 / kCellSize, and kLightReach is its square; the three
// must change together.
constexpr std::int64_t kCellSize = 500;
constexpr std::int64_t kLightReach = 250000;  // squared 500 units

Vec4 Scale(const Vec4& v, float k) { return {v.x * k, v.y * k, v.z * k, v.w * k}; }
Vec4 Direction(const Vec4& v) { return {v.x, v.y, v.z, 1.0f}; }
Vec4 Colour(const Vec4& v, float k) { return {v.x * k, v.y * k, v.z * k, 0.0f}; }
Vec4 Ambient(const Vec4& v) { return {v.x * 0.5f, v.y * 0.5f, v.z * 0.5f, 1.0f}; }

int CopyOfView(int view) { return view > 1 ? 1 : 0; }
int ClampCopy(int copy) {
  return copy < 0 ? 0 : copy >= kStageLightCopies ? kStageLightCopies - 1 : copy;
}

Vec4 BlockVector(const std::uint8_t* block, int k) { return ReadLeField<Vec4>(block + 16 * k); }

void SetRegister(UINT r, const Vec4& v) { g_Device->SetVertexShaderConstantF(r, &v.x, 1); }

// The low byte of each integer of an integer vector.
void ByteVector(const Vec4& v, std::uint8_t out[4]) {
  std::int32_t words[4];
  std::memcpy(words, &v, sizeof(words));
  for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(words[k]);
}

// A float to an integer, saturated far beyond any grid (positions may come from stage data).
std::int64_t TruncSaturated(float v) {
  // The NaN test and the limits come before the cast, since converting a float out of int64 range
  // is undefined. At 1e9 a squared offset is about 1e18, so the sum of two still fits 64 bits.
  if (!(v == v)) return 0;
  if (v > 1.0e9f) return 1000000000;
  if (v < -1.0e9f) return -1000000000;
  return static_cast<std::int64_t>(v);
}

// Grid column or row of a coordinate, clamped to 0 to 319: 1200 gives 2.4 and so cell 2, while
// -300 gives 0.
std::int64_t CellOf(float v) {
  float c = v * 0.002f;
  if (!(c >= 0.0f)) c = 0.0f;  // NaN too
  if (c > 319.0f) c = 319.0f;
  return static_cast<std::int64_t>(c);
}

// The stage's colour grid, its size checked against its header before any cell is used.
struct ColourGrid {
  std::uint8_t* cells = nullptr;
  std::int64_t width = 0, height = 0, originColumn = 0, originRow = 0;

  static ColourGrid Current() {
    ColourGrid g;
    StageColourGridHeader h;
    std::uint32_t bytes = 0;
    auto* cells = static_cast<std::uint8_t*>(GetStageColourGrid(&h, &bytes));
    if (!cells || h.width < 0 || h.height < 0) return g;
    // Both factors are below 2^31, so the cell count cannot overflow.
    const std::uint64_t count = (std::uint64_t(h.width) + 1) * (std::uint64_t(h.height) + 1);
    // The header's width and height are the last indices, so 7 x 7 means 64 cells. Dividing the
    // bytes instead of multiplying the count avoids a 64-bit overflow with huge header values.
    if (count > bytes / kStageColourCellBytes) return g;
    g.cells = cells;
    g.width = h.width;
    g.height = h.height;
    g.originColumn = h.originColumn;
    g.originRow = h.originRow;
    return g;
  }
  // Cell (column, row), null outside origin .. origin + width / height.
  std::uint8_t* Cell(std::int64_t column, std::int64_t row) const {
    const std::int64_t c = column - originColumn, r = row - originRow;
    if (!cells || c < 0 || c > width || r < 0 || r > height) return nullptr;
    return cells + (r * (width + 1) + c) * kStageColourCellBytes;
  }
};

// A colour cell's words: claim and contribution, and the colour bytes.
constexpr std::size_t kCellClaimAt = 12, kCellColourAt = 16;

std::uint32_t ChannelByte(std::uint32_t colour, int channel) {
  return colour >> (8 * channel) & 0xFF;
}
std::uint32_t WithChannelByte(std::uint32_t colour, int channel, std::uint32_t value) {
  const int shift = 8 * channel;
  return (colour & ~(0xFFu << shift)) | (value & 0xFF) << shift;
}

PointLightRecord* PointLight(int id) {
  return g_pointLights && id >= 0 && id < kPointLightCount ? &g_pointLights[id] : nullptr;
}

}  // namespace

// ---- light table

void SetLightDirection(int i, const Vec4& v) { g_LightTable.lights[i].direction = Direction(v); }
void GetLightDirection(int i, Vec4* out) { *out = g_LightTable.lights[i].direction; }
void SetLightColour(int i, const Vec4& rgb) {
  g_LightTable.lights[i].colour = Colour(rgb, 1.0f / 256.0f);
}
void GetLightColour(int i, Vec4* out) { *out = g_LightTable.lights[i].colour; }

void SetAmbientColour(const Vec4& rgb) {
  g_LightTable.ambient = {rgb.x / 256.0f, rgb.y / 256.0f, rgb.z / 256.0f, 1.0f};
}
void GetAmbientColour(Vec4* out) { *out = Scale(g_LightTable.ambient, 256.0f); }
void SetAmbientAlpha(float a) { g_LightTable.ambient.w = a; }

void UploadAmbientConstant(float alpha) {
  if (!g_Device) return;
  const Vec4& a = g_LightTable.ambient;
  SetRegister(kRegAmbient, {a.x, a.y, a.z, alpha});
}

void UploadLightConstants() {
  if (!g_Device) return;
  const Vec4 zero{};
  for (UINT i = 0; i < 3; ++i) {
    SetRegister(kRegLightVectors + i, zero);
    SetRegister(kRegLightColours + i, zero);
  }
}

void UploadCharacterLightConstants(const Vec4& p) {
  if (!g_Device) return;
  // A working copy: the flash changes what is uploaded, not light 2 of the table, which applies
  // again once the flash is over or out of range.
  LightRecord flash = g_LightTable.lights[2];
  const FlashLight& f = g_FlashLight;
  if (f.duration != 0) {
    const Vec4 d{p.x - f.position.x, p.y - f.position.y, p.z - f.position.z, p.w - f.position.w};
    const float s = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A distance is at least 0, so passing this test means the radius is above 0 and the division
    // below is defined.
    if (s < f.radius) {
      // Strength falls with distance and then with time: 500 from a flash of radius 1000 with 15
      // of 30 ticks left gives 0.5 x 0.5 = 0.25. A negative duration skips the time factor.
      float n = (f.radius - s) / f.radius;
      if (f.duration > 0) n *= static_cast<float>(f.ticksLeft) / static_cast<float>(f.duration);
      flash.colour = Scale(f.colour, n / 256.0f);
      flash.direction = d;
    }
  }
  for (int i = 0; i < 2; ++i) {
    const LightRecord& l = g_LightTable.lights[i];
    // Table directions run from the light to the object; the shader registers get the opposite,
    // towards the light.
    Vec4 d{-l.direction.x, -l.direction.y, -l.direction.z, -l.direction.w};
    if (i == 0 && CurrentAppView().battleInputMode) {
      // In battle the character light comes from the sun as seen from player 1.
      Vec4 sun{}, player{};
      GetSunPosition(0, &sun);
      GetPlayerCharacterPosition(0, &player);
      d = {sun.x - player.x, sun.y - player.y, sun.z - player.z, sun.w - player.w};
    }
    SetRegister(kRegLightVectors + static_cast<UINT>(i), Vec3Normalize(d));
    SetRegister(kRegLightColours + static_cast<UINT>(i), l.colour);
  }
  const Vec4 d{-flash.direction.x, -flash.direction.y, -flash.direction.z, 0.0f};
  SetRegister(kRegLightVectors + 2, Vec3Normalize(d));
  SetRegister(kRegLightColours + 2, flash.colour);
  SetRegister(kRegAmbient, g_LightTable.ambient);
}

// ---- stage block and presets

bool SetLightPoolBase(void* block, std::uint32_t bytes) {
  // Cleared first, so a refused block leaves no pointers to the previous stage.
  g_stageBlock = nullptr;
  g_pointLights = nullptr;
  if (!block || bytes < kLightPoolBlockBytes ||
      reinterpret_cast<std::uintptr_t>(block) % alignof(PointLightRecord) != 0)
    return false;
  // Nothing is copied: both pointers reach into the caller's memory, which must outlive their use.
  // The alignment test above is needed because the records are accessed in place.
  g_stageBlock = static_cast<std::uint8_t*>(block);
  g_pointLights = reinterpret_cast<PointLightRecord*>(g_stageBlock + kStageLightBlockBytes);
  return true;
}

PointLightRecord* GetPointLightPool() { return g_pointLights; }

void ApplyStageLighting() {
  StageLightBlock block{};
  if (g_stageBlock) block = ReadLeField<StageLightBlock>(g_stageBlock);
  for (StageLightBlock& copy : g_StageLightCopies) copy = block;

  LightTable& t = g_LightTable;
  t.lights[0].direction = Direction(block.vectors[0]);
  t.lights[0].colour = Colour(block.vectors[1], 128.0f / 256.0f);
  t.ambient = Ambient(block.vectors[2]);
  for (int i = 1; i < kLightCount; ++i) t.lights[i] = {{0, 0, 0, 1}, {0, 0, 0, 0}};

  g_FlashLight.duration = g_FlashLight.ticksLeft = 0;
  g_PointLightCount = 0;
  std::int32_t count = 0;
  for (int i = 0; g_pointLights && i < kPointLightCount; ++i) {
    PointLightRecord& e = g_pointLights[i];
    // Records the stage data marks as in use are its preset lights; they get the first channel and
    // intensity 8, which SetupCharacterLighting multiplies by 16 to 128.
    if (!(e.pointFlags & kPointLightInUse)) continue;
    e.pointFlags |= kPointLightStage;
    PlacePointLight(&e, i, 1, 8);
    ++count;
  }
  g_PointLightCount = count;

  std::uint8_t fog[4], tint[4];
  ByteVector(block.vectors[8], fog);
  ByteVector(block.vectors[9], tint);
  SetAllViewFogColours(fog[0], fog[1], fog[2]);
  SetAllViewBackdropColours(tint[0], tint[1], tint[2], tint[3]);
}

void GetStageLightPresetDirection(Vec4* out, int copy) {
  *out = g_StageLightCopies[ClampCopy(copy)].vectors[6];
}

void GetStageLightPresetColour(std::uint32_t flags, Vec4* out, int copy) {
  *out = Scale(g_StageLightCopies[ClampCopy(copy)].vectors[7], (flags & 0x8) ? 0.6f : 1.0f);
}

void GetStageLightBlockVector(Vec4* out, int k) {
  *out = g_stageBlock && k >= 0 && k < 10 ? BlockVector(g_stageBlock, k) : Vec4{};
}

void GetStageLightVector(Vec4* out, int k, int view) {
  *out = k >= 0 && k < 10 ? g_StageLightCopies[CopyOfView(view)].vectors[k] : Vec4{};
}

// Changes the working copy of the view's group and leaves the stage data alone. The light table is
// shared, so k 0 to 2 take effect there for either group until SetupCharacterLighting reloads it
// from the copy of its own view.
void SetStageLightVector(const Vec4& v, int k, int view) {
  if (k < 0 || k >= 10) return;
  g_StageLightCopies[CopyOfView(view)].vectors[k] = v;
  if (k == 0) g_LightTable.lights[0].direction = Direction(v);
  if (k == 1) g_LightTable.lights[0].colour = Colour(v, 128.0f / 256.0f);
  if (k == 2) g_LightTable.ambient = Ambient(v);
}

// ---- point lights

int AllocPointLight(const Vec4& position, std::uint32_t channels, std::uint32_t intensity) {
  for (int i = 0; g_pointLights && i < kPointLightCount; ++i) {
    PointLightRecord& e = g_pointLights[i];
    if (e.pointFlags & kPointLightInUse) continue;
    // A plain assignment, so channels, intensity and state bits of the slot's last use are gone
    // before PlacePointLight ORs in new ones.
    e.pointFlags = kPointLightInUse;
    e.fadeSteps = 0;
    e.position.x = position.x;
    e.position.y = position.y;
    e.position.z = position.z;
    PlacePointLight(&e, i, channels, intensity);
    ++g_PointLightCount;
    return i;
  }
  return -1;
}

void MovePointLight(int id, const Vec4& position) {
  PointLightRecord* e = PointLight(id);
  if (!e) return;
  // Takes the old contribution back before the light is placed again; placing overwrites the
  // corner that says which cells to undo, so the order matters.
  FadePointLightStep(e, id, -1);
  e->position.x = position.x;
  e->position.y = position.y;
  e->position.z = position.z;
  PlacePointLight(e, id, e->pointFlags >> 8 & 7, e->pointFlags >> 16 & 0xFF);
}

void FadeOutPointLight(int id) {
  PointLightRecord* e = PointLight(id);
  if (!e) return;
  e->pointFlags |= kPointLightFading;
  // The first step happens at once at 7/8 strength, and seven calls of UpdatePointLights bring it
  // to 0 and free the slot.
  e->fadeSteps = 7;
  FadePointLightStep(e, id, 0);
}

void PlacePointLight(PointLightRecord* e, int index, std::uint32_t channels,
                     std::uint32_t intensity) {
  if (!(e->pointFlags & kPointLightInUse)) return;
  const std::int64_t cx = CellOf(e->position.x), cz = CellOf(e->position.z);
  const std::int64_t ox = TruncSaturated(e->position.x) - kCellSize * cx;
  const std::int64_t oz = TruncSaturated(e->position.z) - kCellSize * cz;
  std::int64_t dx[3], dz[3];
  for (int k = 0; k < 3; ++k) {
    // Squared offsets to the corners of the cell before, the cell itself and the next: an offset
    // of 250 gives 750², 250² and 250². With 250 on both axes the light's own cell has d = 125000,
    // so intensity 128 adds 64.
    const std::int64_t sx = ox + kCellSize * (1 - k), sz = oz + kCellSize * (1 - k);
    dx[k] = sx * sx;
    dz[k] = sz * sz;
  }
  e->firstCellX = static_cast<std::int32_t>(cx - 1);
  e->firstCellZ = static_cast<std::int32_t>(cz - 1);
  e->pointFlags |= (channels & 7) << 8 | (intensity & 0xFF) << 16 | kPointLightPlaced;
  const ColourGrid grid = ColourGrid::Current();
  const std::uint8_t* corner = grid.Cell(cx - 1, cz - 1);
  e->firstCell = corner ? TryGameAddress(corner) : 0;

  // Index + 1, so 0 can mean unclaimed; 62 lights fit the six bits.
  const std::uint32_t claim = static_cast<std::uint32_t>(index + 1) << 8;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      std::uint8_t* cell = grid.Cell(cx - 1 + c, cz - 1 + r);
      if (!cell) continue;
      std::uint32_t word3 = ReadLe32(cell + kCellClaimAt);
      if (word3 & 0x3F00) continue;  // another light's cell
      // Cells out of reach are claimed as well; they hold an amount of 0, and no other light can
      // add to them until the claim goes.
      word3 |= claim;
      const std::int64_t d = dx[c] + dz[r];
      if (d <= kLightReach) {
        std::uint32_t colour = ReadLe32(cell + kCellColourAt);
        std::int64_t g = (kLightReach - d) * std::int64_t{intensity} / kLightReach;
        // One amount serves all chosen channels, cut to the least room left below 255. A channel
        // at 250 limits the light to 5, and the same 5 can later be subtracted from each without
        // loss.
        for (int ch = 2; ch >= 0; --ch)
          if (channels >> ch & 1) g = std::min<std::int64_t>(g, 255 - ChannelByte(colour, ch));
        const auto add = static_cast<std::uint32_t>(g) & 0xFF;
        for (int ch = 0; ch < 3; ++ch)
          if (channels >> ch & 1)
            colour = WithChannelByte(colour, ch, ChannelByte(colour, ch) + add);
        WriteLe32(cell + kCellColourAt, colour);
        // Bits 16-23 hold what is in the cell now and 24-31 what was first placed; fading lowers
        // the former and computes from the latter.
        word3 |= add << 16 | add << 24;
      }
      WriteLe32(cell + kCellClaimAt, word3);
    }
  }
}

void FadePointLightStep(PointLightRecord* e, int index, int step) {
  if (!(e->pointFlags & kPointLightInUse)) return;
  const ColourGrid grid = ColourGrid::Current();
  const std::uint32_t channels = e->pointFlags >> 8 & 7;
  // The corner may lie off the grid (a light at an edge): every cell is checked as it is
  // addressed, as placing does.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      std::uint8_t* cell =
          grid.Cell(std::int64_t{e->firstCellX} + c, std::int64_t{e->firstCellZ} + r);
      if (!cell) continue;
      std::uint32_t word3 = ReadLe32(cell + kCellClaimAt);
      if ((word3 >> 8 & 0x3F) != static_cast<std::uint32_t>(index + 1)) continue;
      const std::int32_t current = static_cast<std::int32_t>(word3 >> 16 & 0xFF);
      const std::int32_t placed = static_cast<std::int32_t>(word3 >> 24);
      // Eighths of the placed amount, rounded down: 5 goes 4, 3, 3, 2, 1, 1, 0. Taking the minimum
      // with the current amount means a step can only darken, also when a fade is started again.
      const std::int32_t kept =
          step < 0 || e->fadeSteps <= 0 ? 0 : std::min(current, (placed * e->fadeSteps) >> 3);
      const std::int32_t d = current - kept;
      // The claim goes only once nothing of the light is left in the cell, so the fade
      // takes back exactly what was added even when a step removes nothing.
      if (kept == 0) word3 &= 0xFF;
      if (d != 0) {
        word3 = (word3 & ~0xFF0000u) | static_cast<std::uint32_t>(kept) << 16;
        std::uint32_t colour = ReadLe32(cell + kCellColourAt);
        for (int ch = 0; ch < 3; ++ch) {
          if (!(channels >> ch & 1)) continue;
          const std::uint32_t b = ChannelByte(colour, ch);
          const auto sub = static_cast<std::uint32_t>(d);
          colour = WithChannelByte(colour, ch, b > sub ? b - sub : 0);
        }
        WriteLe32(cell + kCellColourAt, colour);
      }
      WriteLe32(cell + kCellClaimAt, word3);
    }
  }
}

void UpdatePointLights() {
  if (g_PointLightCount == 0 || !g_pointLights) return;
  // Taken before the loop, because the global count drops as lights end; testing against it would
  // stop the scan too early.
  const std::int32_t inUse = g_PointLightCount;
  std::int32_t seen = 0;
  for (int i = 0; i < kPointLightCount && seen < inUse; ++i) {
    PointLightRecord& e = g_pointLights[i];
    if (!(e.pointFlags & kPointLightInUse)) continue;
    ++seen;
    const std::uint32_t fading = kPointLightPlaced | kPointLightFading;
    if ((e.pointFlags & fading) != fading) continue;
    e.fadeSteps -= 1;
    FadePointLightStep(&e, i, 0);
    if (e.fadeSteps <= 0) {
      e.pointFlags = 0;
      g_PointLightCount -= 1;
    }
  }
}

// ---- characters and flash

float SetupCharacterLighting(std::uint32_t flags, const Vec4& p, float brightness, int view) {
  const std::uint32_t detail = AppShadowDetail();
  // True unless the shadow pass runs at detail 1 or 3. The darkening by flag bits 2-3 and the
  // floor of 25.6 both depend on it: a flagged 30 falls to 17.2 and is raised to 25.6, while with
  // dim false 10 becomes 22.8 and stays there.
  const bool dim = !(IsShadowPassOn() && (detail == 1 || detail == 3));
  if ((flags & 0xC) && dim) {
    brightness -= 12.8f;
  } else {
    brightness += 12.8f;
  }
  if (brightness < 25.6f && dim) {
    brightness = 25.6f;
  } else if (brightness > 128.0f) {
    brightness = 128.0f;
  }

  // Lights 0 and 1 and the ambient are rewritten for this character, so the upload has to follow
  // before the next character's setup. Brightness scales the light colour but not the ambient.
  const StageLightBlock& copy = g_StageLightCopies[CopyOfView(view)];
  LightTable& t = g_LightTable;
  t.lights[0].direction = Direction(copy.vectors[0]);
  t.lights[0].colour = Colour(copy.vectors[1], brightness / 256.0f);
  t.ambient = Ambient(copy.vectors[2]);

  LightRecord& point = t.lights[1];
  point = {{0, 0, 0, 1}, {0, 0, 0, 0}};
  const int id = static_cast<int>(flags >> 8 & 0x3F) - 1;
  // The id comes from the stage's cell word: one past the pool means no light.
  if (PointLightRecord* e = PointLight(id)) {
    e->pointFlags |= kPointLightLitCharacter;
    float level = static_cast<float>(e->pointFlags >> 16 & 0xFF);
    if (e->pointFlags & kPointLightStage) level *= 16.0f;
    const Vec4 d{p.x - e->position.x, p.y - e->position.y, p.z - e->position.z, 0.0f};
    // The reach is measured in x and y, as the game always did, though cells are laid out
    // in x and z.
    const float q = d.x * d.x + d.y * d.y;
    if (q <= 250000.0f) {
      point.direction = {d.x, d.y, d.z, 1.0f};
      float rgb[3];
      for (int ch = 0; ch < 3; ++ch) {
        const float channel = (e->pointFlags >> (8 + ch) & 1) ? level : 0.0f;
        const float v = channel * (250000.0f - q) * 0.000004f;
        rgb[ch] = std::fmin(std::fmax(v, 0.0f), 255.0f) / 256.0f;
      }
      point.colour = {rgb[0], rgb[1], rgb[2], 0.0f};
    }
  }
  return brightness;
}

void SetFlashLight(const Vec4& position, int colourRow, std::int32_t duration, float radius) {
  if (colourRow < 0 || colourRow >= 8) return;
  g_FlashLight.position = position;
  g_FlashLight.colour = kFlashColours[colourRow];
  g_FlashLight.duration = duration;
  g_FlashLight.ticksLeft = duration;
  g_FlashLight.radius = radius;
}

void TickFlashLight() {
  FlashLight& f = g_FlashLight;
  // A negative duration is not counted down, so such a flash keeps its strength until it is
  // replaced or ApplyStageLighting clears it.
  if (f.duration <= 0) return;
  if (--f.ticksLeft <= 0) f.duration = f.ticksLeft = 0;
}

void UpdateStageSurfacesAndLights() {
  UpdateStageSurfaces();
  UpdatePointLights();
}
