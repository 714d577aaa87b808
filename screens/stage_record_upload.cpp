// The stage record's exchange with the online service, and the story mode's own record of the
// stage in the campaign progress.
#include <algorithm>
#include <cstdio>

#include "battle/flow/events/scenario_program.h"
#include "battle/state/battle_end_image.h"
#include "battle/state/battle_session.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/campaign_result_store.h"
#include "battle/state/mode_tables.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "core/app_view.h"
#include "core/tick_timer.h"
#include "online/online_error_dialog.h"
#include "online/online_session.h"
#include "platform/base/messages.h"
#include "save/save_file.h"
#include "save/save_options.h"
#include "save/save_record_accessors.h"
#include "screens/ending_overlay.h"
#include "screens/stage_record.h"
#include "screens/stage_result_screen.h"
#include "screens/stage_result_work.h"
#include "ui/kit/message_box.h"
#include "ui/kit/message_window.h"
#include "ui/kit/ui_messages.h"
#include "ui/save_task.h"

namespace {

using stage_result::Hooks;

constexpr int kConnectingMessage = 476;

void Note(int message) {
  if (Hooks().asked) Hooks().asked(message);
}

// Zero means the request was started; UploadStageRecord treats any other value as final and does
// not retry it. An installed hook takes the place of the record's own upload and gets the data to
// send.
int StartUpload() {
  StageRecord& record = GetStageRecord();
  return Hooks().upload ? Hooks().upload(record.sent.data()) : record.Upload();
}

int PollReply() {
  StageRecord& record = GetStageRecord();
  return Hooks().poll ? Hooks().poll(record.reply.data()) : record.PollReply();
}

bool TimedOut() { return Hooks().timedOut ? Hooks().timedOut() : IsOnlineTimeoutError(); }

void ShowConnecting() {
  ShowMessageBox(g_UiMessages[kConnectingMessage], 0, 0, 0, 0, 1);
  Note(kConnectingMessage);
}

void RunErrorDialog() {
  // The hook gets -1 here and -2 for the save question, where other calls pass an index into the
  // message table.
  Note(-1);
  while (RunOnlineErrorDialog(0, 0) != 1) RunStageResultFrame();
}

// The exchange failed for good: offer the suspend save, then close the game window, which ends
// the program. The caller draws nothing after it.
int RunFatalPath() {
  g_OnlineHaltEntered = 1;
  RunErrorDialog();
  char text[512];
  std::snprintf(text, sizeof text, "%s\n%s", "『オルバンティド３』を終了します。",
                "Ｗｉｎｄｏｗｓに戻る前に、\nゲームを保存しますか？");
  ShowMessageBox(text, 1, 0, 0, 0, 0);
  Note(-2);
  int answer = 0;
  while (!PollMessageBoxYesNo(&answer)) RunStageResultFrame();
  // Only the answer 1 saves; any other answer goes straight on to closing the window.
  if (answer == 1) {
    CloseMessageBox();
    const StageResultHooks& h = Hooks();
    // The lock call with 0 comes before the image is built and the one with 1 after the save task
    // has ended, so the pair spans the whole save. A return added between them would skip the
    // second call.
    h.lock ? h.lock(0) : LockSaveFile(0);
    // An image left from an earlier battle would put that battle back on loading.
    if (!IsBattleEndSuspendImageCurrent()) BuildBattleEndSuspendImage();
    if (h.startSave)
      h.startSave(kSaveTaskSuspend, 1);
    else
      StartSaveDataTask(kSaveTaskSuspend, 0, 0, 0, 1);
    while ((h.runSave ? h.runSave() : RunSaveDataTask()) == 0) RunStageResultFrame();
    h.lock ? h.lock(1) : LockSaveFile(1);
  }
  if (HWND window = AppWindow()) SendMessage(window, WM_CLOSE, 1, 0);
  // SendMessage returns only after the window has handled WM_CLOSE, so the work is looked up
  // afresh and tested for null before it is touched.
  if (stage_result::Work* w = stage_result::Current()) w->ended = true;
  return 1;
}

}  // namespace

// Returns 0 only when the reply has arrived; 1 means that no result screen was running or that the
// fatal path was taken.
int UploadStageRecord(int player) {
  // Its waits are the screen's frames.
  if (!stage_result::Current()) return 1;
  GetStageRecord().Fill(player);
  ShowConnecting();
  PCTimer timer;
  timer.Init();
  double total = 0.0;
  // Holds the request back until the message window is open and the summed timer readings exceed
  // 1.0. The total is still 0 at the first test, so at least two frames run before the upload
  // starts.
  for (;;) {
    RunStageResultFrame();
    if (GetMessageWindowState() == kWindowOpen && total > 1.0) break;
    total += timer.GetElapsedSeconds();
  }
  if (StartUpload() != 0) return RunFatalPath();
  // Armed once, outside the polling loop, so that all retries share one budget. Arming it for each
  // attempt could keep the loop alive for as long as requests time out.
  ArmOnlineRetryCount();
  for (;;) {
    const int r = PollReply();
    if (r == kRequestOk) {
      CloseMessageBox();
      return 0;
    }
    if (r == kRequestBusy) {
      RunStageResultFrame();
      continue;
    }
    // No request pending after one was started is a failed exchange, not one to wait on.
    if (r == kRequestError && TimedOut()) {
      if (GetOnlineRetryCount() > 0) {
        DecrementOnlineRetryCount();
        // A restart that fails is final, even when retries remain.
        if (StartUpload() != 0) return RunFatalPath();
        ShowConnecting();
        continue;
      }
      RunErrorDialog();
    }
    return RunFatalPath();
  }
}

// Returns how many officers this clear unlocked and writes their numbers to the front of the list
// in rising order. The list needs room for 42 entries; with null nothing is listed and the result
// is 0.
int ComputeStageRecord(const int officers[2], std::uint8_t* unlocked) {
  // Taken before the clear is recorded, because the comparison at the end tells new officers only
  // by this snapshot.
  bool before[42];
  for (int o = 0; o < 42; ++o) before[o] = IsOfficerUnlocked(o);
  for (int i = 0; i < 64; ++i)
    if (TestScenarioStoryFlag(i)) SetStoryEventBit(i);
  const int stage = GetCurrentStageId();
  StageResultRecord r;
  InitStageResult(&r);
  SetStageResultStage(&r, stage);
  SetStageResultOfficer(&r, 0, officers[0]);
  SetStageResultOfficer(&r, 1, officers[1]);
  SetStageResultKoCount(&r, GetPlayerKoCount(0));
  // A negative frame count is raised to 0 first; the unsigned cast would turn it into a huge time.
  SetStageResultTime(&r, static_cast<std::uint32_t>(std::max(GetBattleElapsedFrames(), 0)));
  // Player 1's four terms alone make the stage's points.
  const long points = static_cast<long>(GetPlayerKoCountScore(0)) + ComputePlayerTimeScore(0) +
                      GetPlayerKoScore(0) + GetPlayerBonusScore(0);
  // The time term can be negative, so the sum is clamped before the unsigned cast: -1200 is stored
  // as 0, and 450 + 600 + 500 + 700 as 2250.
  SetStageResultPoints(&r, static_cast<std::uint32_t>(std::clamp(points, 0L, 99999L)));
  const int companions = std::min(CountOfficerDuelResults(), 3);
  for (int i = 0; i < companions; ++i)
    SetStageResultDuel(&r, i, GetOfficerDuelOutcome(i), GetOfficerDuelOfficer(i));
  RecordCampaignStageClear(stage, &r);
  for (int p = 0; p < 2; ++p)
    if (officers[p] < kNoResultOfficer)
      SetPlayerSlotGuard(p, GetPlayerGuardTeam(p), GetPlayerGuardCount(p), GetPlayerGuardType(p),
                         GetPlayerGuardColour(p));
  // Asked only after the clear was recorded, since this very stage may be the one that completes
  // the campaign.
  const bool complete = IsCampaignComplete();
  if (complete) {
    const int c = GetCampaignKingdom();
    MarkMovieSeen(GetCampaignClosingMovieIndex(c));
    MarkMovieSeen(GetEndingMovieIndex(c));
    MarkBgmTrackHeard(28);
    MarkBgmTrackHeard(29);
    MarkEndingSeen(c, ChooseEndingKind(c));
  }
  int n = 0;
  for (int o = 0; o < 42; ++o)
    if (!before[o] && IsOfficerUnlocked(o) && unlocked) unlocked[n++] = static_cast<std::uint8_t>(o);
  // On a complete campaign the list may hold entries, yet the count is 0, so callers must go by
  // the count.
  return complete ? 0 : n;
}
