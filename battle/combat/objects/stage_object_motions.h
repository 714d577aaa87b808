// The per-tick jobs that move stage objects and some prop parts: fragments that bounce and
// fade, shaken props that shake, follow the see-through walls and fade back, leaves that skid
// to rest, pieces that fade out on a timer, and the swinging bell. y grows downward. Main
// thread only.
#pragma once
#include <cstdint>

#include "battle/stage/stage_objects.h"

struct StageProp;
struct StagePropPart;

// Fragments: key = group, argument = part, counter = ticks left. B keeps its pieces floating
// until they are 150 above their ground and damps them only while they drop fast.
int FallJobA(StageJob* job);
int FallJobB(StageJob* job);
// One shake step; the counter holds the shaken prop part (its address).
int ShakeStepJob(StageJob* job);
// The shake group's own job: it follows the see-through levels of the prop part in its counter.
int SeeThroughFollowerJob(StageJob* job);
// The delayed call that fades a shaken prop back (group as its index + 1, prop as its game
// address), and its job.
void StartPropFadeBack(std::uint32_t group, std::uint32_t prop, std::uint32_t);
int FadeBackJob(StageJob* job);
int SkidJob(StageJob* job);
// A leaf shaken from a tree crown drifts in the wind until it lands (aux = the crown's y):
// below the ground it skids to rest, with no ground under it (0) it stops where it is.
int TreeLeafJob(StageJob* job);
// The leaves of the ambient leaf showers: key = the leaf level (f32 bits), aux = the ground height
// they last found. The wind leaf is pushed harder and sinks as the wind rises; both land as the
// tree leaf does and keep above the ground they find.
int WindLeafJob(StageJob* job);
int CalmLeafJob(StageJob* job);
// Gives the part (its slot) a fade-out over `ticks`; the delayed call of
// ScheduleStageObjectPartCallbacks.
void StartFadeOut(std::uint32_t slot, std::uint32_t ticks, std::uint32_t group);
int FadeOutJob(StageJob* job);
// key = the prop; counter = the second part's spin, argument = the third part's spin (f32 bits).
int SwingJob(StageJob* job);
void StartSwing(StageProp* prop, float impulse);
// Debris of a prop part (null while gimmicks are being restored or when no group could be made).
StageObjectGroup* BreakPartIntoDebris(StagePropPart* part, const Vec4& velocity);
// A mount knocks a part over: key = the part, argument = the fall direction, counter = the tilt
// (f32 bits); past a quarter turn it becomes debris.
void StartTopple(StagePropPart* part, const Vec4& velocity);
int ToppleJob(StageJob* job);
// A kind-29 prop slides along its facing: key = the prop, argument = the target coordinate,
// counter = the speed (f32 bits); the wind sets the next speed.
int SlideJob(StageJob* job);
// Logs that roll down from their start point, 32 at most. A rolling part keeps its node's slot
// in bits 5-9 of its type word; the job's counter says whether it comes back (1) 90 ticks
// after it breaks. The rolling level (0-127) is set to 127 when the first log starts and falls
// by one a tick while logs roll.
struct RollingNode {
  StageJob* job;
  Vec4 normal;  // the ground normal under it, kept when there is no ground
  Vec4 startPosition, startRotation, velocity;
  int prev, next;
  bool live;
};
inline constexpr int kRollingNodes = 32;
void StartRollingLog(StagePropPart* part);
void StopRollingLogs(std::uint32_t partType);
int RollJob(StageJob* job);
RollingNode* GetRollingNode(int slot);
int GetRollingLevel();
// At stage load, with the jobs.
void ResetRollingLogs();
// Gimmick animations: key = the part; the drop's counter is its speed (f32).
int RideJob(StageJob* job);
int DropJob(StageJob* job);

// Helpers shared with the prop rules.
float StageJobArgumentFloat(const StageJob* job);
void SetStageJobArgumentFloat(StageJob* job, float value);
void SetStageObjectAlpha(StageObject* part, float alpha);
void ScaleStageObjectAlpha(StageObject* part, float factor);
