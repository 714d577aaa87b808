// Stand-ins of the combat subsystem: the part steps of stage objects recorded and the calls of
// the stage loader noted.
#include "battle/combat/pending.h"

#include "battle/combat/hits/attack_hits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "battle/combat/stage_object_parts.h"
#include "battle/units/character_table.h"
#include "battle/units/unit_table.h"
#include "battle/units/unit_types.h"
#include "core/draw/stage_data.h"
#include "core/stand_in_calls.h"









std::vector<PendingExtraDraw> g_PendingExtraDraws;
void QueueStageExtraDraw(const Mat4* matrices, int count, const std::uint8_t alpha[2]) {
  NoteStandInCall("QueueStageExtraDraw");
  if (g_PendingExtraDraws.size() < 32) g_PendingExtraDraws.push_back({matrices, count, {alpha[0], alpha[1]}});
}







// Until the posed bones are read: the feet while the character has a model in some view.
int GetUnitBonePosition(int point, int character, Vec4* out) {
  NoteStandInCall("GetUnitBonePosition " + std::to_string(point) + " " +
                  std::to_string(character));
  const CharacterRecord* c = GetCharacterRecord(character);
  if (!c || !c->viewBits) return 0;
  *out = {c->root.translation[0], c->root.translation[1], c->root.translation[2], 1};
  return 1;
}

void NotifyStoodObject(StageProp*) { NoteStandInCall("NotifyStoodObject"); }
void LaunchSlashWave(const Vec4& p, const Vec4& d) {
  std::string s = "LaunchSlashWave";
  for (float v : {p.x, p.y, p.z, d.x, d.y, d.z}) s += " " + std::to_string(static_cast<int>(v));
  NoteStandInCall(s);
}




