// The motions a gimmick command starts on stage prop parts (gates that swing, bridges that
// drop, walls that rise) and on a whole prop (the moving platform). A started motion is a
// record in one list, stepped every battle tick; many records stay after their motion as the
// part's lasting state and keep its collision in step with their open flag until a newer
// record of the same part and state field replaces them. 96 records in a bitmap-managed pool;
// a full pool makes the motion jump to its end. Main thread only.
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct StageProp;
struct StagePropPart;

inline constexpr std::uint32_t kGimmickAnimations = 96;
inline constexpr std::uint8_t kUnconditionalState = 17;
inline constexpr std::uint32_t kPlatformPropKind = 104;

// The 10-byte animation record of the command table, as read from the loaded section.
struct GimmickAnimationRecord {
  std::uint8_t partType;  // 0 ends a list; 0xff moves the whole prop
  std::uint8_t stateShift;
  std::uint8_t stateWidth;
  std::uint16_t stateValue;
  std::uint16_t delay;
  std::uint16_t duration;
};
GimmickAnimationRecord ReadGimmickAnimationRecord(const std::uint8_t* at);

struct GimmickAnimation {
  GimmickAnimation* prev;
  GimmickAnimation* next;
  std::uint8_t kind;  // 0 a part, 1 a whole prop
  std::uint8_t stateShift;
  Vec4 targetPosition;
  Vec4 targetRotation;
  Vec4 centre;
  void* target;  // StagePropPart (kind 0) or StageProp (kind 1)
  StagePropPart* parent;
  std::uint8_t partType;
  std::uint8_t open;  // 1: the part collides
  std::uint8_t fired;  // what a persisting record starts (debris, blast, ride...) it has started
  std::int32_t delay;
  std::int32_t remaining;
};

// `record` points at the 10 bytes in the loaded section. `prop` is the part's prop (its first
// part's position is the saved platform position); null takes the part itself.
void StartPartAnimation(StagePropPart* part, const std::uint8_t* record,
                        const StageProp* prop = nullptr);
void StartWholePropMotion(const std::uint8_t* record, StageProp* prop);
// The delayed calls advance first, then every record.
void UpdateStageObjectAnimations();
void CancelAnimationsOf(const void* target);
void ClearStageObjectAnimations();
void AppendAnimation(GimmickAnimation* record);
void UnlinkAnimation(GimmickAnimation* record);
GimmickAnimation* FirstAnimation();
int CountAnimations();
// The running whole-prop motion of a prop, null when none.
GimmickAnimation* FindWholePropMotion(const StageProp* prop);
// The first part position a type-9 or platform motion saved this stage (false when none);
// binding the command table forgets it.
bool GetSavedPlatformPosition(Vec4* out);
void ForgetSavedPlatformPosition();

// The blast a kind-19 part sets off after its delay (the part as its game address).
void DelayedPartBlast(std::uint32_t part, std::uint32_t, std::uint32_t);

// Matrices of prop parts (angles wrapped into (-pi, pi]; position w becomes 1).
void BuildPropPartMatrix(StagePropPart* part);
void BuildPropPartMatrixXYZ(StagePropPart* part);
void BuildPropPartMatrixUnder(const StagePropPart* parent, StagePropPart* part);
// out = in x RotZ x RotY x RotX.
void RotateMatrixZYX(Mat4* out, const Vec4& angles, const Mat4& in);
void RotateMatrixX(Mat4* out, const Mat4& in, float angle);
void RotateMatrixY(Mat4* out, const Mat4& in, float angle);
void RotateMatrixZ(Mat4* out, const Mat4& in, float angle);
