// Items lying on the battlefield: food, arrows, weapons and shields, tonics, timed power-ups and
// boxes of equipment. At most 40 at once; each bobs and spins over the ground, stays with the
// body it fell from until that body goes, fades before its lifetime ends, and is taken by a
// player's officer that comes within reach. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

struct OfficerModelSlot;

inline constexpr int kFieldItemSlots = 40;
inline constexpr int kNoFieldItemKind = 55;
inline constexpr int kFirstBoxKind = 23;  // 23..54: a box of equipment item kind - 23
inline constexpr int kFieldItemHolderNone = 255;
inline constexpr std::uint16_t kFieldItemForever = 0xFFFF;
inline constexpr std::size_t kFieldItemSuspendBytes = 16 * kFieldItemSlots;

struct FieldItemKind {
  int value;
  int effect;      // what taking it does (field_items.cpp)
  int groupFirst;  // first kind of its group of four; -1 none
};

struct FieldItem {
  Mat4 transform;
  Vec4 position;
  float baseHeight;
  const FieldItemKind* row;  // null: free
  std::int32_t holder;       // kFieldItemHolderNone: on the ground
  std::uint16_t age;
  std::uint16_t lifetime;  // kFieldItemForever: never ends
  std::uint16_t kind;
  std::uint8_t colourKind;  // 2 steady, 1 red pulse
  std::uint8_t viewBits;
};

// Where the drop (bank 8 id 35, at the item) and pickup (bank 8 id 29, not positioned) sounds
// go; tests record them. Returns the previous player; null restores the sound front end.
using FieldItemSoundPlayer = void (*)(const Vec4* position, int bank, int id);
FieldItemSoundPlayer SetFieldItemSoundPlayer(FieldItemSoundPlayer player);

// Battle start: all records free.
void InitFieldItems();
const FieldItem* GetFieldItem(int slot);
FieldItem* GetMutableFieldItem(int slot);
int CountFieldItems();

// 1, or 0 with nothing made when all 40 are in use or the kind is past 54. The item lies 30
// lower than the given point, on the ground under it.
int SpawnFieldItem(int kind, const Vec4& position, int lifetime, int holder);
// A unit leader's stage drop moved by the combined battle level and kept in its group.
int AdjustDropItemForLevel(int kind, int combinedLevel);
// The item a defeated unit leader drops (55: none): its unit's placement item byte, moved by
// the combined battle level; an item byte past 54 is none.
int ChooseUnitDropItem(int character);
// The item the character's unit leader carries: the same choice, asked for any member.
int GetCarriedItemKind(int character);
// A 3600-tick item at the character, on the ground (nothing for kind 55 or while the battle
// ends, flag 0x4000).
void DropItemAtCharacter(int character, int kind);
// The duel's reward: the same, at the duel player's character.
void GrantDuelRewardItem(int character, int kind);

void UpdateFieldItems();
// Every ground item within 110 of the character (a rider: of its mount, at the mount's home
// height) is taken; the number taken.
int PickUpFieldItems(int character);
// What taking an item of `kind` does to a character.
void ApplyFieldItem(int kind, int character);

// Drawing values: alpha 0..128 and the ambient colour (r, g, b).
int GetFieldItemAlpha(const FieldItem& item);
Vec4 GetFieldItemAmbient(const FieldItem& item);

// The suspend block's 40 entries of 16 bytes; the restore treats them as outside data.
void SaveFieldItemState(std::uint8_t* out);
void RestoreFieldItems(const std::uint8_t* in);

// --- drawing (field_item_drawing.cpp)
// The 23 item models (media files 122..144 over the item texture, media file 121) and 40 draw
// nodes cloned from the first; a missing model is not drawn.
void LoadFieldItemModels();
void FreeFieldItemModels();
// Between a load and a free; how many loads the process made (tests of the display changes).
bool FieldItemModelsLoaded();
int CountFieldItemModelLoads();
// Record n of the models (0..22): render/model_roster.h, GetFieldItemModel.
// The 40 draw nodes from model record 0 (tests fill the records themselves); false when some
// could not be made.
bool CreateFieldItemDrawNodes();
void FreeFieldItemDrawNodes();
// The ground items of a view: their blob shadows (unless item shadows are dynamic), then each
// item in view with its alpha and pulsing ambient colour; nothing while flags 0xE08 hold.
void DrawFieldItems(int view);
void DrawFieldItemShadows(int view);
