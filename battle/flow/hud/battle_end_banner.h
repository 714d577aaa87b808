// The banner that closes a decided battle: two lines open into a dark band, the result picture
// widens into it and holds until the runner says go, then a white panel rises, the band
// brightens and everything folds back into the lines. The result kind, the glow's tint and a
// 120-tick wait before opening are chosen from the session's mode kind, stage and end flags.
#pragma once
#include <cstdint>

enum BannerState : int {
  kBannerNone = 0,
  kBannerOpening = 2,
  kBannerHolding = 3,
  kBannerClosing = 4,
  kBannerDone = 5,
};

struct BannerElement {
  int x, y, width, height;
  int r, g, b, a;
};
// The picture's glow takes half the picture's alpha; the lines are two rectangles of one size.
struct BannerState2D {
  BannerElement band, picture, panel, lines;
  int linesK;  // the lines lie at 222 - k and 222 + k
};

struct BannerChoice {
  int kind;  // 0..3, the picture pair
  int tint;  // 1 tints the glow red and brightens the band differently
  bool wait;
};
// The table's choice for a mode kind, stage and end flags.
BannerChoice ChooseBattleEndBanner(int modeKind, int stage, std::uint32_t endFlags);

void SetupBattleEndBanner();
// No banner: closed, nothing chosen (a battle's start); its packets stay.
void ResetBattleEndBanner();
// Advances one tick; go lets a holding banner close. True once done.
bool StepBattleEndBanner(bool go);
int GetBattleEndBannerState();
int GetBattleEndBannerCounter();
const BannerState2D& GetBattleEndBannerElements();
const BannerChoice& GetBattleEndBannerChoice();
void DrawBattleEndBanner();
// The eight picture words (glow and picture of each kind); 0 draws no picture.
void SetBattleEndBannerTexture(int n, std::uint64_t word);
std::uint64_t GetBattleEndBannerTexture(int n);
// The result pictures, loaded with the stage: eight members of the picture pack that a
// [battle_end_banner_pictures] row of game_tables.txt names (media file, first member: glow and
// picture of kind 0, then kinds 1..3), one texture of eight variants under this id. The row
// whose third field is the battle's mode kind is taken, else the first row without one.
// Without such a row, or when the file is no pack holding them (one line on standard error),
// the banner shows no picture.
inline constexpr std::uint32_t kBattleEndBannerTextureId = 0x3C00;
void LoadBattleEndBannerPictures();
// Frees the pictures too.
void ReleaseBattleEndBanner();
// The parity block: header, band, panel and two line quads, then glow and picture sprites.
std::uint8_t* GetBattleEndBannerBlock(int parity);
