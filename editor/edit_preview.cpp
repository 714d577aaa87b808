#include "editor/edit_preview.h"

#include <cmath>
#include <cstring>

#include "battle/units/character_table.h"
#include "core/input_devices.h"
#include "render/battle_skeletons.h"
#include "render/cameras.h"
#include "render/lights.h"
#include "render/views.h"

EditPreviewArea* g_EditPreview = nullptr;

namespace {

constexpr float kHalfTurn = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

EditPreviewArea g_area;

constexpr std::uint8_t kSoldierKinds[5][4] = {
    {48, 49, 51, 45}, {50, 50, 50, 50}, {56, 56, 57, 59}, {58, 58, 58, 58}, {54, 54, 54, 55}};

// Sector ends of the carousel for 1..5 items, in eighths of pi.
constexpr int kCarouselEnds[5][6] = {
    {0, 16}, {0, 7, 16}, {0, 5, 11, 16}, {0, 5, 8, 11, 16}, {0, 5, 7, 9, 11, 16}};

PreviewBody* Body(PreviewKind kind, int entry) {
  const int b = GetPreviewBody(kind, entry);
  return g_EditPreview && b >= 0 ? &g_EditPreview->bodies[b] : nullptr;
}

void ApplyPosition(PreviewKind kind, int entry) {
  const PreviewBody* body = Body(kind, entry);
  if (body && body->spawned)
    SetCharacterPosition(GetPreviewBody(kind, entry), g_EditPreview->models[entry].position);
}
void ApplyYaw(PreviewKind kind, int entry) {
  const PreviewBody* body = Body(kind, entry);
  if (body && body->spawned)
    SetCharacterYaw(GetPreviewBody(kind, entry), WrapPreviewAngle(g_EditPreview->models[entry].yaw));
}
void ApplyBrightness(PreviewKind kind, int entry) {
  if (PreviewBody* body = Body(kind, entry)) body->brightness = g_EditPreview->models[entry].brightness;
}

float Lerp(float start, float end, int k, int n) {
  return start * static_cast<float>(n - k) / static_cast<float>(n) +
         end * static_cast<float>(k) / static_cast<float>(n);
}

}  // namespace

int GetPreviewUnitTypeRow(int index) {
  const int n = GetUnitTypeCount();
  if (n < 16 || index < 0 || index >= kPreviewSavedRows) return -1;
  return index < 5 ? n - 16 + index : n - 4 + (index - 5);
}

bool InitEditPreview() {
  g_area = {};
  g_EditPreview = &g_area;
  for (PreviewBody& b : g_area.bodies) b = {1.0f, 0, -1};
  for (PreviewModel& m : g_area.models) m.brightness = m.brightnessStart = m.brightnessEnd = 1.0f;
  g_area.savedRowCount = GetUnitTypeCount();
  for (int i = 0; i < kPreviewSavedRows; ++i) {
    const int row = GetPreviewUnitTypeRow(i);
    if (row >= 0) g_area.savedRows[i] = *GetUnitTypeRecord(row);
  }
  return true;
}

void InitEditModelPreview() {
  g_MenuModelViewActive = 1;
  SetAmbientColour({38.4f, 39.68f, 43.52f, 0.0f});
  SetLightDirection(0, {-0.13f, 0.57f, -0.81f, 1.0f});
  SetLightColour(0, {158.72f, 160.0f, 162.56f, 0.0f});
  // Lights 1 and 2 take the shared default record: no direction and no colour.
  for (int i = 1; i < kLightCount; ++i) {
    SetLightDirection(i, {0.0f, 0.0f, 0.0f, 1.0f});
    SetLightColour(i, {0.0f, 0.0f, 0.0f, 0.0f});
  }
  ResetViewFog();
  InitCameras();
  SetCameraEye(0, {0.0f, -200.0f, 600.0f, 1.0f});
  SetCameraTarget(0, {0.0f, -100.0f, 0.0f, 1.0f});
  ApplyCameraViewport(0);
}

void FreeEditPreview() {
  if (!g_EditPreview) return;
  // A table reloaded meanwhile has other rows there: leave it alone.
  if (GetUnitTypeCount() == g_area.savedRowCount)
    for (int i = 0; i < kPreviewSavedRows; ++i) {
      const int row = GetPreviewUnitTypeRow(i);
      if (row >= 0) *GetUnitTypeRecord(row) = g_area.savedRows[i];
    }
  g_MenuModelViewActive = 0;
  g_EditPreview = nullptr;
}

void ResetPreviewTransforms() {
  if (!g_EditPreview) return;
  for (int e = 0; e < kPreviewEntries; ++e) {
    PreviewModel& m = g_area.models[e];
    m = {};
    m.brightness = m.brightnessStart = m.brightnessEnd = 1.0f;
    ApplyBrightness(PreviewKind::kSoldier, e);
    ApplyYaw(PreviewKind::kSoldier, e);
    ApplyPosition(PreviewKind::kSoldier, e);
  }
}

PreviewModel* GetPreviewModel(int entry) {
  return g_EditPreview && entry >= 0 && entry < kPreviewEntries ? &g_EditPreview->models[entry]
                                                                : nullptr;
}

int GetPreviewBody(PreviewKind kind, int entry) {
  if (kind == PreviewKind::kOfficer) return entry >= 0 && entry < 2 ? 5 + entry : -1;
  return entry >= 0 && entry < kPreviewEntries ? entry : -1;
}

void SetPreviewPosition(PreviewKind kind, int entry, const Vec4& p) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m) return;
  m->position = m->positionStart = m->positionEnd = {p.x, p.y, p.z, 1.0f};
  ApplyPosition(kind, entry);
}
void SetPreviewYaw(PreviewKind kind, int entry, float yaw) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m) return;
  m->yaw = m->yawStart = m->yawEnd = yaw;
  ApplyYaw(kind, entry);
}
void SetPreviewBrightness(PreviewKind kind, int entry, float brightness) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m) return;
  m->brightness = m->brightnessStart = m->brightnessEnd = brightness;
  ApplyBrightness(kind, entry);
}
void SetPreviewAlpha(PreviewKind, int entry, int alpha) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m) return;
  m->alpha = m->alphaStart = m->alphaEnd = static_cast<std::uint8_t>(alpha);
}

void SetPreviewPositionTarget(int entry, const Vec4& p) {
  if (PreviewModel* m = GetPreviewModel(entry)) {
    m->positionStart = m->position;
    m->positionEnd = {p.x, p.y, p.z, 1.0f};
  }
}
void SetPreviewYawTarget(int entry, float yaw) {
  if (PreviewModel* m = GetPreviewModel(entry)) {
    m->yawStart = m->yaw;
    m->yawEnd = yaw;
  }
}
void SetPreviewBrightnessTarget(int entry, float brightness) {
  if (PreviewModel* m = GetPreviewModel(entry)) {
    m->brightnessStart = m->brightness;
    m->brightnessEnd = brightness;
  }
}
void SetPreviewAlphaTarget(int entry, int alpha) {
  if (PreviewModel* m = GetPreviewModel(entry)) {
    m->alphaStart = m->alpha;
    m->alphaEnd = static_cast<std::uint8_t>(alpha);
  }
}

void StepPreviewPosition(PreviewKind kind, int entry, int k, int n) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m || n <= 0) return;
  m->position = {Lerp(m->positionStart.x, m->positionEnd.x, k, n),
                 Lerp(m->positionStart.y, m->positionEnd.y, k, n),
                 Lerp(m->positionStart.z, m->positionEnd.z, k, n), 1.0f};
  ApplyPosition(kind, entry);
}
void StepPreviewYaw(PreviewKind kind, int entry, int k, int n) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m || n <= 0 || m->yaw == m->yawEnd) return;
  m->yaw = Lerp(m->yawStart, m->yawEnd, k, n);
  ApplyYaw(kind, entry);
}
void StepPreviewBrightness(PreviewKind kind, int entry, int k, int n) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m || n <= 0 || m->brightness == m->brightnessEnd) return;
  m->brightness = Lerp(m->brightnessStart, m->brightnessEnd, k, n);
  ApplyBrightness(kind, entry);
}
void StepPreviewAlpha(PreviewKind, int entry, int k, int n) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m || n <= 0 || m->alpha == m->alphaEnd) return;
  m->alpha = static_cast<std::uint8_t>(Lerp(m->alphaStart, m->alphaEnd, k, n));
}

void TurnPreviewWithPageButtons(PreviewKind kind, int entry) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m) return;
  const bool left = (g_InputHeld & INPUT_PAGE_LEFT) != 0;
  const bool right = (g_InputHeld & INPUT_PAGE_RIGHT) != 0;
  if (left == right) return;
  m->yaw = WrapPreviewAngle(m->yaw + (left ? kPreviewTurnStep : -kPreviewTurnStep));
  ApplyYaw(kind, entry);
}

float WrapPreviewAngle(float a) {
  if (!std::isfinite(a)) return 0.0f;
  a = std::fmod(a, kTwoPi);
  if (a > kHalfTurn) a -= kTwoPi;
  if (a <= -kHalfTurn) a += kTwoPi;
  return a;
}

float CarouselAngle(float x, int i, int n) {
  if (n < 1 || n > 5) return 0.0f;
  const float sector = kTwoPi / static_cast<float>(n);
  float e = WrapPreviewAngle(WrapPreviewAngle(x) - static_cast<float>(i) * sector);
  if (e < 0.0f) e += kTwoPi;
  int k = static_cast<int>(std::floor(e / sector));
  if (k >= n) k = n - 1;
  if (k < 0) k = 0;
  const int* t = kCarouselEnds[n - 1];
  const float f = (e - static_cast<float>(k) * sector) / sector;
  return (static_cast<float>(t[k]) + f * static_cast<float>(t[k + 1] - t[k])) * kHalfTurn / 8.0f;
}

Vec4 CarouselPosition(float a) {
  const Vec4 v = {290.0f * std::cos(a), -24.0f, 80.0f * std::sin(a), 1.0f};
  Vec4 p = Vec4Transform(v, MatrixRotationY(-80.0f * kHalfTurn / 180.0f));
  p.x -= 110.0f;
  p.z -= 100.0f;
  return p;
}

int GetSoldierPreviewKind(int type, int tier) {
  if (type < 0 || type > 4) type = 0;
  if (tier < 0 || tier > 3) tier = 0;
  return kSoldierKinds[type][tier];
}

int GetPreviewAppearance(int statClass, int weapon) {
  switch (statClass) {
    case 0: return 446;
    case 1: return 456;
    case 2: return 466;
    case 3: return weapon == 43 ? 436 : 426;
    default: return 446;  // a class out of range reads as 0
  }
}

void SetSoldierPreviewType(int entry, int type, int tier) {
  if (entry < 0 || entry >= kPreviewEntries) return;
  const int row = GetPreviewUnitTypeRow(entry);
  if (row < 0) return;
  UnitTypeRecord* r = GetUnitTypeRecord(row);
  r->weapon = static_cast<std::uint8_t>(GetSoldierPreviewKind(type, tier));
  r->colour = 0;
  r->modelId = 46;
  r->officerNo = 44;
}
