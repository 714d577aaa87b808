/*
 * Plays timed views on one camera from scenario records, keeping just the record number and a
 * countdown between ticks. Starting a shot poses the camera and requests the battle flag; the
 * per-tick update counts down, then starts the chained record or requests that the flag be
 * cleared. The clip box is worked out afresh from the countdown and the record's duration, so the
 * update has to run once per tick for the inset to open and close at its proper pace.
 */
#include "battle/flow/events/camera_shots.h"

#include <algorithm>
#include <cstring>

#include "battle/combat/objects/area_environment.h"
#include "battle/combat/objects/gimmick_groups.h"
#include "battle/flow/events/scenario_file.h"
#include "battle/state/battle_session.h"
#include "core/byte_fields.h"
#include "core/draw/packet_builders.h"
#include "render/cameras.h"

namespace {

constexpr std::size_t kShotHeaderBytes = 4;
constexpr std::size_t kShotBytes = 32;
constexpr float kDegreesToRadians = 0.017453294f;

struct ShotRecord {
  std::int32_t eye[3];
  std::int32_t target[3];
  std::uint16_t roll;
  std::uint16_t halfFov;
  std::uint16_t duration;
  std::uint16_t next;
};
static_assert(sizeof(ShotRecord) == kShotBytes);

struct ShotState {
  std::uint16_t shot = kNoCameraShot;
  std::uint16_t countdown = 0;
} g_shot;

// Section 8 runs to the end of the file image, so a record is read only when it lies whole
// inside the file.
bool ReadShot(int n, ShotRecord* out) {
  if (n < 0 || n >= kNoCameraShot) return false;
  std::size_t bytes = 0;
  const std::uint8_t* section = GetScenarioSection(8, &bytes);
  if (!section || bytes < kShotHeaderBytes) return false;
  // The division drops a cut record at the end: 78 bytes less the header leave 74, which is 2
  // records and 10 bytes that are not read.
  const std::size_t records = (bytes - kShotHeaderBytes) / kShotBytes;
  if (static_cast<std::size_t>(n) >= records) return false;
  *out = ReadLeField<ShotRecord>(section + kShotHeaderBytes + kShotBytes * std::size_t(n));
  return true;
}

// A record of duration 0 still runs one tick: a countdown of 0 means no shot, which would
// leave flag 0x2000 set for good and hold the scenario queue that waits on it.
int Duration(const ShotRecord& r) { return std::max<int>(r.duration, 1); }

void EndShots() {
  g_BattleFlagsClearNext |= BATTLE_CAMERA_SHOT;
  ClearGimmickOpened();
}

}  // namespace

void ResetCameraShot() { g_shot = ShotState{}; }

bool IsCameraShotValid(int n) {
  ShotRecord r;
  return ReadShot(n, &r);
}

bool StartCameraShot(int n) {
  ShotRecord r;
  // Reading comes before any write, so a refused number leaves a running shot untouched.
  if (!ReadShot(n, &r)) return false;
  g_shot.shot = static_cast<std::uint16_t>(n);
  g_shot.countdown = static_cast<std::uint16_t>(Duration(r));
  const Vec4 eye{static_cast<float>(r.eye[0]), -static_cast<float>(r.eye[1]),
                 -static_cast<float>(r.eye[2]), 0.0f};
  const Vec4 target{static_cast<float>(r.target[0]), -static_cast<float>(r.target[1]),
                    -static_cast<float>(r.target[2]), 0.0f};
  SetCameraEye(kShotCamera, eye);
  SetCameraTarget(kShotCamera, target);
  SetCameraFov(kShotCamera, 2.0f * static_cast<float>(r.halfFov));
  // Roll is in degrees and turns the other way: 350 becomes -350, which wraps to +10.
  SetCameraRoll(kShotCamera, WrapAngleToPi(-static_cast<float>(r.roll) * kDegreesToRadians));
  ApplyAreaEnvironmentAt(kShotCamera, eye);
  g_BattleFlagsSetNext |= BATTLE_CAMERA_SHOT;
  ClearGimmickOpened();
  return true;
}

void UpdateCameraShot() {
  if (g_shot.countdown == 0) return;
  if (--g_shot.countdown != 0) return;
  ShotRecord r;
  // The shot number outlives the countdown, so the record can be read again for its link. When the
  // chained record can't be started, control falls through to EndShots.
  const bool chains = ReadShot(g_shot.shot, &r) && r.next != kNoCameraShot;
  if (chains && StartCameraShot(r.next)) return;
  EndShots();
}

bool GetCameraShotClipBox(int* left, int* right, int* top, int* bottom) {
  ShotRecord r;
  if (g_shot.countdown == 0 || !ReadShot(g_shot.shot, &r)) return false;
  // c ticks are left and d - c have passed. With d = 20 the size grows from 0 to 8 while c falls
  // from 20 to 12, then jumps to 11 at c = 11, because closing is tested first.
  const int c = g_shot.countdown;
  const int d = Duration(r);
  int size;
  if (c < kShotClipTicks)
    size = c;
  else if (d - c < kShotClipTicks)
    size = d - c;
  else
    return false;
  const int x = GetCameraViewportX(kShotCamera);
  const int y = GetCameraViewportY(kShotCamera);
  const int w = GetCameraViewportWidth(kShotCamera);
  const int h = GetCameraViewportHeight(kShotCamera);
  // At size 0 both products are 0, so the corners below use at least 1 and leave a single pixel
  // instead of a reversed box.
  const int ws = size * w / kShotClipTicks;
  const int hs = size * h / kShotClipTicks;
  *left = x + (w - ws) / 2;
  *top = y + (h - hs) / 2;
  *right = *left + std::max(ws, 1) - 1;
  *bottom = *top + std::max(hs, 1) - 1;
  return true;
}

void UpdateCameraShotClip() {
  int left, right, top, bottom;
  if (GetCameraShotClipBox(&left, &right, &top, &bottom)) SetScissorRect(left, right, top, bottom);
}

int GetCameraShotNumber() { return g_shot.shot; }
int GetCameraShotCountdown() { return g_shot.countdown; }
