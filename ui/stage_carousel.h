// The wheel of four cards that the versus stage select and the challenge course select turn:
// five slots on an ellipse around the card in the middle (slot 2), the cards they hold, where a
// card stands while the wheel turns, and the intro in which the wheel slides in from the left
// while the backdrop disc swings up along its circle.
#pragma once
#include <cstdint>

inline constexpr int kCarouselSlots = 5;
inline constexpr int kCarouselCards = 4;
inline constexpr int kCarouselCentreSlot = 2;
inline constexpr int kCarouselIntroSteps = 10;

struct CarouselSlot {
  float angle;  // radians
  std::int32_t size, alpha;
};
extern const CarouselSlot g_CarouselSlots[kCarouselSlots];

// The card of each slot with card `current` in the middle: current + 2, + 3, + 0, + 1, + 2 (mod 4).
void PlaceCarouselCards(int current, std::int32_t out[kCarouselSlots]);

// A card's rectangle (design pixels, top-left corner) and alpha (0..128).
struct CarouselCard {
  std::int32_t x, y, width, height, alpha;
};
// Slot `slot` with the wheel turned by `offset` (-100..100; positive moves each card one slot
// down, toward slot + 1; the end slots keep their place) and the intro at `intro` (0..10,
// sliding in from 300 pixels left).
CarouselCard PlaceCarouselCard(int slot, int offset, int intro);

// The top-left corner of the backdrop disc at intro step `intro` (0..10): it swings from -18 to
// -90 degrees on a circle of radius 500 around (192, 500).
void GetCarouselDiscCorner(int intro, float* x, float* y);

// Turn step k (1..10) toward the previous card (up) or the next one (down): the wheel offset.
inline int CarouselTurnOffset(bool up, int k) { return up ? 10 * k : -10 * k; }
