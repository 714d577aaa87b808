// The battle din: a looped crowd sound whose loudness follows how many fighters stand near the
// players, and which pushes the stage music down while it is loud. The officer pass sums the
// fighters' weights each tick; UpdateBattleDin then moves the sound one level step toward what
// that sum asks and steers the music volume toward its ducked value.
#pragma once

struct CharacterBrain;

inline constexpr int kDinLevelMax = 127;
// The crowd sound: looped set 0, sound 7 in slot 7.
inline constexpr int kDinSoundSet = 0;
inline constexpr int kDinSoundId = 7;
inline constexpr int kDinSoundSlot = 7;

void ResetBattleDin();
void StartBattleDin();
void StopBattleDin();
void UpdateBattleDin();
int GetBattleDinLevel();

// --- the count, from the officer pass
void ResetDinCount();
void AddFighterDinWeight(const CharacterBrain* brain);
float GetDinCount();
// 1.0 within 2000 of player 1 (1000 of the nearer player in a split-screen battle), 0 beyond
// 8000 (4000), linear between on the squared distance.
float GetFighterDinWeight(const float position[2]);
