// The file select: the 100 story files of the save record as a scrolling list of rows over a
// looping movie. In load mode the player picks a file in use and its campaign becomes the
// working one; in save mode the player picks the file the new story is saved into (the save
// task of kind 2) and is asked before leaving without saving. Main thread only; a modal loop
// that ends each frame with FlipFrame.
#pragma once
#include <cstdint>

// The picture pack, by asset quality, and its members: the banner, the pictures of the kind
// byte's values, the empty row's label, the pictures of the two summary values, and the two
// pictures of each battle.
inline constexpr std::uint32_t kFileSelectPictureFile[2] = {27, 2241};
inline constexpr int kFileSelectPictures = 210;
inline constexpr int kFileSelectBanner = 0, kFileSelectKinds = 3, kFileSelectEmptyRow = 11;
inline constexpr int kFileSelectSummaryA = 12, kFileSelectSummaryACount = 41;
inline constexpr int kFileSelectSummaryB = 53, kFileSelectSummaryBCount = 57;
inline constexpr int kFileSelectBattles[2] = {110, 160};
inline constexpr int kFileSelectBattleCount = 50;

// load mode: 0 a file in use was chosen and loaded, 2 the player went back; save mode: 0 the
// story was saved, 2 the player left without saving.
int RunFileSelectScreen(int loadMode);
// After a story file was saved: the rows are read again (when the screen is open) and system
// sound 2 plays. The save task calls it.
void RefreshFileSelectAfterSave();

// What a row shows of story file `file` (0..99). The file is save data: every value that picks a
// picture or a table is bounded here.
inline constexpr int kNoRowPicture = -1;
struct FileRowSummary {
  bool used;
  int kind;            // 0..7
  int valueA, valueB;  // the stage summary bytes of the latest chapter entry
  int count;           // stage results, 1..18
  int playSeconds;     // 0..97200
  int officer;         // 0..45
  int battle;          // 0..57, 58 none
};
void BuildFileRowSummary(int file, FileRowSummary* out);
// "%4d'%02d" of minutes and seconds.
void FormatPlayTime(int seconds, char out[16]);
