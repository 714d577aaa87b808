// The loading-screen thread: while the main thread loads a stage (or sets up the officer
// editor), a second thread fades in, animates the loading panel, draws the message window and
// ends frames, until the main thread asks it to finish; it then fades out and ends.
//
// The two threads share the state word, the skip flag and the loading-thread data pointer
// under one lock; the stop waits on a condition for the thread's last word and then joins it,
// so everything the thread left (the fade, the panel counter, the frame parity) is seen by the
// main thread. Between start and stop the main thread neither draws nor ends frames.
#pragma once
#include <cstddef>
#include <cstdint>

// The state word.
inline constexpr int kLoadingIdle = 0, kLoadingRunning = 1, kLoadingStopAsked = 2,
                     kLoadingFinished = 3;
// The stage's loading picture (320 x 56) lies in the UI pictures' block.
inline constexpr std::uint32_t kLoadingPanelTextureId = 11968;
inline constexpr int kLoadingPictureWidth = 320, kLoadingPictureHeight = 56;
// The UI skin image under the picture: a 192 x 96 sheet of 4 x 4 animation cells of 48 x 24
// (the duel HUD's status icon animates the same sheet).
inline constexpr int kLoadingPanelFrameSkinImage = 13;
inline constexpr int kLoadingPanelSheetWidth = 192, kLoadingPanelSheetHeight = 96;

void StartLoadingScreenThread();
void StopLoadingScreenThread();
// The state word, read under the lock.
int GetLoadingThreadState();
// True while a thread handle is held (from its start to the stop that joined it).
bool IsLoadingThreadHeld();
bool IsLoadingSkipSet();

// The loading-thread data pointer and the loading-screen mode (1 outside loading, 2 while the
// panel runs). A press may skip the panel only while the pointer is null.
void SetLoadingThreadData(const void* data);
const void* GetLoadingThreadData();
void SetLoadingScreenMode(int mode);
int GetLoadingScreenMode();

// The panel texture from an image file in memory (the stage's loading picture), released with
// the stage's screen textures or when the thread stops.
void LoadLoadingPanelTexture(const void* image, std::size_t size);
void ReleaseLoadingPanelTexture();
bool IsLoadingPanelTextureLoaded();

// One step of the panel: the counter grows, the frame and the row cells move on through the skin
// sheet's cells, and the picture's upload and the current parity's block go to the display list.
void AnimateLoadingPanel();
int GetLoadingPanelCounter();
void SetLoadingPanelCounter(int counter);  // tests
// The block of a parity (null before the first start): a header, two flat rectangles, the
// frame sprite and the eight row cells (both from the skin sheet), the picture sprite (the whole
// loading picture), and the bar. Sprites are the HUD's 144-byte packets.
const std::uint8_t* GetLoadingPanelBlock(int parity);
inline constexpr int kLoadingPanelRowCells = 8;
// Index of the first sprite packet after the two rectangles: the frame, then the row cells,
// then the picture.
inline constexpr int kLoadingPanelFrameSprite = 0, kLoadingPanelFirstRowCell = 1,
                     kLoadingPanelPictureSprite = 1 + kLoadingPanelRowCells;
const std::uint8_t* GetLoadingPanelSprite(int parity, int index);

// Tests watch the state word change, on the thread that changes it. Null in the program.
extern void (*g_LoadingThreadStateHook)(int state);
