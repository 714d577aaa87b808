// The file select: the 100 story files of the save record as a scrolling list of rows over a
// looping movie. In load mode the player picks a file in use and its campaign becomes the
// working one; in save mode the player picks the file the new story is saved into (the save
// task of kind 2) and is asked before leaving without saving. Main thread only; a modal loop
// that ends each frame with FlipFrame.
#pragma once
#include <cstdint>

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
