#include "battle/stage/stage_sway.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "battle/stage/stage_files.h"
#include "core/byte_fields.h"
#include "core/draw/stage_data.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/random_numbers.h"

StageWind g_StageWind;
float g_SwayShaderConstants[kSwayShaderRegisters][4];
SwayTables g_SwayTables;

namespace {

constexpr float kBaseAngles[4] = {0.0f, 10.0f, 7.0f, 2.0f};
constexpr float kStartPhases[4] = {0.0f, 2.0f, 1.3f, 2.3f};

float AngleOf(int j) {
  return WrapAngle(g_StageWind.base[j] + static_cast<float>(3 * j + 1) * g_StageWind.phase[j]);
}

void FillShaderBlock() {
  static constexpr float kFixed[11] = {
      2.0f,         0.5f,         kPi,           1.0f / kPi,     -0.5f,
      -1.0f / 6.0f, 1.0f / 24.0f, 1.0f / 120.0f, -1.0f / 720.0f, -1.0f / 5040.0f,
      -kPi};
  float(*c)[4] = g_SwayShaderConstants;
  for (int j = 0; j < 4; ++j) c[0][j] = g_StageWind.angles[j];
  const float amplitudes[4] = {19.0f, 13.5f, 10.0f, 4.5f};
  std::memcpy(c[1], amplitudes, sizeof amplitudes);
  c[2][0] = 0.0005f;
  c[2][1] = g_StageWind.strength;
  c[2][2] = c[2][3] = 0.0f;
  for (int r = 0; r < 11; ++r)
    for (int j = 0; j < 4; ++j) c[3 + r][j] = kFixed[r];
}

float RandomPhase() {
  return static_cast<float>(GameRand() % 10000) * (2.0f * kPi) * 0.0001f - kPi;
}

// One record's mesh and its entries, before they are laid out.
struct SwayRecordList {
  std::uint32_t geometry;
  std::vector<SwayListEntry> entries;
};

// Reads one record's vertex data (the loader has bounded it; this stays inside the section
// anyway) into entries that share each group's two random phases.
void ReadRecordEntries(const std::uint8_t* section, std::uint64_t bytes, const std::uint8_t* rec,
                       SwayRecordList* out) {
  const float weight = ReadLeF32(rec + 16);
  std::uint64_t at = ReadLe32(rec + 4);
  auto read = [&](std::uint32_t* v) {
    if (at > bytes || bytes - at < 4) return false;
    *v = ReadLe32(section + at);
    at += 4;
    return true;
  };
  std::uint32_t groups = 0, skips = 0, k = 0, lists = 0;
  if (!read(&groups)) return;
  if (rec[12] & 2) {
    if (!read(&skips)) return;
    for (std::uint32_t b = 0; b < skips; ++b) {
      if (!read(&k) || bytes - at < 4ull * k) return;
      at += 4ull * k;
    }
  }
  for (std::uint32_t g = 0; g < groups; ++g) {
    const float a = RandomPhase();
    const float b = RandomPhase();
    if (!read(&lists)) return;
    for (std::uint32_t l = 0; l < lists; ++l) {
      if (!read(&k) || bytes - at < 4ull * k) return;
      for (std::uint32_t v = 0; v < k; ++v)
        out->entries.push_back({out->geometry + ReadLe32(section + at + 4 * v), weight, a, b});
      at += 4ull * k;
    }
  }
}

}  // namespace

void ResetStageWind() {
  StageWind& w = g_StageWind;
  w = {};
  std::copy(std::begin(kBaseAngles), std::end(kBaseAngles), w.base);
  std::copy(std::begin(kStartPhases), std::end(kStartPhases), w.phase);
  w.strength = 1.0f;
  for (int j = 0; j < 4; ++j) w.angles[j] = AngleOf(j);
  FillShaderBlock();
}

namespace {
// The wind stands at its start values from program start.
[[maybe_unused]] const bool g_windStarted = (ResetStageWind(), true);
}  // namespace

float WrapAngle(float x) {
  constexpr float kTwoPi = 2.0f * kPi;
  if (x > kPi) return x - kTwoPi * std::trunc((x + kPi) / kTwoPi);
  if (x <= -kPi) return x + kTwoPi * std::trunc((kPi - x) / kTwoPi);
  return x;
}

void SampleSway(int firstHarmonic, Vec4* out) {
  float x = 0.0f, z = 0.0f;
  float amplitude = 19.0f - 4.5f * static_cast<float>(firstHarmonic);
  for (int j = firstHarmonic; j < firstHarmonic + 2 && j < 4; ++j) {
    const float angle = AngleOf(j);
    x += amplitude * std::sin(angle);
    z += amplitude * std::cos(angle);
    amplitude -= 5.5f;
  }
  *out = {x, (x * x + z * z) * 0.005f, z, 0.0f};
}

void UpdateStageSwayMotion() {
  StageWind& w = g_StageWind;
  SampleSway(0, &w.ringA[w.indexA]);
  if (++w.indexA >= kSwayRingA) w.indexA = 0;
  SampleSway(2, &w.ringB[w.indexB]);
  if (++w.indexB >= kSwayRingB) w.indexB = 0;
  for (float& phase : w.phase)
    phase = WrapAngle(phase + static_cast<float>(GameRand()) * 1.2207032e-7f + 0.007853982f +
                      (w.strength - 1.0f) * 0.002f);
  if (w.gustTicks > 0) {
    w.strength = std::min(w.strength + 1.0f, kSwayMaxStrength);
    --w.gustTicks;
  } else if (w.strength > 1.0f) {
    // As the game does: the last step may leave it a little below 1.0, where it stays.
    w.strength -= 0.02f;
  }
  for (int j = 0; j < 4; ++j) w.angles[j] = AngleOf(j);
  FillShaderBlock();
}

void SetSwayGust(std::uint32_t ticks) { g_StageWind.gustTicks = ticks; }

void BindSwaySection(const std::uint8_t* section, std::uint32_t bytes) {
  ResetSwayTables();
  g_SwayTables.section = section;
  for (Vec4& v : g_StageWind.ringA) SampleSway(0, &v);
  for (Vec4& v : g_StageWind.ringB) SampleSway(2, &v);
  if (!section || bytes < 12) return;

  // The loader hands over four times the section's length, and the list takes four times that.
  const std::uint64_t capacity = 16ull * bytes;
  auto* buffer = static_cast<std::uint8_t*>(
      GetLoadHeap() ? AllocPoolAligned(&GetLoadHeap()->pool, 16, capacity) : nullptr);
  if (!buffer) return;
  g_SwayTables.workBuffer = buffer;

  // Records in file order (that is the order of the random phases); each inserted before the
  // first head whose mesh lies at or above its own, so equal meshes put the later one first.
  std::vector<SwayRecordList> list;
  const std::uint32_t n = ReadLe32(section + 8);
  for (std::uint64_t r = 0; r < n && 20 + 28 * (r + 1) <= bytes; ++r) {
    const std::uint8_t* rec = section + 20 + 28 * r;
    const std::int32_t mesh = static_cast<std::int32_t>(ReadLe32(rec));
    if (mesh < 0 || static_cast<std::uint32_t>(mesh) >= g_StageMeshRecordCount) continue;
    SwayRecordList record;
    record.geometry = GameAddress(g_StageMeshRecords) +
                      ReadLe32(g_StageMeshRecords + kStageMeshRecordBytes * mesh);
    ReadRecordEntries(section, bytes, rec, &record);
    // Sorted by vertex; of equal vertices the first keeps its phases (the game's exchange
    // sort does the same, in quadratic time).
    std::stable_sort(record.entries.begin(), record.entries.end(),
                     [](const auto& a, const auto& b) { return a.vertex < b.vertex; });
    record.entries.erase(
        std::unique(record.entries.begin(), record.entries.end(),
                    [](const auto& a, const auto& b) { return a.vertex == b.vertex; }),
        record.entries.end());
    const auto at = std::find_if(list.begin(), list.end(), [&](const SwayRecordList& h) {
      return h.geometry >= record.geometry;
    });
    list.insert(at, std::move(record));
  }

  // Laid out in list order; a record that no longer fits is left out, whole.
  const std::uint32_t base = GameAddress(buffer);
  std::uint64_t used = 0;
  std::uint64_t previous = capacity;  // offset of the head before, none yet
  for (const SwayRecordList& record : list) {
    const std::uint64_t need = 16 * (record.entries.size() + 2);
    if (need > capacity - used) break;
    const std::uint32_t self = base + static_cast<std::uint32_t>(used);
    const SwayListHead head{record.geometry, static_cast<std::uint32_t>(record.entries.size()),
                            previous < capacity ? base + static_cast<std::uint32_t>(previous) : 0,
                            0};
    if (previous < capacity) std::memcpy(buffer + previous + 12, &self, 4);
    std::memcpy(buffer + used, &head, 16);
    if (!record.entries.empty())
      std::memcpy(buffer + used + 16, record.entries.data(), 16 * record.entries.size());
    const SwayListEntry end{kSwayListEnd, 0.0f, 0.0f, 0.0f};
    std::memcpy(buffer + used + 16 * (record.entries.size() + 1), &end, 16);
    previous = used;
    used += need;
  }
  g_SwayTables.usedBytes = static_cast<std::uint32_t>(used);
  g_SwayTables.firstHead = used ? base : 0;
}

void ResetSwayTables() {
  if (g_SwayTables.workBuffer && GetLoadHeap())
    FreePoolBlock(&GetLoadHeap()->pool, g_SwayTables.workBuffer);
  g_SwayTables = {};
}

void* GetStageSwayBlock(std::uint32_t* bytes, std::uint32_t* firstRecord) {
  const SwayTables& t = g_SwayTables;
  const bool any = t.workBuffer && t.firstHead;
  *bytes = any ? t.usedBytes : 0;
  *firstRecord = any ? t.firstHead : 0;
  return t.workBuffer;
}

void ForgetStageSwayBlock() {
  g_SwayTables.workBuffer = nullptr;
  g_SwayTables.usedBytes = 0;
  g_SwayTables.firstHead = 0;
}

namespace {
// The mesh build takes the sway-list chain's block from here.
[[maybe_unused]] const bool g_stageSwaySourceSet = [] {
  StageSwaySource source;
  source.block = GetStageSwayBlock;
  source.forget = ForgetStageSwayBlock;
  SetStageSwaySource(source);
  return true;
}();
}  // namespace
