/*
 * Draws still pictures over an ending movie, in step with the movie's time. PlayEndingWithOverlay
 * sets up one work block, g_Ending, hands DrawEndingOverlayFrame to the movie player as its frame
 * callback, and tears the block down afterwards. Setup runs in a fixed order: pictures are chosen
 * from the campaign records, then loaded, then their draw packets are built from the loaded
 * textures. In each frame the schedule starts pictures by setting their update and draw pointers,
 * the updates move and fade them, and the draws patch the packet copy of the current frame parity.
 * A picture ends by clearing its own pointers.
 */
#include "screens/ending_overlay.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "audio/full_screen_movie.h"
#include "battle/state/campaign_progress.h"
#include "battle/state/mode_tables.h"
#include "core/app_view.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_files.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "save/save_record_accessors.h"

namespace {

constexpr std::uint32_t kCardFileLow = 95, kCardFileHigh = 2307;
constexpr std::uint32_t kCharacterFileLow = 94, kCharacterFileHigh = 2306;
// Grade pictures take 119 to 126 (eight grades) and campaign pictures 127 to 134 (eight
// campaigns).
constexpr int kFirstFinalPicture = 118, kFirstGradePicture = 119, kFirstCampaignPicture = 127;
constexpr int kCardStartY = 438, kCardEndY = 238, kFadeBand = 16;
constexpr int kFullAlpha = 128;
constexpr std::uint32_t kCardDepth = 0xffc2;
constexpr std::uint32_t kStripQuadwords = kEndingQuadBytes / 16;
// Eight strips of 22 lines make a picture 176 lines high. The extra rows of vertices let a card
// fade by height.
constexpr int kStrips = 8, kStripHeight = 22;
constexpr int kFirstUnlistedOfficer = 42;

// Kind 1 holds when neither stage a nor stage b has a result, kind 2 when the battle of chapter a
// is not b; kind 0 never holds.
struct Condition {
  int kind, a, b;
};
// One entry serves two cards in a row: the even card shows pictures[0], or [1] when `even` holds;
// the odd card shows pictures[2], or [3] when `odd` holds.
struct CardEntry {
  int pictures[4];
  Condition even, odd;
};
constexpr Condition kNever{0, 0, 0};
constexpr Condition Unrecorded(int a, int b) { return {1, a, b}; }
constexpr Condition NodeIsNot(int a, int b) { return {2, a, b}; }
constexpr CardEntry kNone{{135, 135, 135, 135}, kNever, kNever};
constexpr CardEntry Pair(int p0, int p2) { return {{p0, 135, p2, 135}, kNever, kNever}; }
constexpr CardEntry Single(int p0) { return {{p0, 135, 135, 135}, kNever, kNever}; }
// Only the odd card varies: p2 if at least one of stages a and b has a result, p3 if neither has.
constexpr CardEntry Either(int p0, int p2, int p3, int a, int b) {
  return {{p0, 135, p2, p3}, kNever, Unrecorded(a, b)};
}
// Route(12, 7, 4) shows 12 and 14 when the battle of chapter 7 is 4, otherwise 13 and 15.
constexpr CardEntry Route(int first, int chapter, int node) {
  return {{first, first + 1, first + 2, first + 3}, NodeIsNot(chapter, node),
          NodeIsNot(chapter, node)};
}

// Rows are campaigns, columns are entries. Rows 0 to 2 fill six entries and half of a seventh, 13
// cards; the others fill four and a half, 9 cards. GetEndingCardCount must agree with this.
constexpr CardEntry kCardEntries[8][7] = {
    {Either(0, 1, 2, 29, 54), Either(3, 4, 5, 40, 97), Either(6, 7, 8, 78, 52),
     Either(9, 10, 11, 75, 85), Route(12, 7, 4), Route(16, 9, 4), Single(20)},
    {Either(21, 22, 23, 29, 54), Either(24, 25, 26, 40, 97), Either(27, 28, 29, 46, 74),
     Either(30, 31, 32, 66, 84), Route(33, 7, 16), Route(37, 9, 16), Single(41)},
    {Either(42, 43, 44, 29, 54), Either(45, 46, 47, 40, 97), Either(48, 49, 50, 76, 86),
     Either(51, 52, 53, 2, 65), Route(54, 7, 28), Route(58, 9, 28), Single(62)},
    {Either(63, 64, 65, 41, 97), Pair(66, 67), Either(68, 69, 70, 56, 97), Pair(71, 72),
     Single(73), kNone, kNone},
    {Either(74, 75, 76, 41, 97), Pair(77, 78), Either(79, 80, 81, 53, 97),
     Either(82, 83, 84, 14, 97), Single(85), kNone, kNone},
    {Either(86, 87, 88, 29, 54), Either(89, 90, 91, 40, 97), Pair(92, 93),
     Either(94, 95, 96, 58, 97), Single(97), kNone, kNone},
    {Either(98, 99, 100, 30, 97), Pair(101, 102), Either(103, 104, 105, 55, 97), Pair(106, 107),
     Single(108), kNone, kNone},
    {Pair(109, 110), Pair(111, 112), Pair(113, 114), Pair(115, 116), Single(117), kNone, kNone},
};

// Seconds x 2 (the table has half seconds).
constexpr int kLongTimes[] = {16, 31, 46, 61, 76, 91, 106, 121, 136, 151, 166, 181, 196, 216, 246};
// Both tables hold two entries more than the campaign has cards: the first of the two starts the
// final pictures, the second stops the schedule.
constexpr int kShortTimes[] = {16, 36, 56, 76, 96, 116, 136, 166, 196, 216, 246};

// Only rows 3 to 7 are read; campaigns 0 to 2 choose their officers from the stage records.
constexpr std::int32_t kFixedOfficers[8][3] = {
    {46, 46, 46}, {46, 46, 46}, {46, 46, 46}, {17, 9, 46},
    {12, 22, 9},  {18, 29, 46}, {27, 46, 46}, {35, 36, 46},
};

// The times count update calls since the characters were started. moveStart also begins the
// fade-in, and `end` also ends the movement.
struct CharacterPlan {
  float startX, startY, endX, endY;
  int moveStart, fadeInEnd, fadeOutStart, end;
};
constexpr CharacterPlan kCharacterPlans[3] = {
    {48, 32, 48, 32, 0, 15, 284, 300},
    {-80, 224, -16, 96, 60, 75, 135, 150},
    {144, 244, 80, 96, 120, 135, 195, 210},
};

struct FinalPlan {
  float x, y;
  int fadeInStart, fadeInEnd, fadeOutStart, end;
};
// The windows overlap: the second picture begins to fade in at 100 while the first is still fading
// out until 120.
constexpr FinalPlan kFinalPlans[3] = {
    {89, 83, 0, 30, 90, 120},
    {148, 155, 100, 130, 270, 300},
    {201, 361, 300, 330, 410, 440},
};

// Null whenever no overlay exists; the frame callback and both teardown functions test for that.
// UpdateEndingCard and the schedule do not, as they run only from the callback.
EndingOverlayWork* g_Ending = nullptr;

bool Holds(const Condition& c) {
  switch (c.kind) {
    case 1: return !HasStageResult(c.a) && !HasStageResult(c.b);
    case 2: return GetChapterBattle(c.a) != c.b;
    default: return false;
  }
}

// Picks which of a picture's two packet copies to patch, so the copy used for the frame of the
// other parity is left alone.
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }

void SetQuadAlpha(std::uint8_t* packet, int corner, int alpha) {
  packet[kPacketAlphaAt + kQuadCornerBytes * corner] =
      static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
}

// Writes the parts of both packet copies that stay fixed. The texture must be loaded first,
// because its TEX0 word goes into every strip; PlaceStrips later changes only position and alpha.
void BuildStrips(EndingCard& card) {
  const std::uint64_t word = GetGsTextureTex0(&card.texture, 0);
  for (EndingStripBlock& block : card.packets) {
    BuildVifDirectHeader(block.header, kStrips * kStripQuadwords, true);
    for (int j = 0; j < kStrips; ++j)
      BuildTexturedQuadPacket(block.strips[j], GetTextureWordLow(word), GetTextureWordHigh(word),
                              0, 0, card.depth, card.width, card.stripHeight, 0,
                              j * card.stripHeight, card.width, card.stripHeight, kBlendAlpha, 1,
                              card.width, kStrips * card.stripHeight, true);
  }
}

// Places the strips at the card's position; alpha < 0 fades each vertex by its height.
void PlaceStrips(EndingCard& card, int alpha) {
  EndingStripBlock& block = card.packets[Parity()];
  const int x = static_cast<int>(card.x), y = static_cast<int>(card.y);
  for (int j = 0; j < kStrips; ++j) {
    std::uint8_t* p = block.strips[j];
    const int top = y + card.stripHeight * j, bottom = top + card.stripHeight;
    SetQuadRect(p + 80, x, top, card.depth, card.width, card.stripHeight, 0, card.stripHeight * j,
                card.width, card.stripHeight, card.width, kStrips * card.stripHeight, true);
    // Corners 0 and 1 lie on the strip's top edge, 2 and 3 on its bottom. With the top at 430 and
    // the bottom at 452, the band fade gives alpha 64 above and 0 below.
    for (int corner = 0; corner < 4; ++corner)
      SetQuadAlpha(p, corner, alpha >= 0 ? alpha : EndingBandAlpha(corner < 2 ? top : bottom));
  }
  PacketList* list = CurrentPacketList();
  // All pictures are loaded with the same texture block, so each upload is queued right before the
  // quads that use it.
  AppendGsTextureUpload(list, &card.texture);
  AppendRefPacket(list, &block, kStrips * kStripQuadwords + 1);
}

// --- cards

void DrawEndingCard(EndingCard* card) {
  // For its last 16 counts the whole card uses its own falling alpha; before that it fades by
  // height as it rises into the band.
  PlaceStrips(*card, card->counter > card->duration - 17 ? card->alpha : -1);
}

void UpdateEndingCard(EndingCard* card, int time) {
  if (card->counter >= card->duration) {
    card->update = nullptr;
    card->draw = nullptr;
    return;
  }
  // A movie clock that went back (a rewound movie) holds the cards where they are.
  const int step = g_Ending->lastCardTime < 0 ? 1 : std::max(time - g_Ending->lastCardTime, 0);
  // The step is the time since the last frame in which a timed card ran, so skipped movie frames
  // do not slow a card. The very first step is 1.
  card->counter += step;
  if (card->y > card->endY) {
    // 200 * 0.005 is one line per count: 438 at the start, 338 at count 100, and the resting place
    // 238 at count 200.
    const float y = kCardStartY - 200.0f * static_cast<float>(card->counter % 256) * 0.005f;
    card->y = std::max(y, card->endY);
  } else if (card->counter >= 200) {
    // For a duration of 225, count 209 gives k = 0 and alpha 128, count 217 gives 8 and 64, and
    // count 225 gives 16 and 0. Earlier counts make k negative, and the clamp keeps the alpha at
    // 128.
    const int k = (card->counter - card->duration + kFadeBand) % 256;
    card->alpha = static_cast<std::uint8_t>(std::clamp(kFullAlpha - 8 * k, 0, kFullAlpha));
  }
}

void UpdateEndingFinalPicture(EndingCard* card, int) {
  const int n = card->counter++;
  if (n >= card->end) {
    // Updates run before draws, so clearing both pointers here also keeps the picture out of this
    // very frame.
    card->update = nullptr;
    card->draw = nullptr;
    card->alpha = 0;
    return;
  }
  // A count before the fade-in matches no branch and keeps alpha 0: the second final picture is
  // already started but unseen for its first 100 counts.
  int a = 0;
  if (n >= card->fadeOutStart)
    a = LerpInt(kFullAlpha, 0, n - card->fadeOutStart, card->end - card->fadeOutStart);
  else if (n >= card->fadeInEnd)
    a = kFullAlpha;
  else if (n >= card->fadeInStart)
    a = LerpInt(0, kFullAlpha, n - card->fadeInStart, card->fadeInEnd - card->fadeInStart);
  card->alpha = static_cast<std::uint8_t>(a);
}

void DrawEndingFinalPicture(EndingCard* card) { PlaceStrips(*card, card->alpha); }

// --- characters

void UpdateEndingCharacter(EndingCharacter* c) {
  const int n = c->counter++;
  if (n >= c->end) {
    c->update = nullptr;
    c->draw = nullptr;
    c->alpha = 0;
    return;
  }
  int a = 0;
  if (n >= c->fadeOutStart)
    a = LerpInt(kFullAlpha, 0, n - c->fadeOutStart, c->end - c->fadeOutStart);
  else if (n >= c->fadeInEnd)
    a = kFullAlpha;
  else if (n >= c->moveStart)
    a = LerpInt(0, kFullAlpha, n - c->moveStart, c->fadeInEnd - c->moveStart);
  c->alpha = static_cast<std::uint8_t>(a);
  if (n >= c->moveStart) {
    // The movement spans the whole time from moveStart to end, through both fades. For the second
    // plan, count 105 gives t = 45 / 90 = 0.5, which puts the picture at x -48, y 160. The max
    // keeps an empty span from dividing by zero.
    const float t = static_cast<float>(n - c->moveStart) /
                    static_cast<float>(std::max(c->end - c->moveStart, 1));
    c->x = c->startX + (c->endX - c->startX) * t;
    c->y = c->startY + (c->endY - c->startY) * t;
  }
}

void DrawEndingCharacter(EndingCharacter* c) {
  EndingQuadBlock& block = c->packets[Parity()];
  SetQuadRect(block.quad + 80, static_cast<int>(c->x), static_cast<int>(c->y), kCardDepth,
              c->width, c->height, 0, 0, c->width, c->height, c->width, c->height, true);
  // A character fades as a whole, so one quad with the same alpha at all four corners is enough.
  for (int corner = 0; corner < 4; ++corner) SetQuadAlpha(block.quad, corner, c->alpha);
  PacketList* list = CurrentPacketList();
  AppendGsTextureUpload(list, &c->texture);
  AppendRefPacket(list, &block, kStripQuadwords + 1);
}

// --- the schedule

void StartEndingCard(int phase, int d) {
  // Phase 0 starts timed card `d`; phase 1 ignores `d` and starts all the final pictures together,
  // each then waiting for its own fade-in count.
  EndingOverlayWork& w = *g_Ending;
  if (phase == 0) {
    EndingCard& card = w.cards[d];
    if (card.visible) {
      card.update = UpdateEndingCard;
      card.draw = DrawEndingCard;
    }
    // The characters appear along with the campaign's last timed card. This is done even if that
    // card itself is not visible.
    if (d == GetEndingCardCount(w.campaign) - 1)
      for (EndingCharacter& c : w.characters)
        if (c.officer != kEndingNoOfficer) {
          c.update = UpdateEndingCharacter;
          c.draw = DrawEndingCharacter;
        }
    return;
  }
  for (int k = kEndingTimedCards; k < kEndingCards; ++k) {
    w.cards[k].update = UpdateEndingFinalPicture;
    w.cards[k].draw = DrawEndingFinalPicture;
  }
}

void RunEndingSchedule(int time) {
  EndingOverlayWork& w = *g_Ending;
  const int start = GetEndingCardTime(w.campaign, w.next);
  if (start < 0 || time < start) return;
  // At most one entry is taken per call, so after a jump in time the overdue cards start one per
  // frame. In campaign 0, entries 0 to 12 start cards, 13 starts the final pictures at time 3240,
  // and 14 clears the schedule at 3690.
  const int n = w.next++;
  const int count = GetEndingCardCount(w.campaign);
  if (n == count) w.phase = 1;
  if (w.phase == 0)
    StartEndingCard(0, n);
  else if (n == count)
    StartEndingCard(1, 0);
  else
    w.schedule = nullptr;
}

// --- building

void BuildEndingCards(EndingOverlayWork& w) {
  // Slot 0 is a real pack slot, so -1 has to be written before the early return below:
  // ExitEndingOverlay takes any slot from 0 up as loaded.
  for (EndingCard& card : w.cards) {
    card.picture = kEndingNoPicture;
    card.slot = -1;
  }
  for (EndingCharacter& c : w.characters) {
    c.officer = kEndingNoOfficer;
    c.slot = -1;
  }
  // A record of no campaign (kingdom above 7) shows nothing.
  if (w.campaign < 0 || w.campaign > 7) return;
  for (int e = 0; e < kEndingTimedCards / 2; ++e)
    for (int i = 0; i < 2; ++i) w.cards[2 * e + i].picture = GetEndingCardPicture(w.campaign, e, i);
  std::int32_t officers[3];
  ChooseEndingCharacters(w.campaign, officers);
  for (int i = 0; i < 3; ++i) w.characters[i].officer = officers[i];
  w.cards[26].picture = kFirstFinalPicture;
  w.cards[27].picture = GetEndingGradePicture();
  w.cards[28].picture = kFirstCampaignPicture + w.campaign;
  // Set last, once every picture number is known; loading and packet building both go by this
  // flag.
  for (EndingCard& card : w.cards) card.visible = card.picture != kEndingNoPicture;
}

// Loads member `member` of a picture file into the next pack slot and makes it the texture.
void LoadPicture(EndingOverlayWork& w, std::uint32_t low, std::uint32_t high, int member,
                 int* next, std::int32_t* slot, GsTexture* texture) {
  // With all 32 slots taken the picture keeps slot -1 and its texture is left untouched.
  if (*next >= 32) return;
  const std::uint32_t file = CurrentAppView().assetQuality ? high : low;
  std::uint32_t size = 0;
  void* data = LoadPackMemberFromFile(file, static_cast<std::uint32_t>(member), &size);
  *slot = (*next)++;
  // w.packs owns the loaded data until FreeEndingOverlay, which runs after the textures have been
  // released.
  w.packs[*slot] = data;
  LoadGsTextureFromFileData(data, data ? size : 0, texture, kEndingTextureBlock);
}

void LoadEndingPictures(EndingOverlayWork& w) {
  std::fill(std::begin(w.packs), std::end(w.packs), nullptr);
  int next = 0;
  for (int k = 0; k < kEndingTimedCards; ++k)
    if (w.cards[k].visible)
      LoadPicture(w, kCardFileLow, kCardFileHigh, w.cards[k].picture, &next, &w.cards[k].slot,
                  &w.cards[k].texture);
  for (EndingCharacter& c : w.characters)
    if (c.officer != kEndingNoOfficer)
      LoadPicture(w, kCharacterFileLow, kCharacterFileHigh, c.officer, &next, &c.slot,
                  &c.texture);
  for (int k = kEndingTimedCards; k < kEndingCards; ++k)
    if (w.cards[k].visible)
      LoadPicture(w, kCardFileLow, kCardFileHigh, w.cards[k].picture, &next, &w.cards[k].slot,
                &w.cards[k].texture);
}

void BuildEndingPackets(EndingOverlayWork& w) {
  for (int k = 0; k < kEndingTimedCards; ++k) {
    EndingCard& card = w.cards[k];
    if (!card.visible) continue;
    card.startX = card.endX = card.x = 360;
    card.startY = card.y = kCardStartY;
    card.endY = kCardEndY;
    card.width = 256;
    card.stripHeight = kStripHeight;
    card.depth = kCardDepth;
    card.counter = 0;
    card.alpha = kFullAlpha;
    // A card lasts until the next entry's time. Card 0 of campaign 0 runs from 240 to 465, 225 in
    // all; the last timed card runs 300 in every campaign, the same as the end of the first
    // character plan.
    const int from = GetEndingCardTime(w.campaign, k), to = GetEndingCardTime(w.campaign, k + 1);
    card.duration = from >= 0 && to >= 0 ? to - from : 0;
    BuildStrips(card);
  }
  for (int i = 0; i < 3; ++i) {
    EndingCard& card = w.cards[kEndingTimedCards + i];
    const FinalPlan& plan = kFinalPlans[i];
    if (!card.visible) continue;
    card.x = card.startX = card.endX = plan.x;
    // Start and end are the same, so the final pictures stand still and only fade.
    card.y = card.startY = card.endY = plan.y;
    card.width = 368;
    card.stripHeight = kStripHeight;
    card.depth = kCardDepth;
    card.alpha = 0;
    card.fadeInStart = plan.fadeInStart;
    card.fadeInEnd = plan.fadeInEnd;
    card.fadeOutStart = plan.fadeOutStart;
    card.end = plan.end;
    BuildStrips(card);
  }
  for (int i = 0; i < 3; ++i) {
    EndingCharacter& c = w.characters[i];
    if (c.officer == kEndingNoOfficer) continue;
    const CharacterPlan& plan = kCharacterPlans[i];
    c.x = c.startX = plan.startX;
    c.y = c.startY = plan.startY;
    c.endX = plan.endX;
    c.endY = plan.endY;
    c.moveStart = plan.moveStart;
    c.fadeInEnd = plan.fadeInEnd;
    c.fadeOutStart = plan.fadeOutStart;
    c.end = plan.end;
    c.width = c.height = 256;
    const std::uint64_t word = GetGsTextureTex0(&c.texture, 0);
    for (EndingQuadBlock& block : c.packets) {
      BuildVifDirectHeader(block.header, kStripQuadwords, true);
      BuildTexturedQuadPacket(block.quad, GetTextureWordLow(word), GetTextureWordHigh(word), 0, 0,
                              kCardDepth, 256, 256, 0, 0, 256, 256, kBlendAlpha, 1, 256, 256, true);
    }
  }
}

// Picks `places` members of a group by a shuffled run of letters (at most its first 26).
void PickByLetters(const std::vector<int>& group, int places, std::vector<int>* chosen) {
  char letters[27] = "abcdefghijklmnopqrstuvwxyz";
  // Each letter stands for an index, 'a' for 0. With the group {5, 9, 12}, shuffled letters "cab"
  // and two places, officers 12 and 5 are taken. An empty group adds nobody.
  const int n = std::min<int>(static_cast<int>(group.size()), 26);
  ShuffleLetters(letters, n);
  for (int i = 0; i < std::min(places, n); ++i)
    chosen->push_back(group[static_cast<std::size_t>(letters[i] - 'a')]);
}

}  // namespace

int EndingBandAlpha(int y) {
  if (y < kCardEndY || y > kCardStartY) return 0;
  if (y > kCardStartY - kFadeBand) return (kCardStartY - y) * kFullAlpha / kFadeBand;
  return kFullAlpha;
}

EndingOverlayWork* GetEndingOverlay() { return g_Ending; }

int GetEndingCardCount(int campaign) { return campaign >= 0 && campaign <= 2 ? 13 : 9; }

int GetEndingCardTime(int campaign, int k) {
  const bool longRun = campaign >= 0 && campaign <= 2;
  const int* times = longRun ? kLongTimes : kShortTimes;
  const int n = longRun ? static_cast<int>(std::size(kLongTimes))
                        : static_cast<int>(std::size(kShortTimes));
  // Table values are multiplied by 15 to give movie time, so 16 becomes 240. Callers must test for
  // -1, the answer for an index outside the table.
  return k >= 0 && k < n ? times[k] * 15 : -1;
}

int GetEndingCardPicture(int campaign, int entry, int odd) {
  if (campaign < 0 || campaign > 7 || entry < 0 || entry > 6) return kEndingNoPicture;
  const CardEntry& e = kCardEntries[campaign][entry];
  return odd ? e.pictures[Holds(e.odd) ? 3 : 2] : e.pictures[Holds(e.even) ? 1 : 0];
}

int GetEndingGradePicture() {
  // At least 1, so an empty record list does not divide by zero; it ends up with picture 120,
  // since an average time of 0 passes the time test.
  const int n = std::max(GetCampaignResultCount(), 1);
  long long kos = 0, points = 0, time = 0;
  for (int i = 0; i < GetCampaignResultCount(); ++i) {
    const StageResultRecord* r = GetCampaignResult(i);
    kos += r->koCount;
    points += r->points;
    time += r->clearFrames;
  }
  int picture = kFirstGradePicture;
  // The three tests add 4, 2 and 1, so each mix of results has its own picture. Averages of 250
  // KOs, 3000 points and 60000 frames give 119 + 4 + 1 = 124.
  if (kos / n >= 200) picture += 4;
  if (points / n >= 4000) picture += 2;
  if (time / n < 72000) picture += 1;
  return picture;
}

void ShuffleLetters(char* letters, int n) {
  n = std::min(n, 26);
  // Every pair of places is swapped or not on one random bit, which takes n * (n - 1) / 2 draws:
  // three for n = 3, none for n below 2.
  for (int p = 0; p + 1 < n; ++p)
    for (int q = p + 1; q < n; ++q)
      if (GameRand() & 1) std::swap(letters[p], letters[q]);
}

void ChooseEndingCharacters(int campaign, std::int32_t officers[3]) {
  for (int i = 0; i < 3; ++i) officers[i] = kEndingNoOfficer;
  if (campaign < 0 || campaign > 7) return;
  // Campaigns 3 to 7 have a fixed cast, so no random numbers are drawn for them.
  if (campaign >= 3) {
    for (int i = 0; i < 3; ++i) officers[i] = kFixedOfficers[campaign][i];
    return;
  }
  // Player 1's officers over the stage records, most played first.
  std::vector<std::pair<int, int>> counts;
  for (int i = 0; i < GetCampaignResultCount(); ++i) {
    const int officer = GetCampaignResult(i)->officer1;
    if (officer >= kFirstUnlistedOfficer) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](auto& c) { return c.first == officer; });
    if (it == counts.end())
      counts.emplace_back(officer, 1);
    else
      ++it->second;
  }
  // The grouping below relies on equal counts standing next to each other.
  std::stable_sort(counts.begin(), counts.end(),
                   [](auto& a, auto& b) { return a.second > b.second; });
  std::vector<int> chosen;
  // Takes whole groups of equally played officers while they fit, and draws lots only in the group
  // that does not. With counts 5, 3, 3, 3 the first officer is certain and two of the other three
  // are drawn.
  for (std::size_t i = 0; i < counts.size() && chosen.size() < 3;) {
    std::vector<int> group;
    std::size_t j = i;
    for (; j < counts.size() && counts[j].second == counts[i].second; ++j)
      group.push_back(counts[j].first);
    const int places = 3 - static_cast<int>(chosen.size());
    if (static_cast<int>(group.size()) <= places)
      chosen.insert(chosen.end(), group.begin(), group.end());
    else
      PickByLetters(group, places, &chosen);
    i = j;
  }
  // Places still open go to unlocked officers of the campaign's kingdom who are not chosen yet. If
  // these run out too, the rest stay kEndingNoOfficer.
  if (chosen.size() < 3) {
    std::vector<int> candidates;
    for (int n = 0; n < kFirstUnlistedOfficer; ++n)
      if (IsOfficerUnlocked(n) && IsOfficerOfKingdom(campaign, n) &&
          std::find(chosen.begin(), chosen.end(), n) == chosen.end())
        candidates.push_back(n);
    PickByLetters(candidates, 3 - static_cast<int>(chosen.size()), &chosen);
  }
  for (std::size_t i = 0; i < chosen.size() && i < 3; ++i) officers[i] = chosen[i];
}

bool InitEndingOverlay() {
  void* memory = AllocGameMemory(16, sizeof(EndingOverlayWork));
  // g_Ending stays null here, so the teardown calls that follow return at once.
  if (!memory) return false;
  g_Ending = new (memory) EndingOverlayWork{};
  EndingOverlayWork& w = *g_Ending;
  w.campaign = GetCampaignKingdom();
  BuildEndingCards(w);
  LoadEndingPictures(w);
  BuildEndingPackets(w);
  w.time = 0;
  w.phase = 0;
  w.next = 0;
  // Marks that no timed card has run yet.
  w.lastCardTime = -1;
  w.schedule = w.campaign >= 0 && w.campaign <= 7 ? RunEndingSchedule : nullptr;
  return true;
}

void DrawEndingOverlayFrame(int time) {
  if (!g_Ending) return;
  EndingOverlayWork& w = *g_Ending;
  w.time = time;
  PacketList* list = CurrentPacketList();
  ResetPacketList(list);
  // Runs before the updates, so a picture started in this frame gets its first update and can be
  // drawn at once.
  if (w.schedule) w.schedule(time);
  bool cardUpdated = false;
  for (EndingCard& card : w.cards)
    if (card.update) {
      // Checked before the call, because the update may clear its own pointer. Final pictures do
      // not count here, as they advance by calls and not by movie time.
      cardUpdated |= card.update == UpdateEndingCard;
      card.update(&card, time);
    }
  // Stored only after the loop, so all cards updated in one frame measure their step from the same
  // time.
  if (cardUpdated) w.lastCardTime = time;
  for (EndingCharacter& c : w.characters)
    if (c.update) c.update(&c);
  for (EndingCard& card : w.cards)
    if (card.draw) card.draw(&card);
  for (EndingCharacter& c : w.characters)
    if (c.draw) c.draw(&c);
  BeginEndTagPacket(list, 0);
  CloseOpenPacket(list);
  TerminatePacketList(list);
  // Drawn over the movie frame at once; the movie loop's end of frame turns the parity, and
  // finds the list emptied so that it does not draw it a second time.
  RenderPacketBuffer(static_cast<std::uint32_t>(Parity()));
  ResetPacketBuffer();
}

void ExitEndingOverlay() {
  if (!g_Ending) return;
  EndingOverlayWork& w = *g_Ending;
  // Has to run before FreeEndingOverlay, which destroys the cards and characters that hold these
  // textures.
  for (EndingCard& card : w.cards)
    if (card.slot >= 0 && card.texture.baseBlock) ReleaseGsTexture(&card.texture);
  for (EndingCharacter& c : w.characters)
    if (c.slot >= 0 && c.texture.baseBlock) ReleaseGsTexture(&c.texture);
}

void FreeEndingOverlay() {
  if (!g_Ending) return;
  EndingOverlayWork& w = *g_Ending;
  for (void*& p : w.packs) {
    FreeGameMemory(p);
    p = nullptr;
  }
  // The block was built by placement new in game memory, so its destructor is called by hand
  // before the memory is given back.
  w.~EndingOverlayWork();
  FreeGameMemory(g_Ending);
  g_Ending = nullptr;
}

void PlayEndingWithOverlay() {
  const bool overlay = InitEndingOverlay();
  // Without an overlay the movie still plays, just with no frame callback.
  PlayMovie(GetEndingMovieIndex(GetCampaignKingdom()), 1, overlay ? DrawEndingOverlayFrame : nullptr);
  ExitEndingOverlay();
  FreeEndingOverlay();
}
