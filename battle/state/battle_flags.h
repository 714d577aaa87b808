// The battle flags: the word that says what the running battle is doing, and its two pending
// masks. A change meant for the end of the tick goes into SetNext or ClearNext; the loop then
// applies flags = (flags | SetNext) & ~ClearNext and zeroes both, after every tick and once
// when it starts. Some writers change the word directly. The bits and masks are named here
// once; the header includes nothing of the battle, so a reader of the flags needs no more.
#pragma once
#include <cstdint>

extern std::uint32_t g_BattleFlags;
extern std::uint32_t g_BattleFlagsSetNext;
extern std::uint32_t g_BattleFlagsClearNext;
// flags = (flags | SetNext) & ~ClearNext, both masks zeroed: after every tick.
void ApplyPendingBattleFlags();

// --- the bits
inline constexpr std::uint32_t BATTLE_PAUSE_P1 = 0x1;  // a player asks for the pause screen
inline constexpr std::uint32_t BATTLE_PAUSE_P2 = 0x2;
inline constexpr std::uint32_t BATTLE_EVENT_FADE_WAIT = 0x4;  // an event scene waits for the fade
inline constexpr std::uint32_t BATTLE_EVENT_SCENE = 0x8;      // the event tick runs
inline constexpr std::uint32_t BATTLE_DEMO = 0x10;
// Decided: the clock, scenario events, messages and the AI's side effects stop.
inline constexpr std::uint32_t BATTLE_ENDING = 0x20;
inline constexpr std::uint32_t BATTLE_END_FADE_DONE = 0x40;  // leave the loop: normal end
inline constexpr std::uint32_t BATTLE_QUIT = 0x80;           // leave the loop: quit when paused
inline constexpr std::uint32_t BATTLE_SPLIT_SCREEN = 0x100;  // two players
// The duel tick's three phases.
inline constexpr std::uint32_t BATTLE_DUEL_STARTING = 0x200;
inline constexpr std::uint32_t BATTLE_DUEL_RUNNING = 0x400;
inline constexpr std::uint32_t BATTLE_DUEL_ENDING = 0x800;
inline constexpr std::uint32_t BATTLE_STAGE_RUNNING = 0x1000;  // the battle loop runs
inline constexpr std::uint32_t BATTLE_CAMERA_SHOT = 0x2000;
// The scenario announced the end: the closing banner replaces the HUD.
inline constexpr std::uint32_t BATTLE_END_PROCESSING = 0x4000;
// The Valdo freezes: a finish (126 ticks) or a burst (20 ticks) of either player.
inline constexpr std::uint32_t BATTLE_VALDO_FINISH_P1 = 0x10000;
inline constexpr std::uint32_t BATTLE_VALDO_FINISH_P2 = 0x20000;
inline constexpr std::uint32_t BATTLE_VALDO_BURST_P1 = 0x40000;
inline constexpr std::uint32_t BATTLE_VALDO_BURST_P2 = 0x80000;
// The joint Valdo attack: ready (both gauges full, partners close), its invitation window,
// and the attack itself.
inline constexpr std::uint32_t BATTLE_JOINT_VALDO_READY = 0x100000;
inline constexpr std::uint32_t BATTLE_JOINT_VALDO_INVITE = 0x200000;
inline constexpr std::uint32_t BATTLE_JOINT_VALDO = 0x400000;
// The stage rules of the versus and challenge stages.
inline constexpr std::uint32_t BATTLE_VERSUS_STAGE_89 = 0x08000000;
inline constexpr std::uint32_t BATTLE_VERSUS_STAGE_90 = 0x10000000;
inline constexpr std::uint32_t BATTLE_VERSUS_STAGE_91 = 0x20000000;
inline constexpr std::uint32_t BATTLE_CHALLENGE_STAGE_95 = 0x40000000;
// Destroyed special objects score.
inline constexpr std::uint32_t BATTLE_CHALLENGE_STAGE_96 = 0x80000000;

// --- the masks
// Either player asks for the pause screen.
inline constexpr std::uint32_t BATTLE_PAUSE_MASK = BATTLE_PAUSE_P1 | BATTLE_PAUSE_P2;
// Either way of leaving the loop.
inline constexpr std::uint32_t BATTLE_QUIT_MASK = BATTLE_END_FADE_DONE | BATTLE_QUIT;
// The five stage-rule bits.
inline constexpr std::uint32_t BATTLE_STAGE_VARIANT_MASK =
    BATTLE_VERSUS_STAGE_89 | BATTLE_VERSUS_STAGE_90 | BATTLE_VERSUS_STAGE_91 |
    BATTLE_CHALLENGE_STAGE_95 | BATTLE_CHALLENGE_STAGE_96;
// The bits that choose the loop's tick besides the event tick (BATTLE_EVENT_SCENE).
inline constexpr std::uint32_t BATTLE_DUEL_MASK =
    BATTLE_DUEL_STARTING | BATTLE_DUEL_RUNNING | BATTLE_DUEL_ENDING;
inline constexpr std::uint32_t BATTLE_VALDO_FINISH_MASK =
    BATTLE_VALDO_FINISH_P1 | BATTLE_VALDO_FINISH_P2;
inline constexpr std::uint32_t BATTLE_VALDO_BURST_MASK =
    BATTLE_VALDO_BURST_P1 | BATTLE_VALDO_BURST_P2;
inline constexpr std::uint32_t BATTLE_VALDO_FREEZE_MASK =
    BATTLE_VALDO_FINISH_MASK | BATTLE_VALDO_BURST_MASK | BATTLE_JOINT_VALDO_INVITE |
    BATTLE_JOINT_VALDO;
// The moments a split screen shows one view: a duel and the joint Valdo attack.
inline constexpr std::uint32_t BATTLE_ONE_VIEW_MASK = BATTLE_DUEL_MASK | BATTLE_JOINT_VALDO;

static_assert(BATTLE_QUIT_MASK == 0xC0);
static_assert(BATTLE_STAGE_VARIANT_MASK == 0xF8000000);
static_assert(BATTLE_DUEL_MASK == 0xE00);
static_assert(BATTLE_VALDO_FREEZE_MASK == 0x6F0000);
