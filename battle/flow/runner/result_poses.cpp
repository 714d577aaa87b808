#include "battle/flow/runner/result_poses.h"

#include "battle/combat/hits/vehicle_slots.h"
#include "battle/flow/runner/battle_end.h"
#include "battle/flow/runner/runner_calls.h"
#include "battle/stage/stage_event_file.h"
#include "battle/state/character_table.h"
#include "battle/state/player_records.h"
#include "battle/units/character_motion.h"
#include "battle/units/player_control.h"
#include "core/mode_trace.h"

void PlaceResultPoses() {
  g_BattleRunnerCalls.releaseAllUnitDrawRecords();
  g_BattleRunnerCalls.resetProjectilesForScene();
  for (int p = 0; p < 2; ++p) {
    if (!(g_ActivePlayerMask >> p & 1)) continue;
    const int pose = ChooseResultPose(p);
    if (pose == kNoResultPose) continue;
    const int character = GetPlayerCharacter(p);
    CharacterRecord* c =
        character == kNoPlayerCharacter ? nullptr : GetCharacterRecord(character);
    if (!c) continue;
    g_BattleRunnerCalls.releaseUnitDrawRecordsOfUnit(character);
    c->moveSpeed = 0;
    if (c->mountLink != kNoMount) DismountUnit(character);
    SetCharacterMotion(0, pose, character);
    Vec4 spot{};
    float yaw = 0;
    // A stage without result regions would send him to the world's origin, away from the
    // field and his camera: he poses where he stands instead.
    if (!FindResultPoseSpot(c->centre.x, c->centre.z, &spot, &yaw)) {
      spot = {c->centre.x, c->centre.y + kResultPoseCentreHeight, c->centre.z, 1.0f};
      yaw = c->root.rotation[1];
    }
    spot.w = 1.0f;
    c->centre = {spot.x, spot.y - kResultPoseCentreHeight, spot.z, 1.0f};
    c->previousCentre = c->centre;
    c->root.translation[0] = spot.x;
    c->root.translation[1] = spot.y;
    c->root.translation[2] = spot.z;
    c->root.rotation[1] = yaw;
    const int camera = GetPlayerCamera(p);
    if (camera == 255) continue;
    Vec4 anchor = spot;
    g_BattleRunnerCalls.placeCameraAnchor(camera, &anchor, yaw);
    // Draw table p is the player's view, whichever camera draws it (1 and 2 in split screen).
    g_BattleRunnerCalls.attachUnitDrawRecordByRow(p, character);
    // The poses last as long as the banner: named for a driver from outside.
    TraceMode("result pose: player %d pose %d\n", p, pose);
  }
}
