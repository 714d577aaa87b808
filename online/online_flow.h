// The online entry flow between the title and the main menu: connecting to the service, the
// update it asks for, its notices, the member login, the server's messages and the account
// list, then the save data of the chosen account. Each step is a modal frame loop over the
// title's movie. Main thread only.
#pragma once

// UI messages of the flow.
inline constexpr int kMsgConnecting = 480, kMsgNegotiating = 555, kMsgAskOptionalUpdate = 502,
                     kMsgUpdateRequired = 503, kMsgUpdatePercent = 504, kMsgUpdateDownloaded = 505,
                     kMsgRetryCancelledRequired = 506, kMsgRetryCancelledOptional = 507,
                     kMsgUpdating = 511, kMsgUpdateDone = 512, kMsgRetryFailedRequired = 514,
                     kMsgRetryFailedOptional = 515;

// 3 when the flow gave up (the session is stopped, g_OnlineReturnToTitle set), otherwise what
// the main menu returned for the same argument.
int RunOnlineFlow(int menuArgument);
// 1 connected and negotiated, 0 failed (after the error dialog).
int ConnectOnlineService();
// 1 go on, 0 the game is closing.
int RunOnlineUpdateFlow();

// Results of one run of the update's progress screen.
inline constexpr int kUpdateRunFinished = 0, kUpdateRunCancelled = 1, kUpdateRunFailed = 2,
                     kUpdateRunRestart = 3;
int RunUpdateProgress(int updateKind);
// The error dialog every frame until it is done.
void RunOnlineErrorLoop();
// A yes/no question in the message box, frames until answered and closed; true for yes.
bool AskOnlineQuestion(const char* text);
