/*
 * Loads, dresses, moves and draws the 3D bodies of the edit screens, all kept in one static area
 * that g_EditPreview points to while the preview lives. InitEditPreview saves the unit-type rows
 * it borrows and queues the files; InitEditModelPreview then builds the models from them;
 * FreeEditPreview puts the rows back. Setters write a value to models[entry] and pass it on to the
 * body, while the Target and Step pairs move it over n frames. Soldiers and officers index the
 * same models[], so soldier 0 and officer 0 share one transform. AnimatePreviewBody poses a body
 * before DrawPreviewBody draws it.
 */
#include "editor/edit_preview.h"

#include <cmath>
#include <cstring>

#include "battle/state/character_table.h"
#include "battle/units/character_actions.h"
#include "battle/units/character_motion.h"
#include "battle/units/character_spawn.h"
#include "core/angles.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/media_files.h"
#include "render/battle_motion.h"
#include "render/battle_skeletons.h"
#include "render/cameras.h"
#include "render/character_models.h"
#include "render/edit_officer_model.h"
#include "render/lights.h"
#include "render/unit_model_pool.h"
#include "render/views.h"
#include "render/weapon_set.h"

// Null before InitEditPreview and after FreeEditPreview; the functions below take null to mean
// that there is no preview.
EditPreviewArea* g_EditPreview = nullptr;

namespace {

constexpr float kHalfTurn = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

EditPreviewArea g_area;

// The officer bodies and model types the editor shows (the string "*+,-.01236789:;45<G").
constexpr std::uint8_t kPreviewWeaponTypes[] = {42, 43, 44, 45, 46, 48, 49, 50, 51, 54,
                                                55, 56, 57, 58, 59, 52, 53, 60, kOfficerRosterEnd};
constexpr std::uint8_t kPreviewModelTypes[] = {6,  11, 14, 15, 16, 17, 18, 20, 25, 21,
                                               0,  19, 26, 22, 24, 42, 43, 48, 51, 46,
                                               47, 48, 49, 50, 52, 53, 54, 44, 45,
                                               kModelTypeRosterEnd};
constexpr int kPreviewExtraWeapon = 203;
constexpr std::uint32_t kSectorBytes2048 = 2048;

// Lays out 2 genders of 4 parts of 3 codes in 24 slots: gender 1, part 2, code 1 is 12 + 6 + 1 =
// 19. The arguments must be in range already.
int PartSlotIndex(int gender, int part, int code) { return gender * 12 + part * 3 + code; }

// Queues one part's texture (into the load heap) and model file into a slot.
void QueuePartSlot(OfficerModelSlot* slot, int gender, int part, int code) {
  *slot = {};
  const std::uint32_t texture = GetEditPartTextureFile(gender, part, code);
  const std::uint32_t bytes = GetFileSizeById(texture);
  if (bytes > 0) {
    // This size counts sectors, so the block holds whole sectors while the slot records the plain
    // byte count. Widening to 64 bits first keeps the product from overflowing.
    const std::uint64_t rounded = std::uint64_t{GetFileSizeById(texture, true)} * kSectorBytes2048;
    auto* block = static_cast<std::uint8_t*>(AllocPoolAligned(&GetLoadHeap()->pool, 128, rounded));
    // The slot owns the block only once the read is queued. Otherwise the block goes straight back
    // to the heap and the slot stays without a texture.
    if (block && QueueFileReadInto(texture, block) == 1)
      slot->textureBlock = {block, bytes};
    else if (block)
      FreePoolBlock(&GetLoadHeap()->pool, block);
  }
  const std::uint32_t file = GetEditPartModelFile(gender, part, code);
  const std::uint32_t modelBytes = GetFileSizeById(file);
  void* data = modelBytes > 0 ? QueueFileLoadById(file) : nullptr;
  slot->modelFile = {static_cast<std::uint8_t*>(data), data ? modelBytes : 0};
  slot->state[1] = data ? 1 : 0;
}

// The roster entry that holds the body model of a weapon type; -1 for none.
int RosterSlotOf(int weaponType) {
  const std::uint8_t* roster = GetOfficerModelRoster();
  // Stops at the end mark or at the capacity, so a full roster without an end mark is not read
  // past its end.
  for (int i = 0; i < kOfficerRosterCapacity && roster[i] != kOfficerRosterEnd; ++i)
    if (roster[i] == weaponType) return i;
  return -1;
}

// Spawns body b on unit-type row `row` at the origin, facing 0, once.
void SpawnBody(int b, int row, int appearance) {
  PreviewBody& body = g_area.bodies[b];
  // A second call changes nothing. Row -1, from a unit-type table that is too short, leaves the
  // body unspawned, and AttachBody then skips it too.
  if (body.spawned || row < 0) return;
  SpawnCharacter(b, row, {0.0f, 0.0f, 0.0f, 1.0f});
  SetCharacterYaw(b, 0.0f);
  SetCharacterSkinId(b, appearance);
  body.spawned = 1;
}

// Gives body b a new draw record from the roster entry of `weaponType`.
void AttachBody(int b, int weaponType) {
  PreviewBody& body = g_area.bodies[b];
  if (!body.spawned) return;
  // The old record is released and forgotten before the roster lookup, so a weapon type missing
  // from the roster leaves the body with no record and nothing to draw.
  if (g_area.records[b]) ReleaseUnitDrawRecord(g_area.records[b]);
  g_area.records[b] = nullptr;
  body.drawRecord = -1;
  const int slot = RosterSlotOf(weaponType);
  if (slot < 0) return;
  g_area.records[b] =
      AttachUnitDrawRecordForScene(0, b, &g_OfficerModelSlots[slot], &g_OfficerPartsSlots[slot]);
  if (g_area.records[b]) body.drawRecord = b;
  // Only the body's copy returns to full brightness; models[] keeps its value until the next
  // ApplyBrightness passes it on.
  body.brightness = 1.0f;
}

constexpr std::uint8_t kSoldierKinds[5][4] = {
    {48, 49, 51, 45}, {50, 50, 50, 50}, {56, 56, 57, 59}, {58, 58, 58, 58}, {54, 54, 54, 55}};

// Sector ends of the carousel for 1..5 items, in eighths of pi.
constexpr int kCarouselEnds[5][6] = {
    {0, 16}, {0, 7, 16}, {0, 5, 11, 16}, {0, 5, 8, 11, 16}, {0, 5, 7, 9, 11, 16}};

// Null without a preview or for an entry out of range, which lets the Apply functions skip such
// calls.
PreviewBody* Body(PreviewKind kind, int entry) {
  const int b = GetPreviewBody(kind, entry);
  return g_EditPreview && b >= 0 ? &g_EditPreview->bodies[b] : nullptr;
}

// Before the body is spawned the position just waits in models[]; AnimatePreviewBody applies it
// again on each call.
void ApplyPosition(PreviewKind kind, int entry) {
  const PreviewBody* body = Body(kind, entry);
  if (body && body->spawned)
    SetCharacterPosition(GetPreviewBody(kind, entry), g_EditPreview->models[entry].position);
}
void ApplyYaw(PreviewKind kind, int entry) {
  const PreviewBody* body = Body(kind, entry);
  // Only the character gets the wrapped angle. models[] keeps the plain one, so a turn may run
  // past half a turn without its interpolation jumping.
  if (body && body->spawned)
    SetCharacterYaw(GetPreviewBody(kind, entry), WrapToHalfTurn(g_EditPreview->models[entry].yaw));
}
// Alpha lives in the draw record, not in the character, so without a record it stays in models[]
// alone.
void ApplyAlpha(PreviewKind kind, int entry) {
  const int b = GetPreviewBody(kind, entry);
  if (g_EditPreview && b >= 0 && g_area.records[b])
    g_area.records[b]->alpha = g_EditPreview->models[entry].alpha;
}
void ApplyBrightness(PreviewKind kind, int entry) {
  if (PreviewBody* body = Body(kind, entry)) body->brightness = g_EditPreview->models[entry].brightness;
}

// The value k steps of n along: from 1.0 to 0.5 with k 9 of 18 it is 0.5 + 0.25 = 0.75. k is not
// clamped, so values outside 0..n overshoot the ends.
float Lerp(float start, float end, int k, int n) {
  return start * static_cast<float>(n - k) / static_cast<float>(n) +
         end * static_cast<float>(k) / static_cast<float>(n);
}

}  // namespace

// Picks rows near the end of the unit-type table. With 60 rows, indexes 0..4 give 44..48 and the
// officers' 5 and 6 give 56 and 57. Fewer than 16 rows give -1, which callers must check.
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
  for (OfficerPreviewDress& d : g_area.officers) d.motion = -1;
  // FreeEditPreview compares this count to tell whether the saved rows still belong to the table.
  g_area.savedRowCount = GetUnitTypeCount();
  for (int i = 0; i < kPreviewSavedRows; ++i) {
    const int row = GetPreviewUnitTypeRow(i);
    // Copied now because the soldier and officer setters overwrite these rows.
    if (row >= 0) g_area.savedRows[i] = *GetUnitTypeRecord(row);
  }
  // Old rosters go before the merge, and the merge comes before the loads that work from the
  // merged lists.
  ClearUnitDrawRecordTables();
  ClearModelRosters();
  MergeModelRosterLists(kPreviewWeaponTypes, kPreviewModelTypes);
  LoadRosterModelTypeFiles(kModelTypeRosterEnd, kModelTypeRosterEnd);
  LoadRosterOfficerModels();
  MarkWeaponSetForModelTypeRoster();
  QueueWeaponModelLoad(kPreviewExtraWeapon);
  // All 24 part slots are queued up front, so changing a part later only copies a slot and never
  // waits for a file.
  for (int g = 0; g < 2; ++g)
    for (int p = 0; p < 4; ++p)
      for (int k = 0; k < 3; ++k) QueuePartSlot(&g_area.partSlots[PartSlotIndex(g, p, k)], g, p, k);
  for (EditOfficerModel& m : g_area.officerModels) m = {};
  return true;
}

void InitEditModelPreview() {
  g_MenuModelViewActive = 1;
  // The models are built once per preview, from the files InitEditPreview queued, so those reads
  // must have finished. The lights, fog and camera below are set on every call.
  if (g_EditPreview && !g_area.built) {
    ResolveRosterModelTypeMotions();
    BuildRosterModelInstances();
    CreateBattleModelPool(1);
    InstantiateWeaponModels();
    for (OfficerModelSlot& slot : g_area.partSlots) {
      if (slot.textureBlock.data)
        slot.textureId = RegisterModelTexture(slot.textureBlock.data, slot.textureBlock.bytes);
      InstantiateSlotModel(&slot);
    }
    for (EditOfficerModel& m : g_area.officerModels) MakeEditOfficerDrawNodes(&m);
    g_area.built = 1;
  }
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
  // A second call returns here, since the pointer is cleared at the end.
  if (!g_EditPreview) return;
  // A table reloaded meanwhile has other rows there: leave it alone.
  if (GetUnitTypeCount() == g_area.savedRowCount)
    for (int i = 0; i < kPreviewSavedRows; ++i) {
      const int row = GetPreviewUnitTypeRow(i);
      if (row >= 0) *GetUnitTypeRecord(row) = g_area.savedRows[i];
    }
  for (EditOfficerModel& m : g_area.officerModels) FreeEditOfficerDrawNodes(&m);
  if (g_area.built) ReleaseBattleModelPool();
  // AttachBody releases records one by one; here the pointers are just dropped after the pool has
  // been released.
  for (UnitDrawRecord*& r : g_area.records) r = nullptr;
  for (OfficerModelSlot& slot : g_area.partSlots) {
    // QueuePartSlot took this block from the load heap. Clearing the field keeps
    // FreeOfficerModelSlot from meeting a freed pointer.
    if (slot.textureBlock.data) FreePoolBlock(&GetLoadHeap()->pool, slot.textureBlock.data);
    slot.textureBlock = {};
    FreeOfficerModelSlot(&slot);
  }
  // The officer models only borrowed the part slots.
  for (EditOfficerModel& m : g_area.officerModels) m = {};
  FreeStageModels();
  FreeWeaponModels();
  ClearModelRosters();
  g_area.built = 0;
  g_MenuModelViewActive = 0;
  g_EditPreview = nullptr;
}

// Returns the entries to their defaults at full brightness. Only soldier bodies are updated here;
// an officer body takes the new position and yaw from its next AnimatePreviewBody. Alpha is not
// passed on to the draw records.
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

// Officers 0 and 1 are bodies 5 and 6; a soldier's body number is its entry. Anything else gives
// -1.
int GetPreviewBody(PreviewKind kind, int entry) {
  if (kind == PreviewKind::kOfficer) return entry >= 0 && entry < 2 ? 5 + entry : -1;
  return entry >= 0 && entry < kPreviewEntries ? entry : -1;
}

void SetPreviewPosition(PreviewKind kind, int entry, const Vec4& p) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m) return;
  // Start and end are set along with the current value, so a later Step has nowhere to move. The
  // same holds for yaw, brightness and alpha below.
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
void SetPreviewAlpha(PreviewKind kind, int entry, int alpha) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m) return;
  // Narrowed to a byte: 256 would become 0.
  m->alpha = m->alphaStart = m->alphaEnd = static_cast<std::uint8_t>(alpha);
  ApplyAlpha(kind, entry);
}

void SetPreviewPositionTarget(int entry, const Vec4& p) {
  if (PreviewModel* m = GetPreviewModel(entry)) {
    // The move starts from the current value, so a new target given halfway causes no jump.
    // Nothing moves until the Step function is called with its frame count.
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
  // Once the end is reached, further calls do nothing, even with a smaller k. Brightness and alpha
  // stop the same way; position has no such test.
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
void StepPreviewAlpha(PreviewKind kind, int entry, int k, int n) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m || n <= 0 || m->alpha == m->alphaEnd) return;
  // The fraction is cut off: from 0 to 255 with k 1 of 4, 63.75 becomes 63.
  m->alpha = static_cast<std::uint8_t>(Lerp(m->alphaStart, m->alphaEnd, k, n));
  ApplyAlpha(kind, entry);
}

void TurnPreviewWithPageButtons(PreviewKind kind, int entry) {
  PreviewModel* m = GetPreviewModel(entry);
  if (!m) return;
  const bool left = (g_InputHeld & INPUT_PAGE_LEFT) != 0;
  const bool right = (g_InputHeld & INPUT_PAGE_RIGHT) != 0;
  // Neither button or both held means no turn.
  if (left == right) return;
  // Only the current yaw changes, not its start or end, so a later StepPreviewYaw that has not
  // arrived would put the body back on its old path.
  m->yaw = WrapToHalfTurn(m->yaw + (left ? kPreviewTurnStep : -kPreviewTurnStep));
  ApplyYaw(kind, entry);
}

// Angle of item i of n when the carousel is turned by x. The even turn is stretched over uneven
// sectors that crowd the items around half a turn. For n 2 and x a quarter turn, item 0 is halfway
// through 0..7 and gets 3.5 eighths of pi; item 1 is halfway through 7..16 and gets 11.5.
float CarouselAngle(float x, int i, int n) {
  if (n < 1 || n > 5) return 0.0f;
  const float sector = kTwoPi / static_cast<float>(n);
  float e = WrapToHalfTurn(WrapToHalfTurn(x) - static_cast<float>(i) * sector);
  if (e < 0.0f) e += kTwoPi;
  int k = static_cast<int>(std::floor(e / sector));
  // Rounding can bring e up to a full turn, where k would be n and t[k + 1] would lie past the
  // last end.
  if (k >= n) k = n - 1;
  if (k < 0) k = 0;
  const int* t = kCarouselEnds[n - 1];
  const float f = (e - static_cast<float>(k) * sector) / sector;
  return (static_cast<float>(t[k]) + f * static_cast<float>(t[k + 1] - t[k])) * kHalfTurn / 8.0f;
}

Vec4 CarouselPosition(float a) {
  // An ellipse of 290 by 80 at a fixed height. It is turned by -80 degrees before the shift, so
  // the offset itself is not rotated.
  const Vec4 v = {290.0f * std::cos(a), -24.0f, 80.0f * std::sin(a), 1.0f};
  Vec4 p = Vec4Transform(v, MatrixRotationY(-80.0f * kHalfTurn / 180.0f));
  p.x -= 110.0f;
  p.z -= 100.0f;
  return p;
}

// An invalid type or tier reads as 0: type 2, tier 3 gives 59, while tier 4 of that type gives 56.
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
    // Only class 3 depends on the weapon; the officers pass 42 + gender, so the female gets 436.
    case 3: return weapon == 43 ? 436 : 426;
    default: return 446;  // a class out of range reads as 0
  }
}

void SetSoldierPreviewType(int entry, int type, int tier) {
  if (entry < 0 || entry >= kPreviewEntries) return;
  const int row = GetPreviewUnitTypeRow(entry);
  if (row < 0) return;
  UnitTypeRecord* r = GetUnitTypeRecord(row);
  // The row is filled before SpawnBody uses it. On later calls the body is already spawned, and
  // AttachBody alone swaps the visible model.
  r->weapon = static_cast<std::uint8_t>(GetSoldierPreviewKind(type, tier));
  r->colour = 0;
  r->modelId = 46;
  r->officerNo = 44;
  if (!g_EditPreview) return;
  SpawnBody(entry, row, 446);
  AttachBody(entry, r->weapon);
}

namespace {

OfficerPreviewDress* Dress(int gender) {
  return g_EditPreview && (gender == 0 || gender == 1) ? &g_EditPreview->officers[gender] : nullptr;
}
int InRange(int v, int count) { return v >= 0 && v < count ? v : 0; }

}  // namespace

const OfficerPreviewDress* GetOfficerPreviewDress(int gender) { return Dress(gender); }

void SetOfficerPreviewColour(int gender, int colour) {
  OfficerPreviewDress* d = Dress(gender);
  if (!d) return;
  // A colour outside 0..5 reads as 0. It goes to the live record, if there is one, and to the
  // unit-type row.
  d->colour = InRange(colour, 6);
  if (UnitDrawRecord* r = g_area.records[5 + gender]) r->colour = static_cast<std::uint8_t>(d->colour);
  const int row = GetPreviewUnitTypeRow(5 + gender);
  if (row >= 0) GetUnitTypeRecord(row)->colour = static_cast<std::uint8_t>(d->colour);
}

void SetOfficerPreviewPart(int gender, int part, int code) {
  OfficerPreviewDress* d = Dress(gender);
  if (!d || part < 0 || part >= 4) return;
  d->codes[part] = static_cast<std::uint8_t>(InRange(code, 3));
  EditOfficerModel& m = g_area.officerModels[gender];
  m.bodyType = gender;
  m.partCodes[part] = d->codes[part];
  // A copy of the slot, whose texture and model data still belong to partSlots; the officer model
  // must not free them.
  m.parts[part] = g_area.partSlots[PartSlotIndex(gender, part, d->codes[part])];
}

void SetOfficerPreviewClass(int gender, int statClass) {
  OfficerPreviewDress* d = Dress(gender);
  if (!d) return;
  d->statClass = InRange(statClass, 4);
  const int b = 5 + gender;
  // The class is remembered even without a body, but the skin and weapons need one.
  if (!g_area.bodies[b].spawned) return;
  const int appearance = GetPreviewAppearance(d->statClass, 42 + gender);
  SetCharacterSkinId(b, appearance);
  if (BattleModelSlot* slot = GetCharacterModelSlot(b); slot && slot->weapons)
    AttachUnitWeaponModels(appearance, slot->weapons);
}

void SetOfficerPreviewModel(int gender, int colour, int statClass, const std::uint8_t codes[4]) {
  if (!Dress(gender)) return;
  const int row = GetPreviewUnitTypeRow(5 + gender);
  const int b = 5 + gender;
  if (row >= 0) GetUnitTypeRecord(row)->weapon = static_cast<std::uint8_t>(42 + gender);
  // The body is made on the first call only. It has to exist before the colour, parts and class
  // below, which write to its record and character.
  if (!g_area.records[b]) {
    SpawnBody(b, row, GetPreviewAppearance(InRange(statClass, 4), 42 + gender));
    AttachBody(b, 42 + gender);
  }
  SetOfficerPreviewColour(gender, colour);
  // Null codes dress every part with code 0.
  for (int p = 0; p < 4; ++p) SetOfficerPreviewPart(gender, p, codes ? codes[p] : 0);
  SetOfficerPreviewClass(gender, statClass);
  if (row >= 0) GetUnitTypeRecord(row)->modelId = 46;
}

void SetOfficerPreviewType(int gender, int officer) {
  OfficerPreviewDress* d = Dress(gender);
  if (!d) return;
  d->typeOfficer = officer;
  // -1 says that no motion has been asked for since the type changed, although motion 0 is started
  // below.
  d->motion = -1;
  if (!g_area.bodies[5 + gender].spawned) return;
  AssignUnitModelType(5 + gender, officer);
  SetCharacterMotion(0.0f, 0, 5 + gender);
}

void PlayOfficerPreviewMotion(int gender, int motion) {
  OfficerPreviewDress* d = Dress(gender);
  if (!d) return;
  d->motion = motion;
  if (g_area.bodies[5 + gender].spawned) SetCharacterMotion(0.0f, motion, 5 + gender);
}

// Accepts the -1 of GetPreviewBody and answers null, so DrawPreviewBody needs no check of its own.
UnitDrawRecord* GetPreviewDrawRecord(int body) {
  return g_EditPreview && body >= 0 && body < kPreviewBodies ? g_area.records[body] : nullptr;
}

void AnimatePreviewBody(PreviewKind kind, int entry) {
  const int b = GetPreviewBody(kind, entry);
  if (!g_EditPreview || b < 0 || !g_area.bodies[b].spawned) return;
  StepCharacterMotion(b);
  AdvanceCharacterMotion(b);
  // Applied after the motion has advanced, so the preview's own place and facing win over any
  // movement in the motion.
  ApplyPosition(kind, entry);
  ApplyYaw(kind, entry);
  if (BattleModelSlot* slot = GetCharacterModelSlot(b)) {
    CharacterRecord* c = GetCharacterRecord(b);
    SampleModelMotion(slot, c, 1.0f);
    UpdateBoneLocalMatrices(slot, slot->skeletonType == kSkeletonHuman);
    // The bones hang from the root: without its turn the whole body collapses to a point.
    BuildBoneMatrixTurned(&c->root);
    // Comes last because it combines the local bone matrices with the root matrix built just
    // before.
    UpdateSkeletonWorldMatrices(slot, slot->skeletonType);
  }
}

void DrawPreviewBody(PreviewKind kind, int entry) {
  const int b = GetPreviewBody(kind, entry);
  UnitDrawRecord* record = GetPreviewDrawRecord(b);
  if (!record) return;
  const float k = g_area.bodies[b].brightness;
  // The table itself: the colour getters and setters do not scale alike.
  const Vec4 ambient = g_LightTable.ambient, light = g_LightTable.lights[0].colour;
  BeginCharacterDrawForView(0);
  // Brightness is done by scaling the ambient and light 0; InitEditModelPreview leaves the other
  // lights black.
  g_LightTable.ambient = {ambient.x * k, ambient.y * k, ambient.z * k, ambient.w};
  g_LightTable.lights[0].colour = {light.x * k, light.y * k, light.z * k, light.w};
  DrawCharacterModel(record);
  if (kind == PreviewKind::kOfficer && entry >= 0 && entry < 2)
    DrawEditOfficerOverBody(&g_area.officerModels[entry], b, record->colour);
  // Restored for the next body; otherwise the factors would pile up, and two bodies at 0.5 would
  // leave the second at 0.25.
  g_LightTable.ambient = ambient;
  g_LightTable.lights[0].colour = light;
}
