// The title: the looping title movie with the title pictures over it, waiting for any control.
// After a press the player goes on to the main menu when logged in to the online service, else
// to the login flow, which ends in the main menu too. The title's work area, its two picture
// packs and the movie live from the title's set-up to its release, so the online screens and
// the main menu, which run inside it, keep the movie behind them and borrow its pictures.
#pragma once
#include <cstddef>
#include <cstdint>

struct GsTexture;

// Media files, low and high asset quality.
inline constexpr std::uint32_t kTitlePackFile[2] = {21, 2235};
inline constexpr std::uint32_t kOnlinePicturePackFile[2] = {22, 2236};
inline constexpr std::uint32_t kTitleMovieFile = 105;

inline constexpr int kTitleIdleFrames = 900;
inline constexpr int kTitleTimedOut = 3;  // the result after the idle limit

// Picture states.
inline constexpr int kTitleWaiting = 0, kTitlePressed = 1, kTitleFading = 2, kTitleHidden = 3;

// The title pack's pictures as registry textures (variant n = picture n of the set).
inline constexpr std::uint32_t kTitlePictureTextureId = 0x3600;  // members 0..3
inline constexpr std::uint32_t kMenuPictureTextureId = 0x3610;   // members 4..6, 7 + 8
inline constexpr std::uint32_t kBattleNameTextureId = 0x3620;    // members 9..58
inline constexpr std::uint32_t kOnlinePictureBlock = 0x2300;     // the online screens' records
inline constexpr int kTitlePictures = 4;
inline constexpr int kMenuPictures = 4;
inline constexpr int kBattleNamePictures = 50;

// The next mode: 3 after the idle limit, else what the main menu or the login flow returned.
// `skipTitle` is the dispatcher's flag: set after a title visit that did not time out.
int RunTitleScreen(int previousMode, int skipTitle);

// Record i (0..3) of the online-screen pack; null outside or while the title is not set up.
GsTexture* GetTitleTexture(int i);
// Each frame of a screen shown over the title movie: a movie frame every second call.
void StepBackgroundMovie();
// The movie sprite of this frame parity onto the current packet list.
void AppendTitleMoviePacket();

// --- the pieces of RunTitleScreen, for the main menu and the tests
// Work area, both packs, the textures, the movie; the pictures hidden when `direct`.
void SetupTitleScreen(int direct);
void ReleaseTitleScreen();
bool IsTitleScreenSetUp();
// The texture word of a set's picture n (variant n), and the picture's size in texels
// (0 x 0 when it is missing).
std::uint64_t GetTitlePictureWord(std::uint32_t textureId, int n);
void GetTitlePictureSize(std::uint32_t textureId, int n, std::int32_t* width, std::int32_t* height);
// Picture state and its counter, for the tests.
int GetTitlePictureState();
int GetTitlePictureCounter();
// One frame's picture step: the counter grows and the state moves on when it runs out.
void StepTitlePictureState();
// Appends the movie and the pictures of the current state to the current packet list.
void DrawTitleFrame();

// What the title asks of the online client: whether a member is logged in (then the main menu
// follows a press) and the entry flow that logs one in, run with the title's menu argument and
// answering the mode that follows. Set at start-up by online/online_flow.cpp; without it no one
// is logged in and a press goes to the main menu.
struct TitleOnlineHooks {
  bool (*loggedIn)() = nullptr;
  int (*runEntryFlow)(int menuArgument) = nullptr;
};
void SetTitleOnlineHooks(const TitleOnlineHooks& hooks);
