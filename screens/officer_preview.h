// The turning officer of the officer select's costume chooser. It borrows the battle model
// machinery outside a battle: six rows of the unit-type table are lent to the officer (and put
// back byte for byte), his models come through the rosters and the queued reads, one character
// stands for each costume, and camera 0 and the lights are set for the menu view.
//
// Order of use: LoadOfficerPreviewModels, then BuildQueuedReadList and PollQueuedReadsDone
// frame by frame, SetUpPreviewCharacters, UpdatePreviewModel and DrawPreviewModel each frame,
// ShowPreviewCostume on a cursor move, FreeOfficerPreviewModels before another officer and at
// the end. A release before any load does nothing.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "render/edit_officer_model.h"

struct UnitDrawRecord;
struct ModelInstance;

inline constexpr int kPreviewRows = 6;
inline constexpr int kPreviewRowsBackFromEnd = 15;  // first borrowed row: count - 15
inline constexpr int kPreviewRowBytes = 24;

struct OfficerPreviewState {
  std::int32_t officer;
  std::int32_t count;  // 1..6
  std::int32_t shown;
  std::int32_t baseRow;  // -1 when the table has no room to lend
  std::uint8_t savedRows[kPreviewRows * kPreviewRowBytes];
  UnitDrawRecord* records[kPreviewRows];
  void* extraBuffers[2];  // costumes 2 and 3's extra parts files (load heap)
  ModelInstance* extraInstances[2];
  Vec4 position;
  bool loaded;      // rows borrowed, reads queued
  bool setUp;       // characters exist
  bool editModel;   // an edit officer's part model was started
  EditOfficerModel edit;
};

// Drives the batched reads one step; true once every queued read is done.
bool PollQueuedReadsDone();

void LoadOfficerPreviewModels(int officer);
void SetUpPreviewCharacters(int costume);
void UpdatePreviewModel(float angle);
void DrawPreviewModel();
void ShowPreviewCostume(int costume);
void FreeOfficerPreviewModels();

const OfficerPreviewState& GetOfficerPreviewState();
