#include "battle/units/pad_control.h"

#include <algorithm>
#include <cmath>

#include "battle/state/character_table.h"
#include "core/input_devices.h"
#include "render/cameras.h"

namespace {

constexpr std::uint32_t kCommandBits[16] = {0,        0,        0,       0,      0x80000, 0x200000,
                                            0,        0x400000, 0x20000, 0x4000, 0x1000,  0x2000,
                                            0x800000, 0x100000, 0x10000, 0x8000};

std::int16_t Clamped(float v) {
  return static_cast<std::int16_t>(std::clamp(std::trunc(v), -128.0f, 127.0f));
}

}  // namespace

std::uint32_t GetPadCommandBits(int action) {
  return action >= 0 && action < 16 ? kCommandBits[action] : 0;
}

void InitPadControl(PadControl* pad) {
  *pad = PadControl{};
  pad->stickAngle = kNoDirection;
}

void ReadPadControl(PadControl* pad, int player, int camera) {
  const int p = player == 1 ? 1 : 0;
  // Only this player's bits: the other player's action word must not reach this command word.
  const std::uint32_t held = GetHeldActions(p), pressed = GetPressedActions(p);
  std::uint32_t word = 0;
  for (int k = 0; k < 16; ++k) {
    if (held >> k & 1) word |= kCommandBits[k];
    if (pressed >> k & 1) word |= kCommandBits[k] >> 12;
  }
  pad->commandWord = word;

  const std::int8_t rawX = GetStickAxis(p, 2), rawY = GetStickAxis(p, 3);
  pad->rawX = rawX;
  pad->rawY = rawY;
  // The stick in the camera's frame (right, ahead) back onto the ground: the view matrix's
  // columns are the camera's axes in the world.
  const Mat4& m = g_CameraViewMatrices[std::clamp(camera, 0, kCameraCount - 1)];
  const float x = static_cast<float>(rawX) * m.m[0][0] + static_cast<float>(rawY) * m.m[0][2];
  const float z = static_cast<float>(rawX) * m.m[2][0] + static_cast<float>(rawY) * m.m[2][2];
  pad->stickX = Clamped(x);
  pad->stickZ = Clamped(z);
  pad->stickAngle =
      pad->stickX == 0 && pad->stickZ == 0
          ? kNoDirection
          : std::atan2(static_cast<float>(pad->stickX), static_cast<float>(pad->stickZ));
}
