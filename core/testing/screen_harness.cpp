#include "core/testing/screen_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "audio/bgm_requests.h"
#include "audio/testing/headless_sound.h"
#include "core/byte_fields.h"
#include "core/draw/packet_blocks.h"
#include "core/draw/packet_lists.h"
#include "core/game_address_space.h"
#include "core/input_devices.h"
#include "core/stand_in_calls.h"
#include "effects/core/screen_fade.h"
#include "platform/base/clock.h"
#include "platform/dinput/input_backend.h"

namespace screen_testing {
namespace {

// Ends a run past its budget: thrown on entry to FlipFrame and caught by Run.
// The screens loop inside their own functions and nothing in the game leaves those loops early
// (the menu's quit only sends WM_CLOSE and goes on; the window's end ends the process through
// g_EndProcess, which the tests replace), so unwinding is the one way back to Run short of a
// second process. It is thrown only on entry to FlipFrame, before the end of frame has changed
// anything or holds a lock, and only on the thread that runs Run; the screen's own objects are
// unwound by their destructors, which longjmp would skip. The type derives from nothing, so no
// handler of std::exception takes it; should a catch-all swallow it, every later flip throws
// again and Run still reports the run.
struct FrameBudgetPassed {};
// Ends a run whose process the test has ended (EndRun), the same way.
struct RunEnded {};

ScreenHarness* g_harness = nullptr;

// Fade starts and resets join the frame's calls, as "StartScreenFade 0 16 0".
void NoteFadeCall(const char* operation, int direction, int frames, int colour) {
  // A loading screen's own thread fades too; the harness keeps the runner's frames only.
  if (g_harness && g_harness->OnOtherThread()) return;
  std::string call = operation;
  if (call != "ResetScreenFade")
    call += " " + std::to_string(direction) + " " + std::to_string(frames) + " " +
            std::to_string(colour);
  NoteStandInCall(call);
}

std::string LastCalls(const std::vector<std::string>& calls, std::size_t n) {
  std::ostringstream out;
  for (std::size_t i = calls.size() > n ? calls.size() - n : 0; i < calls.size(); ++i)
    out << "\n  " << calls[i];
  return out.str();
}

}  // namespace

ScreenHarness::ScreenHarness(GameApp* app) : app_(app) {
  EXPECT_EQ(g_harness, nullptr) << "one screen harness at a time";
  g_harness = this;
  g_FrameHook = &ScreenHarness::Hook;
  g_ScreenFadeHook = NoteFadeCall;
  platform::UseManualClock(true);
}

ScreenHarness::~ScreenHarness() {
  g_FrameHook = nullptr;
  g_ScreenFadeHook = nullptr;
  g_harness = nullptr;
  platform::UseManualClock(false);
}

void ScreenHarness::SetInput(int frame, InputWords words) { words_[frame] = words; }

void ScreenHarness::Press(int frame, std::uint32_t bits) {
  InputWords& w = words_[frame];
  w.held |= bits;
  w.pressed |= bits;
  w.repeat |= bits;
}

void ScreenHarness::Hold(int first, int last, std::uint32_t bits) {
  for (int f = first; f <= last; ++f) words_[f].held |= bits;
  words_[first].pressed |= bits;
  words_[first].repeat |= bits;
}

void ScreenHarness::Key(int frame, BYTE key, bool down) {
  keys_.emplace(frame, KeyChange{false, 0, key, down});
}

void ScreenHarness::TapKey(int frame, BYTE key) {
  Key(frame, key, true);
  Key(frame + 1, key, false);
}

void ScreenHarness::PadButton(int frame, int pad, DWORD button, bool down) {
  keys_.emplace(frame, KeyChange{true, pad, button, down});
}

void ScreenHarness::TapPadButton(int frame, int pad, DWORD button) {
  PadButton(frame, pad, button, true);
  PadButton(frame + 1, pad, button, false);
}

void ScreenHarness::ClearScript() {
  words_.clear();
  keys_.clear();
}

std::optional<int> ScreenHarness::Run(const std::function<int()>& screen) {
  flips_ = 0;
  records_.clear();
  endCode_.reset();
  if (platform::d3d9::StateDevice* device = Device()) {
    device->SetRecording(true);
    if (!keepDraws_) device->ClearDraws();
    drawMark_ = device->Draws().size();
  }
  callMark_ = StandInCalls().size();
  records_.emplace_back();
  runner_ = std::this_thread::get_id();
  running_ = true;
  struct StopRunning {
    bool& running;
    ~StopRunning() { running = false; }
  } stop{running_};

  // Frame 0 reads what the flip before it would have given it.
  if (keys_.count(0)) {
    ApplyKeys(0);
    UpdateInput();
  }
  ApplyWords(0);

  std::optional<int> result;
  bool passedBudget = false;
  try {
    result = screen();
  } catch (const FrameBudgetPassed&) {
    passedBudget = true;
  } catch (const RunEnded&) {
    result = endCode_;
  }
  // The work after the last flip.
  TakeSoundsAndMusic();
  CloseCalls();
  CloseDraws();
  if (passedBudget)
    ADD_FAILURE() << "the screen ran past its budget of " << budget_
                  << " frames; its last stand-in calls:" << LastCalls(AllCalls(), 8);
  return result;
}

std::span<const platform::d3d9::DrawRecord> ScreenHarness::Draws(int n) const {
  const FrameRecord& r = Frame(n);
  const platform::d3d9::StateDevice* device = Device();
  if (!keepDraws_ || !device || r.drawCount == 0) return {};
  const platform::d3d9::DrawLog& log = device->Draws();
  if (r.firstDraw + r.drawCount > log.size()) return {};
  return {&log[r.firstDraw], r.drawCount};
}

int ScreenHarness::FrameOfCall(const std::string& call) const {
  for (std::size_t n = 0; n < records_.size(); ++n) {
    const auto& calls = records_[n].calls;
    if (std::find(calls.begin(), calls.end(), call) != calls.end()) return static_cast<int>(n);
  }
  return -1;
}

int ScreenHarness::FrameOfSound(int id) const {
  for (std::size_t n = 0; n < records_.size(); ++n) {
    const auto& sounds = records_[n].sounds;
    if (std::find(sounds.begin(), sounds.end(), id) != sounds.end()) return static_cast<int>(n);
  }
  return -1;
}

std::vector<std::string> ScreenHarness::AllCalls() const {
  std::vector<std::string> all;
  for (const FrameRecord& r : records_) all.insert(all.end(), r.calls.begin(), r.calls.end());
  return all;
}

void ScreenHarness::EndRun(int code) {
  if (running_ && std::this_thread::get_id() == runner_) endCode_ = code;
}

void ScreenHarness::Hook(GameApp* app, FrameHookPoint point) {
  ScreenHarness* h = g_harness;
  // Flips outside a run, of another application or on another thread pass untouched.
  if (!h || !h->running_ || app != h->app_ || std::this_thread::get_id() != h->runner_) return;
  switch (point) {
    case FrameHookPoint::kEntered:
      if (h->endCode_) throw RunEnded{};
      if (h->flips_ >= h->budget_) throw FrameBudgetPassed{};
      h->CheckAppendedBlocks();
      h->TakeSoundsAndMusic();
      platform::AdvanceManualClock(kFrameNanoseconds);
      h->ApplyKeys(h->flips_ + 1);
      break;
    case FrameHookPoint::kInputRead:
      h->ApplyWords(h->flips_ + 1);
      break;
    case FrameHookPoint::kPresented:
      h->CloseCalls();
      h->CloseDraws();
      ++h->flips_;
      h->records_.emplace_back();
      break;
  }
}

platform::d3d9::StateDevice* ScreenHarness::Device() const {
  return app_ ? dynamic_cast<platform::d3d9::StateDevice*>(app_->m_pd3dDevice) : nullptr;
}

void ScreenHarness::ApplyKeys(int frame) {
  auto [first, last] = keys_.equal_range(frame);
  for (auto it = first; it != last; ++it) {
    const KeyChange& k = it->second;
    if (k.pad)
      platform::dinput::headless::SetButton(k.id, k.code, k.down);
    else
      platform::dinput::headless::Key(static_cast<BYTE>(k.code), k.down);
  }
}

void ScreenHarness::ApplyWords(int frame) {
  auto it = words_.find(frame);
  if (it == words_.end()) return;
  g_InputHeld = it->second.held;
  g_InputPressed = it->second.pressed;
  g_InputRepeat = it->second.repeat;
}

void ScreenHarness::CheckAppendedBlocks() const {
  const PacketList* list = CurrentPacketList();
  // The list's tags in order: a ref packet is one tag, an inline packet its tag and payload.
  for (std::uint32_t at = list->start; at + 16 <= list->cursor;) {
    const auto* tag = static_cast<const std::uint8_t*>(GameAddressToPointer(at, 16));
    if (!tag) return;
    const std::uint32_t w0 = ReadLe32(tag), address = ReadLe32(tag + 4), id = w0 >> 28 & 7;
    if (id == kTagCnt) {
      if ((w0 & 0xFFFF) == 0) return;  // still open: nothing follows it yet
      at += (w0 & 0xFFFF) + 1;
      continue;
    }
    if (id != kTagRef && id != kTagRefs) return;
    at += 16;
    const std::uint32_t count = w0 & 0xFFFF;
    const void* block = GameAddressToPointer(address, count * 16);
    BlockReading r = block ? ReadPacketBlock(block, count * 16) : BlockReading{};
    // The executor reads as far as the header announces, whatever the tag's count: a block
    // appended twice in a frame, rebuilt in between, keeps only its last header.
    if (block && r.fault && r.dataOffset && r.announced != count - 1) {
      const std::uint32_t bytes = r.dataOffset + 16 * r.announced;
      if (const void* whole = GameAddressToPointer(address, bytes))
        r = ReadPacketBlock(whole, bytes);
    }
    if (!block || r.fault)
      ADD_FAILURE() << "frame " << flips_ << ": the block at game address " << address
                    << " appended as " << count
                    << " quadwords: " << (block ? r.fault : "outside the game address space")
                    << " at byte " << r.faultOffset << " (its header announces " << r.announced
                    << ")";
  }
}

// Read before the sound frame, which would play and forget them.
void ScreenHarness::TakeSoundsAndMusic() {
  FrameRecord& r = records_.back();
  for (const audio_testing::Packet& p : audio_testing::QueuedPackets()) {
    if (p[0] == kSoundCmdKeyOn && p[2] != 0) r.bankSounds.emplace_back(p[2], p[4]);
    if (p[0] == kSoundCmdBankStop) r.bankStops.push_back(p[2]);
  }
  for (int id : audio_testing::TakeSystemSounds()) r.sounds.push_back(id);
  r.musicTrack = GetCurrentBgmTrack();
  r.musicRequests = GetBgmRequestFlags();
}

void ScreenHarness::CloseCalls() {
  const std::vector<std::string>& calls = StandInCalls();
  if (calls.size() < callMark_) callMark_ = 0;  // the test cleared them meanwhile
  auto& mine = records_.back().calls;
  mine.insert(mine.end(), calls.begin() + static_cast<std::ptrdiff_t>(callMark_), calls.end());
  callMark_ = calls.size();
}

void ScreenHarness::CloseDraws() {
  platform::d3d9::StateDevice* device = Device();
  if (!device) return;
  const std::size_t n = device->Draws().size();
  if (n < drawMark_) drawMark_ = 0;
  FrameRecord& r = records_.back();
  r.firstDraw = keepDraws_ ? drawMark_ : 0;
  r.drawCount = n - drawMark_;
  if (keepDraws_) {
    drawMark_ = n;
  } else {
    device->ClearDraws();
    drawMark_ = 0;
  }
}

}  // namespace screen_testing
