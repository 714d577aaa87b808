// The PC settings menu: a list of entries on a panel over the looping background movie, each
// opening a page with its own loop. The shell owns the one work area, the pictures, the list,
// the frame routine every page ends its frames with, the reset question and the fades; leaving
// the menu saves the options through the save task.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/draw/gs_textures.h"

// Entry kinds.
inline constexpr int kSettingsGame = 0, kSettingsInput = 1, kSettingsSound = 2,
                     kSettingsGraphics = 3, kSettingsSave = 4, kSettingsMovies = 5,
                     kSettingsEndings = 6, kSettingsScenes = 7, kSettingsLeave = 9;
inline constexpr int kSettingsEntrySlots = 8;
inline constexpr int kSettingsHiddenRow = 4;  // the save page: kept in the list, never shown
inline constexpr int kSettingsPictures = 65;
// The depth of the menu's pictures, frames and texts: below the pages' raised pictures (4 and
// up) and the help bar at 16, which the depth test would otherwise hide behind them.
inline constexpr std::uint32_t kSettingsDepth = 1;
inline constexpr int kSettingsOfficers = 42;

// Media files of the menu, by asset quality.
inline constexpr std::uint32_t kSettingsPackFile[2] = {86, 2300};
inline constexpr std::uint32_t kSettingsBank0File[2] = {102, 2313};
inline constexpr std::uint32_t kSettingsBank1File[2] = {101, 2312};
inline constexpr std::uint32_t kSettingsMovieFile = 103;

// Members of the picture pack (the shell's layout of it). Records 5 and 8 hold groups.
inline constexpr int kPicTitleSheet = 0;       // 240 x 528: rows of 48, row 0 the list, kind + 1
inline constexpr int kPicPanel = 1;            // 136 x 448
inline constexpr int kPicListLabels = 2;       // 232 x 240: row = kind
inline constexpr int kPicCursor = 3;           // 32 x 32, tinted
inline constexpr int kPicArrows = 4;           // 64 x 16: left, right, up, down
inline constexpr int kPicChoices = 5;          // group: plain sheet, highlighted sheet, wide sheet
inline constexpr int kPicGameLabels = 6;       // 184 x 270: row = game page row
inline constexpr int kPicInputLabels = 7;      // 184 x 120: row = input row kind
inline constexpr int kPicIllustrations = 8;    // group: 0..7 illustrations, 8 player choice,
                                               // 9 player markers, 10 grid headers
inline constexpr int kPicFrame = 9;            // 32 x 32 frame
inline constexpr int kPicSliderTrack = 10;     // 256 x 24
inline constexpr int kPicSliderBar = 11;       // 32 x 24
inline constexpr int kPicWarningBox = 12;      // 32 x 32
inline constexpr int kPicGraphicsLabels = 13;  // 184 x 240: row = graphics page row
inline constexpr int kPicSoundLabels = 14;     // 216 x 184: row = sound page row + 1
inline constexpr int kPicEqualizer = 15;       // 65 x 24: five 13 x 24 levels
inline constexpr int kPicMovieStrips = 16;     // 16..18: 64 x 304, rows 10k + 1 .. 10k + 10
inline constexpr int kPicKingdoms = 19;        // 100 x 800: row = kingdom
inline constexpr int kPicEndingThumbs = 20;    // 20..27: 96 x 192 per kingdom, row = ending
inline constexpr int kPicEndingLocks = 28;     // 128 x 32: cell = ending
inline constexpr int kPicEndingCell = 29;      // 108 x 76
inline constexpr int kPicSceneLabels = 30;     // 240 x 120: row = menu row kind
inline constexpr int kPicSceneModes = 31;      // 168 x 168: row = order mode
inline constexpr int kPicSceneStrips = 32;     // 32..33: 64 x 304, scenes 10k + 1 .. 10k + 10
inline constexpr int kPicCastCaptions = 34;    // 258 x 98: the cast editor's captions, below
// The cast editor's pictures in record kPicCastCaptions: its caption (258 x 38) at the top, the
// roles' caption (256 x 20) under it, then the 48 x 40 picture between the roles and the faces.
inline constexpr int kCastCaptionTop = 0, kRolesCaptionTop = 38, kCastPointerTop = 58;
inline constexpr int kChoiceGroupMembers[2] = {78, 79};
inline constexpr int kIllustrationGroupFirst = 65, kIllustrationGroupCount = 13;
inline constexpr int kIllustrationChoice = 8, kIllustrationMarkers = 9, kIllustrationHeaders = 10;

// Picture sizes in texels, the pack's layout.
struct SettingsPictureSize {
  std::int32_t width, height;
};
SettingsPictureSize GetSettingsPictureSize(int record, int variant);
// The texture id (block) of each record: 0x2300 for record 0 up to 0x2DA0 for the last.
std::uint32_t GetSettingsPictureBlock(int record);

// The menu's values, one byte each (filled on entry and after the save on leave).
struct SettingsValues {
  std::uint8_t difficulty, eventSkip;
  std::uint8_t bgmLevel, seLevel;
  std::uint8_t device[2], turnDirection[2];
  std::uint8_t sceneOrder, sceneRepeat, playlist[18];
  std::uint8_t bgmHeard[42], movieSeen[30], endingSeen[8][4];
  std::uint8_t fogDepth, gammaLevel, fullScreen, shadowDetail, characterCount, textureFilter,
      verticalSync;
  std::uint8_t voiceSlot;
  std::uint8_t subtitlesRow, timing;  // the game page's
};

// The input page's state.
inline constexpr int kInputDeviceTextBytes = 24;
struct InputDeviceEntry {
  std::int32_t controller;  // -1 for none
  char text[kInputDeviceTextBytes];
};
struct InputPageState {
  std::int32_t pageState;  // 0 leave, 1 player choice, 2 player 1, 3 player 2
  std::int32_t playerChoice;
  std::int32_t rowKinds[5];
  std::int32_t rowCursor[2];
  std::int32_t gridActive, gridOpening, markerStep;
  std::int32_t gridRow, gridTop, leftColumn, waiting, duplicateWarning;
  std::int32_t deviceCount;
  InputDeviceEntry* devices;  // freed when the page ends
  std::int32_t player;        // the page's player while a player page is open
};

struct GamePageState {
  std::int32_t rowKinds[10];
  std::int32_t cursor;
};

// The graphics page's state.
struct GraphicsFilterEntry {
  std::uint8_t mode;
  std::int32_t level;
  char text[24];
};
struct GraphicsAntiAliasEntry {
  std::int32_t type;
  char text[18];
};
inline constexpr int kAntiAliasTypes = 17;
struct GraphicsPageState {
  std::int32_t rowKinds[8];
  std::int32_t rowCount, cursor;
  std::uint8_t resolution;
  std::int32_t modeCount;
  std::uint8_t gammaAtEntry, filterIndex, filterAtEntry, antiAlias;
  std::int32_t filterCount;
  GraphicsFilterEntry* filters;  // freed when the page ends
  std::int32_t antiAliasCount;
  GraphicsAntiAliasEntry antiAliases[kAntiAliasTypes];
};

// The sound options page's state.
inline constexpr int kEqualizerBars = 5;
struct SoundPageState {
  std::int32_t rowKinds[4];
  std::int32_t rowCount, cursor;
  std::uint8_t testSelection;
  std::int32_t nowPlaying, playing;
  std::int32_t barRunning[kEqualizerBars], barPhase[kEqualizerBars];
  std::int32_t barDivider;
};

// The scrolling list window of the movie viewer (and the scene viewer).
struct ListWindowState {
  std::int32_t cursor;  // row 1..30
  std::int32_t first, last;
  std::int32_t scrollDown, scrollUp;
  std::int32_t offset;  // 0..30 pixels, 30 at rest
};

// The ending viewer's state.
struct EndingPageState {
  std::int32_t open[8];
  std::int32_t kingdoms[8];
  std::uint8_t count, row, top, column;
  std::int32_t scrollBarShown;
};

// The scene viewer's state.
inline constexpr int kCastSlots = 18;
inline constexpr int kCastScenes = 12;
struct SceneViewerState {
  std::int32_t action;  // 0 menu, 1 editor roles, 2 editor faces, 3 play, 4 leave, 5 editor left
  std::int32_t menuRows[4];
  std::int32_t menuCursor, menuFade;
  std::uint8_t slots[kCastSlots];  // grid indices
  ListWindowState scenes;          // cursor = scene 1..12
  std::int32_t roleCounts[kCastScenes];
  std::int32_t role, grid;
  std::int32_t assigning, assignCounter;
  std::int32_t editorStart, editorFade;
};

// One frame's sprites of a layer (built each frame into the block of its parity).
inline constexpr std::uint32_t kSettingsLayerBytes = 96 * 1024;
struct SettingsLayer {
  std::uint8_t header[16];
  std::uint8_t bytes[kSettingsLayerBytes];
};

struct SettingsCursorRect {
  std::int32_t x, y, width, height, tint, shown;
};

struct SettingsMenuWork {
  SettingsLayer layers[2];  // by frame parity
  GsTexture textures[kSettingsPictures];
  void* pack;
  std::size_t packBytes;
  SettingsValues values;
  std::int32_t entries[kSettingsEntrySlots];
  std::int32_t entryCount, endingViewer, sceneViewer;
  std::int32_t inputEnabled, illustrationShown, keepTitle;
  std::uint8_t layerAlpha;
  std::int32_t alphaMirror, frameCounter, cursor;
  std::int32_t movieStep, movieDivider;
  std::int32_t titleRow;
  std::int32_t arrowsActive, arrowCounter;
  std::int32_t saving;            // the cursor blinks no more while the save on leave runs
  SettingsCursorRect cursorRect;  // drawn by the next frame, then cleared
  std::int32_t layerUsed;         // bytes of the current layer
  std::int32_t layerSegment;      // where the layer's part not yet appended starts
  InputPageState input;
  GamePageState game;
  GraphicsPageState graphics;
  SoundPageState sound;
  ListWindowState movies;
  EndingPageState endings;
  SceneViewerState scenes;
};

extern SettingsMenuWork* g_SettingsMenu;

// Mode 10 of the dispatcher.
int RunSettingsMenuEntry();
void RunSettingsMenu();
void EnterSettingsMenu();
void LeaveSettingsMenu();
void RunSettingsMenuLoop();
void LoadSettingsMenuValues();
void LoadSettingsMenuResources();
// The pictures from a pack in memory (the pack stays the caller's).
void LoadSettingsMenuPictures(const void* pack, std::size_t bytes);
void RebuildSettingsMainList();

// One frame: 0 the main list, 1..8 a page's drawing (1 game, 2 input, 3 sound, 4 graphics,
// 5 save, 6 movies, 7 endings, 8 scenes).
void RunSettingsMenuFrame(int kind);
bool AskSettingsResetQuestion(int question);
void SetupSettingsQuestion(int question);
// The question's text as shown (question 2 names the player of the input page).
void FormatSettingsQuestion(int question, char* out, std::size_t size);
void FadeOutSettingsMainList();
void FadeOutSettingsPage(int kind);
// A page's fade in, 10 a frame up to 240, where its input comes in.
void StepSettingsPageFadeIn(int* step);
// A page's way out: input off, the fade of its kind, then two plain frames of the list.
void LeaveSettingsPage(int kind);
void RunSettingsMainList();
void SaveSettingsOnLeave();
void SelectSettingsEntryByKind(int kind);

// Stepping helpers: player 1's repeat bits unless `shift` is 16 (player 2).
bool CycleSettingsChoice(std::uint8_t* value, int n, int shift = 0);
bool StepSettingsSlider(std::uint8_t* value, int max, int shift = 0);
int GetSettingsBlinkTint();
void AdvanceSettingsFrameCounter(int n);
void AdvanceSettingsMenuAnimation();

// Drawing helpers into the current layer.
void PlaceSettingsArrows(int leftX, int rightX, int y, int alpha, int active);
void PlaceSettingsChoice(int x, int y, int cell, int highlighted, int alpha);
void PlaceSettingsWideChoice(int x, int y, int half, int highlighted, int alpha);
void BuildSettingsFrame(int x, int y, int width, int height, int alpha, int tint = 128);
void PlaceSettingsPicture(int record, int variant, int x, int y, int width, int height, int u,
                          int v, int texelWidth, int texelHeight, int tint, int alpha);
// `grey` >= 0 draws the glyphs in that grey; `ascii` lays ASCII out in glyphs `glyphHeight` high.
void PlaceSettingsText(const char* text, int maxGlyphs, int x, int y, int glyphWidth, int alpha,
                       int grey = -1, int ascii = 0, int glyphHeight = 0);
void PlaceSettingsBar(int x, int y, int width, int alpha);
// A vertical scroll bar 16 wide at (x, y), `height` high, over `total` items with `visible`
// shown from `first`.
void PlaceSettingsScrollBar(int x, int y, int height, int total, int visible, int first);
// A picture of a screen texture bank (through selector slot 1), drawn over its whole size.
void PlaceSettingsBankPicture(int bank, int picture, int x, int y, int width, int height,
                              int texelWidth, int texelHeight, int depth, int alpha);
// A face whose centre and size move linearly from the start rectangle to the end one as `step`
// goes from 0 to `steps`.
void PlaceZoomedRect(int face, int startX, int startY, int startW, int startH, int endX, int endY,
                     int endW, int endH, int depth, int step, int steps, int alpha);
// A flat rectangle of colour (r, g, b) on the 128 scale.
void PlaceSettingsFlatRect(int x, int y, int width, int height, int r, int g, int b, int alpha);
// Face `face` (the face pictures' number) drawn whole into the rectangle at `depth`. The faces
// share one texture, so the layer so far is appended first and the face's picture bound for
// it alone.
void PlaceSettingsFace(int face, int x, int y, int width, int height, int depth, int alpha);
// The row cursor for the next frame.
void SetSettingsCursor(int x, int y, int width, int height, int tint);
// Appends the menu's pictures of drawing `kind` to the current packet list (no flip).
void DrawSettingsMenu(int kind);
// The cursor width of each entry kind.
int GetSettingsCursorWidth(int kind);

// The pages.
void RunGameSettingsPage();
void RunInputSettingsPage();
void RunGraphicsSettingsPage();
void RunSoundOptionsPage();
void RunMovieViewerPage();
void RunEndingViewerPage();
void RunSceneViewerPage();

// --- pieces of the input page, for the tests: the device list, the device entry a player's map
// opens on, and one step of the row list and of the key grid (1 while the grid keeps the input).
void BuildInputDeviceList();
void FreeInputDeviceList();
int FindInputDeviceIndex(int player);
int StepInputRows(int player);
int StepInputGrid(int player);

// --- pieces of the graphics page: its lists and indices from the application and the record,
// and whether anything the device must take (or anything at all) changed.
void BuildGraphicsPageLists();
bool HasGraphicsDeviceChanges();
bool HasGraphicsPendingChanges();

// --- pieces of the sound page: its set-up, one frame's input under a music stream status (1
// when the page is to be left), the help line of a row, the equalizer's step and bar levels,
// and the test track's number label and English lines.
void EnterSoundOptionsPage();
int StepSoundOptionsPage(int streamStatus);
int GetSoundPageHelpLine(int row, bool playing);
void StepNowPlayingBars();
void ResetNowPlayingBars();
int GetNowPlayingBarLevel(int bar);
const char* GetBgmTestNumberLabel(int track);
const char* GetBgmTestEnglishLine(int track, int line);

// --- pieces of the movie viewer: its set-up, one frame's input (1 when it is to be left), the
// scroll's step, the window's rows and the preview picture shown.
void EnterMovieViewerPage();
int StepMovieViewerPage();
void StepListWindowScroll(ListWindowState& window);
void PlaceListWindowRows(const ListWindowState& window, int x, int top, int firstRecord, int rows,
                         int alpha);
int GetMovieViewerPreviewPicture();
void PlayViewerMovie(int index);

// --- pieces of the ending viewer: its set-up and one frame's input (1 when it is to be left).
void EnterEndingViewerPage();
int StepEndingViewerPage();

// --- pieces of the scene viewer and its cast editor.
extern const std::uint8_t g_CastGridOfficers[kSettingsOfficers];
extern const std::int32_t g_SceneFirstCastSlot[kCastScenes];
// Plays the scene sequence; the tests put a scripted player in its place.
extern int (*g_SceneSequencePlayer)();
void EnterSceneViewerPage();
void InitCastSlots();
void StoreSceneViewerSettings();
int RunSceneViewerMenu();
void RunCastEditor();
void StartCastEditor();
// One frame's input of the editor (action 1 or 2).
void StepCastEditorInput();
void StepCastEditorAnimation();
int MoveCastGridCursor(int k, std::uint32_t key);
void PlayViewerSceneSequence(int mode);
