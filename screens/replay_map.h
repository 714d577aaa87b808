// The battle replay: after a story or free battle the armies' groups, the players' officers and
// the bases move over the battlefield map view as the battle clock runs again, read only from
// the histories the battle recorded (one sample every 1800 frames). A modal screen with its
// own frame loop; positions are those of a 640 x 448 screen.
#pragma once
#include <cstdint>
#include <string>

struct ArmyGroup;

inline constexpr int kReplayStepFrames = 30;   // one replay step: half a second
inline constexpr int kReplayMaxSteps = 10800;  // 90 minutes
inline constexpr int kReplaySampleSteps = 60;
inline constexpr int kReplayPulseSteps = 120;
inline constexpr int kReplayLastSample = 180;
inline constexpr int kReplayClockLimit = 324000;
inline constexpr int kReplayRows = 10;
inline constexpr int kReplayPips = 8;
inline constexpr int kReplayMaxBases = 16;
// Play-state icons.
inline constexpr int kReplayIconRewind = 0, kReplayIconEnd = 1, kReplayIconPlay = 2,
                     kReplayIconForward = 3;
// Media: the replay pack (header, bottom bar, play-state icons), low and high asset quality.
inline constexpr std::uint32_t kReplayPackFile[2] = {18, 2232};

// --- the arithmetic of the replay
// T: the battle's length in steps, 1..10800.
int ComputeReplayLength(int elapsedFrames);
// Length of the sample interval that holds step t (the last one is T mod 60 long, 60 when that
// is 0).
int GetReplayInterval(int t, int T);
// Octant 0..7 of a move of (dz, dx) cells; 0 faces +z, 2 faces +x; 0 for no move.
int ReplayOctant(int dz, int dx);
struct ReplayPlace {
  float x, z;  // map-view units
  int facing;  // 0..7
};
// A 182-entry history (bits 4..8 cell x, 9..13 cell z) at step t of T, facing walked from
// `startFacing`.
ReplayPlace GetReplayPlace(const std::uint16_t* history, int t, int T, int startFacing);
// The sample read at step t: t / 60, one further at the end of an unfinished interval; 0..180.
int GetReplaySample(int t, int T);
// A group pulses in the 120 steps before either rout and from either appearance (0 < t < T).
bool IsReplayGroupPulsing(const ArmyGroup& group, int t, int T);

// One frame's input: what t and the icon become, the sound to play (0: none), leave on confirm.
struct ReplayStep {
  int t;
  int icon;
  int sound;
  bool leave;
  bool restart = false;
};
ReplayStep StepReplayInput(int t, int T, int count, std::uint32_t pressed, std::uint32_t held);
// The replay's line on the trace (VL3_TRACE_MODES) for a step taken in play state `icon`: a
// restart, or the play state it changed to, with the time it reached ("replay: end 86 of 86");
// empty while it plays on as it was. A short battle plays through in fewer frames than a look
// at the screen from outside may take.
std::string DescribeReplayStep(int icon, const ReplayStep& step, int T);

// --- the screen
struct ReplayRowState {
  int group;  // -1: no group in this row
  int state;  // 0 on the field, 1 not yet, 2 routed, 3 not in use
  int pips;
  bool blink;
};
int RunReplayMap(int modeKind);
// False (nothing to close) when the work area cannot be had.
bool OpenReplayMap(int modeKind);
void CloseReplayMap();
void SetReplayTime(int t, int icon);
void DrawReplayMap();
bool IsReplayMapOpen();
int GetReplayLength();
int GetReplayIcon();
int GetReplayClock();  // frames
int GetReplayBalance();
int GetReplayLayoutVariant();
bool HasReplayPanels();
// The panel sprites of a parity's block (0 header, 1 bottom bar, 2 play-state icon, 3..5 the
// gauge's frame, 6 the stage picture, 7 and 8 the side labels) and the rows' pips; null when
// closed.
const std::uint8_t* GetReplayPanelSprite(int parity, int i);
const std::uint8_t* GetReplayPipSprite(int parity, int side, int row, int pip);
const ReplayRowState& GetReplayRow(int side, int row);
// Alpha the row is drawn with: 0 hidden, 48 dimmed, 128 shown.
int GetReplayRowAlpha(int side, int row);
// "%02d:%02d" of the clock's minutes and seconds.
void FormatReplayClock(int frames, char out[8]);
