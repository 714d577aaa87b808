// The contact pass of the hit detection: charging horses and elephants run over the enemies in
// front of them (or are stopped by a high enough leader), a charging elephant breaks the stage
// prop ahead, and bodies knocked flying strike the soldiers they fly into. Main thread only.
#pragma once
#include <cstdint>

struct AttackRecord;

// Motion row flags the pass reads.
inline constexpr std::uint32_t kMotionCharging = 0x80000000u;
inline constexpr int kChargeStoppedMountMotion = 9;
inline constexpr int kChargeStoppedRiderMotion = 88;
inline constexpr int kFlyingBodyTargetMotion = 37;

void UpdateContactHits();

// The fixed records the pass fills: 0 horse charge, 1 elephant charge, 2..4 elephant motions
// 20, 21 and 22, 5 flying body.
const AttackRecord& GetContactAttackRecord(int k);
