/*
 * Runs the scene players, each as a blocking loop that returns only when its scene has ended or
 * was skipped. An entry point stops the music, takes two zeroed memory blocks, creates its
 * overlay, runs its loop and then releases everything in reverse. Within a loop, each frame
 * measures time, looks for a press, ticks and perhaps draws the scene, updates the overlay or
 * fade, processes music requests and presents. A press or a failed tick does not leave the loop:
 * StartSkip joins the worker, and a later pass leaves once the scene reports itself finished.
 */
#include "scene/scene_players.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/bgm_requests.h"
#include "audio/sound_front_end.h"
#include "core/app_view.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "core/input_devices.h"
#include "core/random_numbers.h"
#include "platform/base/clock.h"
#include "save/save_options.h"
#include "scene/event_scene_driver.h"
#include "scene/scene_player_overlays.h"

// In each row entries 9 and 10 are equal and entries 7 and 17 are 12. GenerateRandomSceneOrder
// keeps the first pairing and the final 12, but not the 12 at entry 7.
const std::int32_t kScenePresetOrders[4][kSceneSequenceLength] = {
    {3, 22, 6, 29, 39, 30, 11, 12, 7, 28, 28, 21, 5, 23, 4, 11, 3, 12},
    {8, 24, 10, 7, 6, 13, 15, 12, 29, 25, 25, 8, 31, 40, 32, 16, 6, 12},
    {0, 1, 23, 26, 41, 9, 17, 12, 22, 19, 19, 33, 2, 20, 2, 14, 1, 12},
    {18, 36, 10, 27, 41, 9, 17, 12, 6, 39, 39, 36, 35, 40, 14, 11, 15, 12},
};

// Indexed by story, then variant; story 2 with variant 1 starts script 218.
const std::int32_t kSceneStartTable[8][4] = {
    {144, 133, 120, 107}, {184, 172, 161, 150}, {229, 218, 207, 195}, {273, 262, 251, 240},
    {317, 306, 295, 284}, {361, 350, 339, 328}, {405, 394, 383, 372}, {449, 438, 427, 416},
};

namespace {

std::int32_t g_PresetRotation = 0;  // 1..4 once used, kept across calls

// The frame's time on the performance counter, and the overlays' 60 Hz ticks with their carry.
class SceneFrameClock {
 public:
  // Taking the first reading here keeps the first Next from measuring from zero.
  SceneFrameClock() {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&previous_);
  }
  // dt in seconds since the last call; *ticks 0 or 1.
  float Next(std::int32_t* ticks) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const float dt = frequency_.QuadPart > 0
                         ? static_cast<float>(now.QuadPart - previous_.QuadPart) /
                               static_cast<float>(frequency_.QuadPart)
                         : 0.0f;
    previous_ = now;
    // At 10 ms a frame, the first call gives floor(0.6) = 0 ticks and carries 10 ms; the second
    // gives floor(1.2) = 1 and carries about 3.3 ms.
    const auto whole = static_cast<std::int32_t>(std::floor((carry_ + dt) * 60.0f));
    // The carry loses all the whole ticks, not the clamped count. After a stall of 110 ms, whole
    // is 6, one tick is reported and the other five are dropped rather than caught up later.
    carry_ = carry_ + dt - static_cast<float>(whole) * 0.016666668f;
    *ticks = std::clamp(whole, 0, 1);
    return dt;
  }

 private:
  LARGE_INTEGER frequency_{};
  LARGE_INTEGER previous_{};
  float carry_ = 0.0f;
};

// The step counter at the end of the last two frames: a frame draws only when the step has
// stood still since the frame before last, so the two frames after a switch show nothing.
struct StepHistory {
  std::int32_t last = -1, beforeLast = -1;
  // The initial -1 values also keep a loop's first two frames from counting as steady.
  bool Steady() const { return GetEventSceneStep() == beforeLast; }
  bool Entered(std::int32_t from, std::int32_t to) const {
    return GetEventSceneStep() == to && beforeLast == from;
  }
  void EndFrame() {
    // The shift must come first, or both fields would hold the current step and Steady would hide
    // one frame too few.
    beforeLast = last;
    last = GetEventSceneStep();
  }
};

bool SkipPressed() {
  UpdateInput();
  ControlDescriptor control{};
  control.device = kInputDeviceNone;
  FindPressedControl(&control, false);
  return control.device != kInputDeviceNone;
}

// Runs its body once per loop. The worker is joined before the flag is set, so code that sees skip
// set knows that preparation has stopped.
void StartSkip(std::int32_t* skip) {
  if (*skip) return;
  JoinEventSceneWorker();
  RequestBgmStop();
  *skip = 1;
}

// Polled at the top of a frame, so it fires in the frame after the one that moved the scene from
// step 0 to 1. The latch keeps a later return to step 0 from restarting the track.
void StartStepOneMusic(const StepHistory& steps, bool* started) {
  if (*started || !steps.Entered(0, 1)) return;
  RequestBgmVolume(GetBgmVolumeScaled(0));
  RequestBgmTrack(29, -1);
  *started = true;
}

void EndSceneLoop() {
  EndEventScene();
  RequestBgmStop();
  // The loop that processed requests each frame is over, so the stop just made has to be processed
  // here.
  ProcessBgmRequests(1);
}

D3DVIEWPORT9 ReadViewport() {
  D3DVIEWPORT9 viewport{};
  if (g_Device) g_Device->GetViewport(&viewport);
  return viewport;
}
void SetViewport(const D3DVIEWPORT9& viewport) {
  if (g_Device) g_Device->SetViewport(&viewport);
}

// slotZero is the 32-bit address of the order record, handed over with the record's size. Returns
// -1 if the start fails, otherwise the skip flag.
int RunSceneSequenceLoop(void* block, void* pool, std::int32_t slotZero) {
  if (StartEventScene(block, kSceneBlockUnits, pool, kSequencePoolUnits, kSceneSequenceStartScript,
                      slotZero, sizeof(SceneSequenceOrderRecord)) < 0)
    return -1;
  const D3DVIEWPORT9 viewport = ReadViewport();
  SceneFrameClock clock;
  StepHistory steps;
  // countdown is 0 while the scene plays. The finishing frame sets it to 2 and each later frame
  // adds 1, so values 2 to 90 give 89 frames before 91 breaks out. A press during these frames
  // changes the result to 1 but does not shorten them.
  std::int32_t countdown = 0, skip = 0;
  for (;;) {
    std::int32_t ticks = 0;
    const float dt = clock.Next(&ticks);
    if (countdown == 0) {
      if (IsEventSceneFinished()) {
        if (skip) break;
        countdown = 2;
      }
    } else if (++countdown > 90) {
      break;
    }
    if (SkipPressed()) StartSkip(&skip);

    bool draw = false, present = false;
    if (GetEventSceneStep() == 0) {
      if (!TickEventScene(dt)) StartSkip(&skip);
      present = true;  // the title card alone
    } else if (!IsSequenceTitleDone()) {
      present = true;
    } else {
      // From step 1 on, the scene is ticked only once the title is done, and no longer during the
      // countdown. An unsteady frame is not presented at all, so the last picture stays up.
      if (countdown == 0 && !TickEventScene(dt)) StartSkip(&skip);
      draw = present = steps.Steady();
    }
    if (draw) DrawEventScene();
    // Receives 90 during play, then 88, 87 and so on down to 0, after the scene's draw so that the
    // overlay lies on top.
    UpdateSequenceOverlay(90 - countdown, ticks);
    ProcessBgmRequests(0);
    if (present) PresentEventSceneFrame();
    SetViewport(viewport);
    steps.EndFrame();
  }
  EndSceneLoop();
  return skip;
}

// Leaves by two ways: a skip once the scene is finished, or the overlay being done with bit 0 of
// the music stream status clear. A scene that finishes unskipped does not end the loop, because
// the overlay goes on.
int RunStoryEndSceneLoop(void* block, void* pool, std::int32_t startScript) {
  if (StartEventScene(block, kSceneBlockUnits, pool, kScenePoolUnits, startScript, 0) < 0)
    return -1;
  SceneFrameClock clock;
  StepHistory steps;
  std::int32_t skip = 0;
  bool music = false;
  for (;;) {
    std::int32_t ticks = 0;
    const float dt = clock.Next(&ticks);
    StartStepOneMusic(steps, &music);
    if (skip && IsEventSceneFinished()) break;
    if (SkipPressed()) StartSkip(&skip);

    bool present = true;
    // While the scene is hidden it is neither ticked nor drawn, yet frames are still presented for
    // the overlay.
    if (!IsStoryEndSceneHidden()) {
      if (!TickEventScene(dt)) StartSkip(&skip);
      present = steps.Steady();
      if (present) {
        BeginStoryEndSceneWindow();
        DrawEventScene();
        EndStoryEndSceneWindow();
      }
    }
    if (GetEventSceneStep() >= 1) UpdateStoryEndOverlay(ticks, IsEventSceneFinished());
    ProcessBgmRequests(0);
    if (present) PresentEventSceneFrame();
    steps.EndFrame();
    if (IsStoryEndOverlayDone() && !(GetBgmStreamStatus() & 1)) break;
  }
  // Leaving through the overlay does not pass StartSkip, so the worker may not have been joined
  // yet.
  JoinEventSceneWorker();
  EndSceneLoop();
  return 0;
}

int RunViewerSceneLoop(void* block, void* pool, std::int32_t startScript) {
  std::int32_t volume = GetBgmVolumeScaled(0);
  // Computed once from the starting volume, so the fade is linear instead of slowing as the volume
  // falls.
  const std::int32_t fadeStep = ViewerFadeStep(volume);
  if (StartEventScene(block, kSceneBlockUnits, pool, kScenePoolUnits, startScript, 0) < 0)
    return -1;
  const D3DVIEWPORT9 viewport = ReadViewport();
  SceneFrameClock clock;
  StepHistory steps;
  std::int32_t skip = 0;
  bool music = false;
  for (;;) {
    std::int32_t ticks = 0;
    const float dt = clock.Next(&ticks);
    StartStepOneMusic(steps, &music);
    if (IsEventSceneFinished()) break;
    if (SkipPressed()) StartSkip(&skip);
    if (!TickEventScene(dt)) StartSkip(&skip);
    const bool present = steps.Steady();
    if (present) DrawEventScene();
    if (GetEventSceneStep() == 10) {
      // From 16383 with a step of 46, 356 frames leave 7 and the 357th is held at 0.
      volume = std::max(volume - fadeStep, 0);
      RequestBgmVolume(volume);
      UpdateViewerFade();
    }
    ProcessBgmRequests(0);
    if (present) PresentEventSceneFrame();
    SetViewport(viewport);
    steps.EndFrame();
  }
  EndSceneLoop();
  return 0;
}

// The two blocks of a player, zero-filled: 8 MiB of the main heap and the second pool of the
// load heap.
struct PlayerMemory {
  void* block = nullptr;
  void* pool = nullptr;
};

// Pool sizes count 16-byte units: 0xa0000 units are 10 MiB. On false one block may still have been
// taken, so the caller must call ReleasePlayerMemory either way.
bool TakePlayerMemory(PlayerMemory* memory, std::uint32_t poolUnits) {
  memory->block = AllocGameMemory(64, kSceneBlockBytes);
  memory->pool = AllocPoolAligned(&GetLoadHeap()->pool, 16, std::uint64_t{poolUnits} * 16);
  if (memory->block) std::memset(memory->block, 0, kSceneBlockBytes);
  if (memory->pool) std::memset(memory->pool, 0, std::uint64_t{poolUnits} * 16);
  return memory->block && memory->pool;
}

void ReleasePlayerMemory(PlayerMemory* memory) {
  ApplySaveOptions();
  // Two more frames are flipped before the blocks are freed, but only while the application runs.
  if (IsAppRunning()) {
    FlipAppFrame();
    FlipAppFrame();
  }
  FreeGameMemory(memory->block);
  if (memory->pool) FreePoolBlock(&GetLoadHeap()->pool, memory->pool);
  *memory = PlayerMemory{};
}

void StopMusicForPlayer() {
  RequestBgmStop();
  UpdateSoundFrame(1);
}

int PlayOneScene(int story, int variant, bool viewer) {
  // Tested before the music stops, so a pair outside the table has no effect at all.
  if (story < 0 || story >= 8 || variant < 0 || variant >= 4) return 0;
  const std::int32_t startScript = kSceneStartTable[story][variant];
  StopMusicForPlayer();
  PlayerMemory memory;
  if (TakePlayerMemory(&memory, kScenePoolUnits)) {
    if (viewer) {
      CreateViewerFade();
      RunViewerSceneLoop(memory.block, memory.pool, startScript);
      FreeViewerFade();
    } else {
      CreateStoryEndOverlay();
      RunStoryEndSceneLoop(memory.block, memory.pool, startScript);
      FreeStoryEndOverlay();
    }
  }
  ReleasePlayerMemory(&memory);
  return 0;
}

}  // namespace

SceneSequenceOrderRecord* GetSceneSequenceOrder() {
  // In the game address space for good: the script reads it by its 32-bit address.
  static auto* order =
      static_cast<SceneSequenceOrderRecord*>(AllocGameSpace(sizeof(SceneSequenceOrderRecord), 16));
  return order;
}

void GenerateRandomSceneOrder(std::int32_t scenes[kSceneSequenceLength]) {
  int count = 0;
  while (count < 17) {
    // The factor is 42 / 32768, which maps a draw of 0..32767 to 0..41; 16384 becomes 21. Repeats
    // and 12 are drawn again.
    const auto v = static_cast<std::int32_t>(static_cast<float>(GameRand()) * 0.00128173828125f);
    if (v == 12 || std::find(scenes, scenes + count, v) != scenes + count) continue;
    scenes[count++] = v;
  }
  // The scene drawn for entry 9 is lost, leaving 16 distinct scenes among the first 17 entries.
  scenes[9] = scenes[10];
  scenes[17] = 12;
}

void ChooseSceneSequenceOrder(int option) {
  SceneSequenceOrderRecord* order = GetSceneSequenceOrder();
  if (option >= 1 && option <= 4) {
    std::memcpy(order->scenes, kScenePresetOrders[option - 1], sizeof order->scenes);
    order->mode = option - 1;
  } else if (option == 5) {
    GenerateRandomSceneOrder(order->scenes);
    order->mode = 4;
  } else if (option == 6) {
    for (int i = 0; i < kSceneSequenceLength; ++i) order->scenes[i] = GetScenePlaylistEntry(i);
    order->mode = 4;
  } else {
    // Steps 1, 2, 3, 4 and back to 1. Options 1 to 6 leave the rotation where it was.
    g_PresetRotation = g_PresetRotation >= 4 ? 1 : g_PresetRotation + 1;
    std::memcpy(order->scenes, kScenePresetOrders[g_PresetRotation - 1], sizeof order->scenes);
    order->mode = g_PresetRotation - 1;
  }
}

std::int32_t ViewerFadeStep(std::int32_t volume) {
  // Truncates: 16383 gives 46, while volumes below 357 give 0.
  return static_cast<std::int32_t>(static_cast<float>(volume) * 6.103888e-05f * 46.0f);
}

int PlaySceneSequence() {
  StopMusicForPlayer();
  PlayerMemory memory;
  int result = -1;
  if (TakePlayerMemory(&memory, kSequencePoolUnits)) {
    CreateSequenceOverlay();
    // The record must be filled before the loop starts, because the script reads it through the
    // address passed below.
    ChooseSceneSequenceOrder(GetSceneOrderOption());
    result = RunSceneSequenceLoop(memory.block, memory.pool,
                                  static_cast<std::int32_t>(GameAddress(GetSceneSequenceOrder())));
    FreeSequenceOverlay();
  }
  ReleasePlayerMemory(&memory);
  return result;
}

int PlayStoryEndScene(int story, int variant) { return PlayOneScene(story, variant, false); }
int PlayViewerScene(int story, int variant) { return PlayOneScene(story, variant, true); }
