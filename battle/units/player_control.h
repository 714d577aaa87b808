// Player control: the set-up of the two players' control records (player_table) at battle
// start, the choice of camera
// controller each tick, the bow's auto-aim, the bodyguard-order button, the combined special
// attack's readiness, the pad rumble, and the 40-byte block a suspend save keeps.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/state/character_table.h"
#include "battle/state/player_table.h"
#include "core/math3d.h"

struct CharacterBrain;

// Battle initialisation of player p. resuming: the battle comes back from a suspend save.
void InitPlayerControl(int p, bool active, bool resuming);

// The rumble of the player whose character is i (the first player when i's unit-type row is
// the first player's row). Nothing with the player's rumble option off, in demo battles or
// in event scenes.
void SetPlayerForceFeedback(int character, int time1, int strength1, int time2, int strength2);
// Tests: where the rumble goes (null: the input maps' RumbleForPlayer).
void SetPlayerRumbleSink(void (*sink)(int p, int a, int b, int c, int d));

// --- the duel: each active player's mount, place and power-ups are stashed and its mount
// sent away (player p's camera becomes 0), and put back afterwards.
inline constexpr int kNoStashedMount = 15;
struct PlayerDuelStash {
  int mountKind;  // kNoStashedMount: on foot
  std::uint32_t mountFlags;  // bits 0x0C of the mount
  Vec4 centre;
  Vec4 rotation;
  BuffTimer powerUps[4];
};
extern PlayerDuelStash g_PlayerDuelStash[2];
void StashPlayersForDuel(int p);
void RestorePlayersAfterDuel();

// --- per tick
// Every active player: pad, character, camera, combo display and orders; then the special
// attack's readiness. Runs in normal and special ticks.
void UpdatePlayerControls();
void UpdatePlayerCharacter(PlayerControl& control);
// The Valdo freeze ticks (BATTLE_VALDO_FREEZE_MASK): the showcase cameras.
void UpdateSpecialTickCameras();
// The area environment under each active player's feet onto its view.
void ApplyPlayerAreaEnvironments();
// Pause and event scenes.
void StopPlayerSounds();
// Players charging valdo (actions 120, 121, 126) get their charge loop again.
void RestartValdoChargeSounds();
void RestorePlayerViews();
// Every unit draw record released, and the single-camera tick flag raised for next tick.
void ResetCharacterModelSlots();
// The ground under a point; 0 while a menu screen shows a model.
float GetGroundHeightAtCentre(const Vec4& point);
// The bodyguard-orders button (pressed bit 0x200) cycles the orders 0 -> 1 -> 2 -> 0.
void UpdatePlayerGuardOrders(PlayerControl& control);

// The bow in bow stance: the second stick aims by hand (and drops the lock), a centred stick
// aims automatically (AutoAimBow), a held guard puts the wanted aim back on the applied one.
void UpdateBowAim(PlayerControl& control);
// Keeps the lock while its target stays drawn in the player's view and fit, else locks on
// the enemy drawn nearest the view centre; the wanted aim turns to the target.
void AutoAimBow(PlayerControl& control);

// What the camera choice reads of the character.
struct PlayerCameraState {
  int action;
  bool defeated;            // the brain, in an entry without flag 0x400
  std::uint32_t entryFlags;
  bool rider;
  std::uint32_t mountEntryFlags;
  int mountType;            // 0 on foot, 1 horse, 2 elephant
  float heightAboveGround;  // ground y - feet y
  bool pullBackFrame;       // action 211 at its first advanced frame
  bool guardHeld;
  bool stickMoves;
  bool commandAction;
  bool inCommandWindow;
  int animation;            // byte 7 of the model kind row
};
enum class PlayerCameraKind {
  kActionAnimation,
  kSpecialAnimation,
  kGlide,
  kAim,
  kLockOn,
  kOverhead,
  kFollow,
};
struct PlayerCameraChoice {
  PlayerCameraKind kind;
  bool lowBehind;  // start the low-behind mode first
  bool pullBack;   // start the pull-back mode first
  std::uint8_t follow;  // the follow byte after the choice (lock-on: kept until it ends)
};
PlayerCameraChoice ChoosePlayerCamera(const PlayerCameraState& s, std::uint8_t follow);
// Runs the chosen controller on the player's camera.
void UpdatePlayerCamera(PlayerControl& control);

// Battle flag 0x100000 raised (next tick) when the two partners can start the combined
// special attack, lowered when they no longer can.
void UpdateSpecialAttackReady();
// Whether two partners are placed for it: neither mounted, within 300 across and 100 in
// height.
bool ArePartnersPlacedForSpecial(const CharacterRecord& a, const CharacterRecord& b);
// The character of the volunteer unit's leader; kNoPlayerCharacter when that unit is removed
// or not deployed.
int GetVolunteerLeaderCharacter();
// Player 1's partner in a joint Valdo attack: player 2's character in split screen, else the
// volunteer unit's leader; kNoPlayerCharacter when there is none.
int GetJointValdoPartner();
