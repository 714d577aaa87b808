// The screen harness of the tests: runs a screen, which loops inside its own function calling
// FlipFrame, frame by frame on the manual clock with scripted input, and keeps what each frame
// did: its draws on the state device, the stand-in calls, the system sounds and the music
// requests. A run that passes its frame budget is stopped and reported as a failure, and so is
// every block a frame appends by reference whose packets do not fill the count its header
// announces (ReadPacketBlock).
//
// Frame n is the screen's work after its n-th FlipFrame, ended by the next one; frame 0 starts
// with the run. Each flip advances the clock by one 60 Hz frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/game_app.h"
#include "platform/d3d9/draw_record.h"
#include "platform/d3d9/state_device.h"

namespace screen_testing {

// The action words a screen reads (g_InputHeld, g_InputPressed, g_InputRepeat).
struct InputWords {
  std::uint32_t held = 0, pressed = 0, repeat = 0;
};

// What one frame did.
struct FrameRecord {
  std::size_t firstDraw = 0;  // its draws in the state device's log
  std::size_t drawCount = 0;
  std::vector<std::string> calls;  // stand-in calls noted meanwhile
  std::vector<int> sounds;         // system-bank sounds keyed on (taken from the driver's
                                   // ring before the sound frame: they reach no mixer)
  std::vector<std::pair<int, int>> bankSounds;  // the other banks' key-ons: (bank slot, id)
  std::vector<int> bankStops;                   // the bank slots told to stop
  int musicTrack = -1;             // the music track last requested (GetCurrentBgmTrack)
  std::uint8_t musicRequests = 0;  // music requests pending when the frame ended
};

class ScreenHarness {
 public:
  // True on a thread other than the one running the screen (a loading screen's).
  bool OnOtherThread() const { return running_ && std::this_thread::get_id() != runner_; }
  static constexpr std::int64_t kFrameNanoseconds = 16'666'667;
  static constexpr int kDefaultFrameBudget = 3600;

  // Installs the end of frame's hook and the manual clock; the app's state device records its
  // draws from now on.
  explicit ScreenHarness(GameApp* app);
  ~ScreenHarness();
  ScreenHarness(const ScreenHarness&) = delete;
  ScreenHarness& operator=(const ScreenHarness&) = delete;

  // The most FlipFrame calls a run may make; the next one stops it.
  void SetFrameBudget(int frames) { budget_ = frames; }
  // Keeps every draw record of a run (the default), or only each frame's count.
  void KeepDrawRecords(bool keep) { keepDraws_ = keep; }

  // --- the script (it stays for the next runs until ClearScript)
  // The frame's action words replace what the devices gave.
  void SetInput(int frame, InputWords words);
  // Held, pressed and repeating on that frame (bits are added to what the frame has).
  void Press(int frame, std::uint32_t bits);
  // Held on frames first..last, pressed and repeating on the first.
  void Hold(int first, int last, std::uint32_t bits);
  // A headless key (DirectInput code) or pad button changes so that the frame's input reads
  // the change: a tap is down on the frame and up on the next.
  void Key(int frame, BYTE key, bool down);
  void TapKey(int frame, BYTE key);
  void PadButton(int frame, int pad, DWORD button, bool down);
  void TapPadButton(int frame, int pad, DWORD button);
  void ClearScript();

  // Runs the screen to its return: its result, or nothing after a run past its budget, which
  // adds a test failure. The records of the previous run are dropped.
  std::optional<int> Run(const std::function<int()>& screen);
  // For a test's stand-in of the process's end, on the thread that runs the screen: the run
  // stops at the next flip, without a failure, and Run returns `code`. The game goes on after a
  // stand-in end with its devices gone, where nothing it does next is the test's business.
  void EndRun(int code);

  // --- what the last run did: frames 0..Frames(), the last being the work after the last flip
  int Frames() const { return flips_; }
  const FrameRecord& Frame(int n) const { return records_.at(static_cast<std::size_t>(n)); }
  std::span<const platform::d3d9::DrawRecord> Draws(int n) const;
  // The first frame that noted `call` or keyed on system sound `id`; -1 when none did.
  int FrameOfCall(const std::string& call) const;
  int FrameOfSound(int id) const;
  // Every stand-in call of the run, in order.
  std::vector<std::string> AllCalls() const;

 private:
  struct KeyChange {
    bool pad;
    int id;
    DWORD code;
    bool down;
  };
  static void Hook(GameApp* app, FrameHookPoint point);
  // The app's device when it is a state device (the OpenGL device is one too).
  platform::d3d9::StateDevice* Device() const;
  void ApplyKeys(int frame);
  void ApplyWords(int frame);
  void TakeSoundsAndMusic();
  // Reads back the blocks the frame's list points at; a failure for each that does not read.
  void CheckAppendedBlocks() const;
  void CloseCalls();
  void CloseDraws();

  GameApp* app_;
  int budget_ = kDefaultFrameBudget;
  bool keepDraws_ = true;
  std::map<int, InputWords> words_;
  std::multimap<int, KeyChange> keys_;

  bool running_ = false;
  std::optional<int> endCode_;
  std::thread::id runner_;
  int flips_ = 0;
  std::vector<FrameRecord> records_;
  std::size_t callMark_ = 0;
  std::size_t drawMark_ = 0;
};

}  // namespace screen_testing
