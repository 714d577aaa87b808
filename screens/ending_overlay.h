// The ending overlay: while a completed campaign's ending movie plays full screen, a timed run
// of picture cards scrolls up on the right, then three character pictures, and last three final
// pictures, one of them the campaign's grade. The movie's own time drives it.
#pragma once
#include <cstdint>

#include "core/draw/gs_textures.h"
#include "core/draw/packet_builders.h"

inline constexpr int kEndingTimedCards = 26;
inline constexpr int kEndingCards = 29;  // the timed cards, then the three final pictures
inline constexpr int kEndingNoPicture = 135;
inline constexpr int kEndingNoOfficer = 46;
inline constexpr std::uint32_t kEndingTextureBlock = 11968;

struct EndingCard;
struct EndingCharacter;
using EndingCardUpdate = void (*)(EndingCard* card, int time);
using EndingCardDraw = void (*)(EndingCard* card);
using EndingCharacterUpdate = void (*)(EndingCharacter* character);
using EndingCharacterDraw = void (*)(EndingCharacter* character);

inline constexpr std::uint32_t kEndingQuadBytes = 80 + kQuadPrimitiveBytes;  // state, tag, quad
struct alignas(16) EndingStripBlock {
  std::uint8_t header[16];
  std::uint8_t strips[8][kEndingQuadBytes];
};
struct alignas(16) EndingQuadBlock {
  std::uint8_t header[16];
  std::uint8_t quad[kEndingQuadBytes];
};

struct EndingCard {
  std::int32_t picture;  // 135: none
  bool visible;
  float x, y, startX, startY, endX, endY;
  std::uint32_t depth;
  std::int32_t width, stripHeight;
  std::int32_t counter, duration;
  std::uint8_t alpha;
  EndingCardUpdate update;
  EndingCardDraw draw;
  std::int32_t fadeInStart, fadeInEnd, fadeOutStart, end;  // final pictures only
  std::int32_t slot;                                       // its picture pack; -1 none
  GsTexture texture;
  EndingStripBlock packets[2];
};

struct EndingCharacter {
  std::int32_t officer;  // 46: none
  float x, y, startX, startY, endX, endY;
  std::int32_t width, height;
  std::uint8_t alpha;
  std::int32_t counter;
  std::int32_t moveStart, fadeInEnd, fadeOutStart, end;
  EndingCharacterUpdate update;
  EndingCharacterDraw draw;
  std::int32_t slot;
  GsTexture texture;
  EndingQuadBlock packets[2];
};

struct alignas(16) EndingOverlayWork {
  std::int32_t campaign;
  EndingCard cards[kEndingCards];
  EndingCharacter characters[3];
  void* packs[32];
  std::int32_t time;  // of the current frame, 1/30 s
  std::int32_t phase, next;
  void (*schedule)(int time);
  std::int32_t lastCardTime;  // -1 before the first card update
};

// The overlay while the ending plays; null otherwise.
EndingOverlayWork* GetEndingOverlay();

// --- the campaign's tables
int GetEndingCardCount(int campaign);
// Start of card k in movie time (1/30 s); the time after the last card starts the final
// pictures and the next one ends the schedule. -1 past the table.
int GetEndingCardTime(int campaign, int k);
// The picture of card 2 entry + odd, after its condition.
int GetEndingCardPicture(int campaign, int entry, int odd);
// 119..126 from the campaign's average KOs, points and clear time.
int GetEndingGradePicture();
void ChooseEndingCharacters(int campaign, std::int32_t officers[3]);
// The alpha of a scrolling card's vertex at height y: it fades in through the band at the bottom.
int EndingBandAlpha(int y);
// Shuffles a run of n letters (at most 26) with the game's generator.
void ShuffleLetters(char* letters, int n);

// --- the overlay
void PlayEndingWithOverlay();
// False when the work area could not be had (the movie then plays bare).
bool InitEndingOverlay();
// Called by the movie player once per displayed frame with the movie's time (1/30 s).
void DrawEndingOverlayFrame(int time);
void ExitEndingOverlay();
// Frees the picture packs and the work area (PlayEndingWithOverlay does it after the movie).
void FreeEndingOverlay();
