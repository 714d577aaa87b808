// The edit mode's 3D preview: five preview entries whose position, yaw, brightness and alpha
// move between a start and an end, the carousel the soldier-type screen lays them out on, the
// turn with the page buttons, and the seven unit-type rows the preview rewrites (saved at its
// start, restored at its end). Officer entry g drives body 5 + g, soldier entry t body t.
// Main thread only.
#pragma once
#include <cstdint>

#include "battle/state/unit_types.h"
#include "core/math3d.h"
#include "render/edit_officer_model.h"
#include "render/model_roster.h"

struct UnitDrawRecord;

inline constexpr int kPreviewEntries = 5;
inline constexpr int kPreviewBodies = 7;
inline constexpr int kPreviewSavedRows = 7;
inline constexpr float kPreviewTurnStep = 0.10471976f;  // 6 degrees a frame
inline constexpr int kPreviewPartSlots = 24;            // gender x part x code

struct PreviewModel {
  Vec4 position, positionStart, positionEnd;
  float yaw, yawStart, yawEnd;
  float brightness, brightnessStart, brightnessEnd;
  std::uint8_t alpha, alphaStart, alphaEnd;
};

// What the preview keeps of each body: its brightness when drawn and whether it was spawned.
struct PreviewBody {
  float brightness;
  std::int32_t spawned;
  std::int32_t drawRecord;  // the unit draw record's slot; -1 while none
};

// How an officer body is dressed: the costume colour, the stat class (its appearance), the
// four part codes, the fighting type's officer (its motion tables) and the last motion played.
struct OfficerPreviewDress {
  std::int32_t colour;
  std::int32_t statClass;
  std::uint8_t codes[4];
  std::int32_t typeOfficer;
  std::int32_t motion;  // -1 while none was asked for
};

struct EditPreviewArea {
  PreviewModel models[kPreviewEntries];
  OfficerPreviewDress officers[2];
  PreviewBody bodies[kPreviewBodies];
  UnitTypeRecord savedRows[kPreviewSavedRows];
  std::int32_t savedRowCount;  // the table's row count when the rows were saved
  // Every part model of both genders, loaded once; the officer models borrow them.
  OfficerModelSlot partSlots[kPreviewPartSlots];
  EditOfficerModel officerModels[2];
  UnitDrawRecord* records[kPreviewBodies];
  std::int32_t built;  // InitEditModelPreview has run
};

// Null outside InitEditPreview .. FreeEditPreview.
extern EditPreviewArea* g_EditPreview;

// Which body an entry drives.
enum class PreviewKind { kSoldier, kOfficer };

// Takes the area, saves the seven unit-type rows, fills the model rosters with the editor's
// bodies and model types and queues their files, the weapon models and the 24 part files: true.
bool InitEditPreview();
// After the reads: marks that a menu shows battle models, builds the rosters' models, a model
// pool for one view, the weapon models and the part models, sets the preview's lights (ambient
// and light 0; lights 1 and 2 off), resets the view fog and the cameras, and aims camera 0
// from (0, -200, 600) at (0, -100, 0).
void InitEditModelPreview();
// Restores the rows, releases the models and gives the area back.
void FreeEditPreview();
// Every entry: brightness 1, yaw 0 and position (0, 0, 0), the soldier bodies placed so.
void ResetPreviewTransforms();

// The unit-type rows the preview rewrites: the five soldier rows from N - 16 and the two player
// rows N - 4 and N - 3 (N the table's row count); -1 while the table is too short.
int GetPreviewUnitTypeRow(int index);

PreviewModel* GetPreviewModel(int entry);  // null outside 0..4 or the preview
// The body an entry drives: 5 + entry for officers, entry for soldiers.
int GetPreviewBody(PreviewKind kind, int entry);

// At once (start and end follow).
void SetPreviewPosition(PreviewKind kind, int entry, const Vec4& p);
void SetPreviewYaw(PreviewKind kind, int entry, float yaw);
void SetPreviewBrightness(PreviewKind kind, int entry, float brightness);
void SetPreviewAlpha(PreviewKind kind, int entry, int alpha);
// New ends; the starts become the current values.
void SetPreviewPositionTarget(int entry, const Vec4& p);
void SetPreviewYawTarget(int entry, float yaw);
void SetPreviewBrightnessTarget(int entry, float brightness);
void SetPreviewAlphaTarget(int entry, int alpha);
// Step k of n from start to end: start x (n - k)/n + end x k/n, applied to the body.
void StepPreviewPosition(PreviewKind kind, int entry, int k, int n);
void StepPreviewYaw(PreviewKind kind, int entry, int k, int n);
void StepPreviewBrightness(PreviewKind kind, int entry, int k, int n);
void StepPreviewAlpha(PreviewKind kind, int entry, int k, int n);
// Page left held alone turns +6 degrees, page right alone -6; both or none nothing.
void TurnPreviewWithPageButtons(PreviewKind kind, int entry);

// The angle of item i of n on the carousel when the carousel is turned to x.
float CarouselAngle(float x, int i, int n);
// The carousel point of angle a; the centre is (-110, -24, -100).
Vec4 CarouselPosition(float a);

// The model kind of soldier type 0..4 at tier 0..3 (0 outside).
int GetSoldierPreviewKind(int type, int tier);
// The appearance of stat class 0..3 (class 0's outside); class 3 is 436 for the female weapon 43.
int GetPreviewAppearance(int statClass, int weapon);
// Writes soldier entry e's unit-type row for type t at tier r.
void SetSoldierPreviewType(int entry, int type, int tier);

// Dressing officer body 5 + gender: the gender's player row gets weapon 42 or 43, the colour
// and model byte 46; the class and the part codes are kept (out of range reads as 0).
void SetOfficerPreviewModel(int gender, int colour, int statClass, const std::uint8_t codes[4]);
void SetOfficerPreviewColour(int gender, int colour);
void SetOfficerPreviewPart(int gender, int part, int code);
void SetOfficerPreviewClass(int gender, int statClass);
// The body takes the motion tables of the fighting type's officer.
void SetOfficerPreviewType(int gender, int officer);
void PlayOfficerPreviewMotion(int gender, int motion);
// Null outside the preview or for a gender other than 0 and 1.
const OfficerPreviewDress* GetOfficerPreviewDress(int gender);

// The body's draw record; null while the body is not spawned.
UnitDrawRecord* GetPreviewDrawRecord(int body);
// One frame of a shown body: its motion, its position, its pose and its skeleton.
void AnimatePreviewBody(PreviewKind kind, int entry);
// Draws a spawned body for view 0 under the ambient and light-0 colours times its brightness
// (an officer with the edit-officer model over it); the lights are put back after.
void DrawPreviewBody(PreviewKind kind, int entry);
