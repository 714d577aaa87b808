// Stand-ins until the unit types, the AI, the duel and the character table are built.
#include "battle/units/pending.h"

#include <string>

#include "core/stand_in_calls.h"
#include "ui/kit/text_renderer.h"

std::int32_t g_UnitAiModeCounters[3];
std::int32_t g_BrainModeCounters[2];
std::int32_t g_OfficerAiModeCounters[2];
std::int32_t g_DuelModeCounters[3];

void SaveUnitState(std::uint8_t*) { NoteStandInCall("SaveUnitState"); }
void SavePlayerControlState(std::uint8_t*) { NoteStandInCall("SavePlayerControlState"); }
void SetEditOfficerLooks(int slot, const std::uint8_t*) {
  NoteStandInCall("SetEditOfficerLooks " + std::to_string(slot));
}
void LoadUnitTypeTable() { NoteStandInCall("LoadUnitTypeTable"); }
void FreeUnitTypeTable() { NoteStandInCall("FreeUnitTypeTable"); }

namespace {
CharacterRecord g_characters[kCharacterSlots];
constexpr int kOfficerNameIds = 388;
std::string g_officerNames[kOfficerNameIds];
}  // namespace

CharacterRecord* GetCharacterRecord(int i) {
  if (i < 0 || i >= kCharacterSlots) return nullptr;
  CharacterRecord* c = &g_characters[i];
  c->root.world[0] = &c->worldMatrices[0];
  c->root.world[1] = &c->worldMatrices[1];
  return c;
}

void ResetPendingCharacters() {
  for (CharacterRecord& c : g_characters) {
    c = CharacterRecord{};
    c.root.scale = {1, 1, 1, 1};
    c.root.translation[3] = 1;
    c.mountLink = kNoMount;
  }
}

const char* GetOfficerName(int id) {
  return id >= 0 && id < kOfficerNameIds ? g_officerNames[id].c_str() : "";
}

namespace {
// The text drawer's name glyphs read the names placed here.
[[maybe_unused]] const bool g_nameSourceSet = (SetOfficerNameSource(GetOfficerName), true);
}  // namespace

void SetPendingOfficerName(int id, const char* name) {
  if (id >= 0 && id < kOfficerNameIds) g_officerNames[id] = name ? name : "";
}

Vec4 g_PendingPlayerPositions[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};

void GetPlayerCharacterPosition(int player, Vec4* out) {
  *out = g_PendingPlayerPositions[player == 1 ? 1 : 0];
}

int GetUnitTypeVoiceSet(int row) {
  return StandInResult("GetUnitTypeVoiceSet " + std::to_string(row));
}
int GetPlayerActiveUnitTypeRow(int player) {
  return StandInResult("GetPlayerActiveUnitTypeRow " + std::to_string(player));
}
int GetPlayerSoundArea(int player) {
  return StandInResult("GetPlayerSoundArea " + std::to_string(player));
}
int GetEventCameraSoundArea() { return StandInResult("GetEventCameraSoundArea"); }
