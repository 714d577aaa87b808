// The officer AI's random decisions by AI level: which action family, how long to wait, whether
// a chance holds, which variant, and how close a fighter must come to its target. Each reads one
// row of the 20-level table; a level outside 0..19 is taken as the nearest one.
#pragma once

struct CharacterBrain;

inline constexpr int kAiLevels = 20;
inline constexpr int kModelRadiusCount = 56;

// 0..4; 4 at once when the target fighter carries status 0x800 or 0x2000.
int ChooseAiAction(const CharacterBrain* brain);
int GetAiReactionDelay(const CharacterBrain* brain);
bool RollAiLevelChance(const CharacterBrain* brain);
int ChooseAiVariant(const CharacterBrain* brain);  // 0, 1, 2 or 3
int GetAiLevelValue(const CharacterBrain* brain);
float GetContactDistance(const CharacterBrain* brain);
// 0 for a model id outside the table.
float GetModelRadius(int modelId);
