// The event cast: 32 slots driving event characters 0..31 of the event character table while
// an event scene is entered. Placing, removing and animating event units, their face motions,
// and the talk faces of dialogue lines (three channels of (motion, duration) byte pairs,
// durations in units of 2 ticks, 255 ends a channel).
#pragma once
#include <cstdint>

#include "core/math3d.h"

struct StagePropPart;

inline constexpr int kEventCastSlots = 32;
inline constexpr std::uint8_t kCastActive = 0x1, kCastAnimated = 0x2, kCastDrawnByMount = 0x4,
                              kCastFacesApplied = 0x8;
inline constexpr std::uint8_t kCastNoItem = 205;
inline constexpr std::uint8_t kCastNoFace = 140;
inline constexpr std::uint8_t kNoTalkingSlot = 255;

struct EventCastSlot {
  std::uint8_t flags;
  std::uint8_t speed;  // percent
  std::uint8_t item1, item2;
  std::uint8_t playerLink;  // 0 or 1, 2 none
  std::uint8_t faces[3];
};

void ResetEventCast();
EventCastSlot* GetEventCastSlot(int slot);  // null outside 0..31
void PlaceEventUnit(int slot, int unitType, float x, float z, float yawDegrees);
void RemoveEventUnit(int slot);
void SetEventUnitMotion(int slot, int modelType, int motion, float startFrame);
// The slot's unit rides: kind 16 takes the request's mount kind of the slot's player (the first
// speaker's without a link), 13 and above and 15 the unit type's mount type.
void SetEventRideMotion(int slot, int modelType, int motion, float startFrame, int mountKind);
// The mount kind SetEventRideMotion resolves for the slot.
int ResolveEventMountKind(int slot, int mountKind);
// A speaker's standing pose by the speaker's mount class (selector 0: the second speaker's,
// 3: the first speaker's, others on foot).
void SetEventUnitPose(int slot, int selector, float startFrame);
void UpdateEventCast();

// Hand items. Item 1 = byte 1 and item 2 = byte 0 of the weapon data row of an appearance id
// (swapped for the officers named in each rule).
// By appearance: the linked player's appearance, else `appearance` (costumes other than 6, 7
// and 8 of officers up to 41 read costume 6).
void SetEventItemsByAppearance(int slot, int appearance);
void SetEventItemsOfSecondSpeaker(int slot);
void SetEventItemsOfFirstSpeaker(int slot);
// By kind (0 leaves the item as is): 205, 202, 203, 202, 203, 164, 204, 206, 207, 205; kinds 7
// and 8 make the prop part of type 56 or 38 the held object (`heldObject`, null when the stage
// has none).
void SetEventItemsByKind(int slot, int kind1, int kind2, StagePropPart* heldObject);

// The matrix of hand 0 (bone 32) or 1 (bone 33) of the slot's model in the frame being built;
// null while the character has no posed model slot.
const Mat4* GetEventHandMatrix(int slot, int hand);

// Talk faces: one talking slot at a time.
void StartTalkFaces(int slot, const std::uint8_t* faceRecord);
void UpdateTalkFaces();
int GetTalkingSlot();
// The faces of the slot's next dialogue line at a label at or after `from`.
void ChooseSpeakerFaces(int from, int slot);
