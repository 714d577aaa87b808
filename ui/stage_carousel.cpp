/*
 * Works out where the cards of the wheel stand by plain arithmetic on a table of five slots: a
 * card's place, size and alpha are blended between its own slot and the neighbour it turns toward.
 * Nothing is stored between calls, so the caller keeps the current card, the offset and the intro
 * step.
 */
#include "ui/stage_carousel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/random_numbers.h"

const CarouselSlot g_CarouselSlots[kCarouselSlots] = {{-2.0420351f, 60, 64},
                                                      {-1.2566371f, 100, 64},
                                                      {0.0f, 120, 128},
                                                      {0.94247788f, 70, 64},
                                                      {1.5707964f, 40, 0}};

void PlaceCarouselCards(int current, std::int32_t out[kCarouselSlots]) {
  static constexpr int kStep[kCarouselSlots] = {2, 3, 0, 1, 2};
  // The second modulo brings a negative index back into range: -1 stays -1, then becomes 3, so the
  // slots hold 1, 2, 3, 0, 1.
  const int c = ((current % kCarouselCards) + kCarouselCards) % kCarouselCards;
  for (int s = 0; s < kCarouselSlots; ++s) out[s] = (c + kStep[s]) % kCarouselCards;
}

CarouselCard PlaceCarouselCard(int slot, int offset, int intro) {
  slot = std::clamp(slot, 0, kCarouselSlots - 1);
  const int toward = std::clamp(offset < 0 ? slot - 1 : slot + 1, 0, kCarouselSlots - 1);
  const int p = std::min(std::abs(offset), 100);
  const CarouselSlot& a = g_CarouselSlots[slot];
  const CarouselSlot& b = g_CarouselSlots[toward];
  const float angle = LerpFloat(a.angle, b.angle, static_cast<float>(p) * 0.01f);
  const int g = LerpInt(a.size, b.size, p, 100);
  // Integer division drops the fraction: size 120 gives 62, so that card is 240 by 124.
  const int half = g * 52 / 100;
  const int slide = std::clamp(intro, 0, kCarouselIntroSteps) * 30 - 300;
  return {slide + static_cast<int>(std::trunc(140.0f * std::cos(angle))) - g,
          180 + static_cast<int>(std::trunc(100.0f * std::sin(angle))) - half, 2 * g, 2 * half,
          LerpInt(a.alpha, b.alpha, p, 100)};
}

void GetCarouselDiscCorner(int intro, float* x, float* y) {
  const float t = static_cast<float>(std::clamp(intro, 0, kCarouselIntroSteps)) * 0.1f;
  const float a = LerpFloat(-0.31415927f, -1.5707964f, t);
  *x = 192.0f + 500.0f * std::cos(a);
  *y = 500.0f + 500.0f * std::sin(a);
}
