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
// Advances one tick; go lets a holding banner close. True once done.
bool StepBattleEndBanner(bool go);
int GetBattleEndBannerState();
int GetBattleEndBannerCounter();
const BannerState2D& GetBattleEndBannerElements();
const BannerChoice& GetBattleEndBannerChoice();
void DrawBattleEndBanner();
// The eight picture words (glow and picture of each kind); 0 draws no picture.
void SetBattleEndBannerTexture(int n, std::uint64_t word);
void ReleaseBattleEndBanner();
// The parity block: header, band, panel and two line quads, then glow and picture sprites.
std::uint8_t* GetBattleEndBannerBlock(int parity);
