// The suspend image of a battle's end that a failed stage record upload saves: built once the
// battle has ended, and known to belong to the battle it was built for.
#pragma once

struct SaveRecord;
extern SaveRecord g_BattleEndSaveImage;

// Builds a save image of kind 5 into g_BattleEndSaveImage and notes the battle it is of.
void BuildBattleEndSuspendImage();
// Whether g_BattleEndSaveImage was built for the battle the session now holds (stage, map,
// mode, clock and end flags alike).
bool IsBattleEndSuspendImageCurrent();
// Forgets the image's battle (process start and tests).
void ResetBattleEndSuspendImage();
