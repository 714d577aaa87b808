// The 2D overlays of the three scene players, drawn straight on the device over or around the
// scene: the sequence's title card that opens onto the scene, the story end's roll of pictures
// beside a scene window, and the viewer's fade to black. Positions are 640 x 448 design units,
// scaled to the back buffer when the quads are built.
#pragma once
#include <cstdint>

#include "core/draw/render_state_helpers.h"
#include "core/draw/texture_sets.h"

inline constexpr std::uint32_t kSequencePicturesFile = 93;
inline constexpr std::uint32_t kSequencePicturesBytes = 0x8000;
inline constexpr std::uint32_t kStoryEndPicturesFile = 92;
inline constexpr std::uint32_t kStoryEndPicturesBytes = 4u << 20;
inline constexpr int kSequenceCells = 18;
inline constexpr int kStoryEndPictures = 16;

// --- the sequence's title card

struct SequenceOverlay {
  std::int32_t timer;        // 60 Hz ticks
  std::int32_t panelFrames;  // calls since the panels began to slide
  std::int32_t phase;        // 0 title, 2 closing
  std::int32_t slideStep;    // pixels per call
  std::int32_t leaving;      // the title is over: the panels slide open onto the scene
  std::int32_t panelOffset;  // how far each panel has moved
  void* pictures;            // the picture file, in the load heap (null when refused)
  TextureSet set;            // one group of 18 cells
  ScreenQuad cells[kSequenceCells];
  ScreenQuad panels[2];
  ScreenQuad closing;
  ScreenQuad banner;
};

// From the main heap; the pictures of media file 93 when it fits its 0x8000-byte block.
SequenceOverlay* CreateSequenceOverlay();
// countdown: 90 minus the player's countdown; ticks: 0 or 1.
void UpdateSequenceOverlay(std::int32_t countdown, std::int32_t ticks);
int IsSequenceTitleDone();
void FreeSequenceOverlay();
SequenceOverlay* GetSequenceOverlay();

// The banner's span at a timer value ({0, 0} when not drawn) and a cell's size and alpha.
struct OverlaySpan {
  std::int32_t left, right;
};
OverlaySpan SequenceBannerSpan(std::int32_t timer);
struct OverlayCell {
  std::int32_t width, height, alpha;  // width 0: not drawn
};
OverlayCell SequenceCellAt(std::int32_t timer, int cell);

// --- the viewer's fade

struct ViewerFade {
  std::int32_t counter;
  std::int32_t alpha;
  ScreenQuad quad;
};
ViewerFade* CreateViewerFade();
void UpdateViewerFade();
void FreeViewerFade();
ViewerFade* GetViewerFade();

// --- the story end's roll

struct StoryEndOverlay {
  std::int32_t segment;
  std::int32_t picture;
  std::int32_t scrollStep;  // -1
  std::int32_t position;    // 448 down to 0
  std::int32_t frames;
  std::int32_t stripLevel;
  std::int32_t emblemLevel;
  std::int32_t phase;  // 0 roll, 1 closing, 3 done
  std::int32_t closingPhase;
  std::int32_t sceneShown;
  std::int32_t backdropAlpha;
  float rowOffset;  // texture rows of the strip and the emblem
  void* pictures;   // media file 92 in the load heap (null when refused)
  TextureSet set;   // 19 cells: pictures 0-15, the closing picture 16, the strip 17, emblems 18
  D3DVIEWPORT9 savedViewport;
  D3DVIEWPORT9 sceneViewport;
};

StoryEndOverlay* CreateStoryEndOverlay();
void UpdateStoryEndOverlay(std::int32_t ticks, int sceneFinished);
int IsStoryEndSceneHidden();
void BeginStoryEndSceneWindow();
void EndStoryEndSceneWindow();
int IsStoryEndOverlayDone();
void FreeStoryEndOverlay();
StoryEndOverlay* GetStoryEndOverlay();
