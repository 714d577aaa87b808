// The encyclopedia (mode 9): entry, work area, resources, the one frame routine and the nested
// section loops (top menu, articles, officers, weapons, items). The rules each section follows
// are in encyclopedia_book.h.
//
// The work area comes from the game heap, inside the game address space (display packets point
// into it). A data or picture pack that fails its checks ends the mode at once with a line on
// stderr and everything released. Main thread only.
#pragma once
#include <cstdint>

#include "core/draw/gs_textures.h"
#include "editor/encyclopedia_book.h"
#include "ui/menu_sprites.h"

inline constexpr std::uint32_t kEncyclopediaDataFile[2] = {87, 2301};
inline constexpr std::uint32_t kWeaponPicturePackFile[2] = {99, 2310};
inline constexpr std::uint32_t kArticlePictureFile[2] = {100, 2311};
inline constexpr std::uint32_t kEncyclopediaMovieFile = 108;
inline constexpr int kEncyclopediaMusicTrack = 37;
inline constexpr int kEncyclopediaPictures = 16;
inline constexpr std::uint32_t kEncyclopediaTextureBlock = 0x2300;
// Screens of the frame routine.
inline constexpr int kScreenArticles = 0, kScreenOfficers = 1, kScreenWeapons = 2,
                     kScreenItems = 3, kScreenTopMenu = 6;
inline constexpr int kSectionLeave = -1;
inline constexpr int kEncyclopediaSprites = 64;
inline constexpr int kEncyclopediaGlyphs = 600;

// The glyphs of one frame's texts (each glyph carries its own state packet).
struct alignas(16) EncyclopediaTextBlock {
  std::uint8_t header[16];
  std::uint8_t glyphs[kEncyclopediaGlyphs][144];
  std::int32_t count;
};

struct alignas(16) EncyclopediaWork {
  EncyclopediaBook book;
  MenuSpriteBlock<kEncyclopediaSprites> sprites[2];  // by frame parity
  MenuSpriteBlock<2> shell[2];  // the movie and the title
  MenuSpriteBlock<1> face[2], icon[2];
  MenuSpriteBlock<1> gridIcons[2][21];  // one each: every icon binds its own picture
  EncyclopediaTextBlock texts[2];
  std::int32_t inputEnabled;
  std::int32_t contentAlpha, menuSlide;
  std::int32_t blink, flash, flashLevel;
  std::int32_t divider, backgroundCounter;
  std::int32_t menuCursor, menuMap[4];
  std::int32_t labels[4];  // 0..20 sliding in, 20..40 out
  std::int32_t titleRow;   // the title picture's row
  std::int32_t unfold;     // the category entries' unfold, 0..12
  void* dataPack;          // owned
  std::uint32_t dataPackBytes;
  GsTexture textures[kEncyclopediaPictures];
  std::int32_t movieOpen;
};
static_assert(sizeof(EncyclopediaWork) <= kEncyclopediaWorkBytes);

// Null outside the mode.
extern EncyclopediaWork* g_EncyclopediaWork;

// The dispatcher's entry for mode 9.
void RunEncyclopedia();
// 0, or -1 after a failure (everything taken is given back).
int InitEncyclopedia();
void RunEncyclopediaLoop();
void ExitEncyclopedia();
// One frame of every loop: steps, builds the screen's packets, draws and flips.
void EncyclopediaFrame(int screen);
// The screen's own packets (pictures, bars, texts) appended to the current list.
void BuildEncyclopediaContent(int screen);
// The uploads of the 16 pictures onto the current packet list, ahead of anything drawn with
// them (each frame, first).
void AppendEncyclopediaPictureUploads();

// The sections; each returns once cancelled.
int RunEncyclopediaTopMenu();  // 0..3 or kSectionLeave
void RunArticleBrowser();
void RunOfficerPages();
void RunWeaponPages();
void RunItemPages();
