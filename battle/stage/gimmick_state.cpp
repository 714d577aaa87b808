/*
 * Holds one shared byte whose bits the queries test; the setter replaces it whole, so a caller
 * changing one bit must carry the others over.
 */
#include "battle/stage/gimmick_state.h"

namespace {

std::uint8_t g_state = 0;

}  // namespace

std::uint8_t GetGimmickState() { return g_state; }
void SetGimmickState(std::uint8_t state) { g_state = state; }
bool IsStageWaterRaised() { return g_state & 8; }
bool IsGimmickSwitchA() { return g_state & 0x10; }
bool IsGimmickSwitchB() { return g_state & 0x20; }
