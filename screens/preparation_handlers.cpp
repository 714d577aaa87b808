/*
 * Runs the pre-battle pages as blocking loops: each handler reads one player's input, changes the
 * panel records, and steps the whole screen by one frame until cancel or a join ends it.
 * RunPreparationMenu is the outer loop; it opens an option, hands control to that option's page
 * through RunOption, and brings the menu back when the page returns with cancel. Animations are
 * started by writing a state and then stepping frames until the expected state is reached. The
 * panel records are shared with the drawing code, so a cursor or state written here shows up on
 * screen.
 */
#include "screens/preparation_handlers.h"

#include <cstdint>

#include "audio/sound_front_end.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "core/input_devices.h"
#include "save/save_record_accessors.h"
#include "screens/condition_panel.h"
#include "screens/equip_panel.h"
#include "screens/guard_panel.h"
#include "screens/map_view.h"
#include "screens/officer_cards.h"
#include "screens/officer_status_panel.h"
#include "screens/pre_battle_screen.h"
#include "screens/preparation_menu.h"
#include "ui/kit/help_bar.h"

namespace {

// Tested with &, so either bit of kConfirm counts as confirm.
constexpr std::uint32_t kConfirm = 0x210, kRemove = 0x800;
constexpr int kPlayerMarkers = 2;
constexpr int kHelpDepth = 16;
constexpr int kMenuHelp = 13, kSlotsHelp = 14, kItemsHelp = 15, kGuardHelp = 16, kViewHelp = 17;
constexpr int kStaggerFrames = 4;
constexpr int kNoEntry = -1;

// The condition is tested before the first step, so nothing is stepped if it already holds.
// Neither input nor a join is looked at here; both wait for the caller's loop.
template <class F>
void RunFramesUntil(F done) {
  while (!done()) StepPreBattleFrame();
}

bool Joined() { return GetPreBattleControl().joined != 0; }

struct PlayerInput {
  std::uint32_t pressed, repeat;
};

// Player 1's keys are the upper 16 bits of each word. For player 0 the upper half stays in the
// result, so the masks tested against it must stay within the lower 16 bits.
PlayerInput ReadInput(int player) {
  const int shift = 16 * (player == 1 ? 1 : 0);
  return {g_InputPressed >> shift, g_InputRepeat >> shift};
}

PreparationOption& Option(int i) { return GetPreparationMenuRecord().options[i]; }

// The chosen option gets `mark`, the others 2. With option -1 none is chosen and all get 2.
void SetMarks(int option, int mark) {
  for (int i = 0; i < kPreparationOptions; ++i) Option(i).mark = i == option ? mark : 2;
}

// An `except` of -1 leaves no option out.
bool OptionsIn(int state, int except) {
  for (int i = 0; i < kPreparationOptions; ++i)
    if (i != except && Option(i).state != state) return false;
  return true;
}

// Every fourth frame the next option but `except` takes `state`, until all are `until`.
void StaggerOptions(int state, int until, int except) {
  // The excepted option is passed over within the same turn, so it leaves no gap: with option 0
  // excepted, option 1 starts on frame 0 and option 2 on frame 4.
  int next = 0;
  for (int frame = 0;; ++frame) {
    if (frame % kStaggerFrames == 0) {
      if (next == except) ++next;
      if (next < kPreparationOptions) SetPreparationOptionState(next++, state);
    }
    // Both tests are needed: options whose turn hasn't come may hold `until` from before.
    if (next >= kPreparationOptions && OptionsIn(until, except)) return;
    StepPreBattleFrame();
  }
}

int RunOption(int option, int player) {
  switch (option) {
    case 0: return RunWeaponCardPanel(player);
    case 1: return RunEquipPanel(player);
    default: return RunGuardPanel(player);
  }
}

// ---- equipment page

constexpr int kCardX = 248, kCardY = 140;

// The card of an item that may be shown: owned items only.
void ShowItemCardOf(int item) {
  if (item >= 0 && item < 32 && IsItemOwned(item))
    OpenItemCard(item, kCardX, kCardY);
  else
    CloseItemCard();
}

// Unlike the catalogue's card, this one doesn't ask whether the item is owned; whatever lies in
// the slot is shown.
void ShowSlotItemCard() {
  const EquipPanelRecord& r = GetEquipPanelRecord();
  if (r.slotCursor < 0 || r.slotCursor >= 8) {
    CloseItemCard();
    return;
  }
  // A flight under way already belongs to its slot.
  const int item = r.flightSlot == r.slotCursor ? r.flightItem : r.slots[r.slotCursor];
  if (item >= 0 && item < 32)
    OpenItemCard(item, kCardX, kCardY);
  else
    CloseItemCard();
}

void ShowCatalogueItemCard() {
  const EquipPanelRecord& r = GetEquipPanelRecord();
  // The entry number only has a meaning within the category of the slot being filled.
  ShowItemCardOf(GetCatalogueItem(GetCatalogueCategory(r.slotCursor), r.catalogueCursor));
}

// One action a frame, with confirm before cancel before movement. Leaving the catalogue means
// setting catalogueCursor to kEquipNoEntry, which sends the next frame's input back to the slots.
void StepChoosingItems(int player, PlayerInput in) {
  EquipPanelRecord& r = GetEquipPanelRecord();
  const int e = GetCatalogueEntryCount(GetCatalogueCategory(r.slotCursor));
  auto move = [&](CatalogueMove m) {
    PlaySystemSound(0);
    r.catalogueCursor = MoveCatalogueCursor(r.catalogueCursor, e, m);
    ShowCatalogueItemCard();
  };
  if (in.pressed & kConfirm) {
    // When nothing was equipped the cursor stays on its entry, so the player can choose another
    // item straight away.
    if (TryEquipItem(r.catalogueCursor, r.slotCursor, player) != kEquipStarted) return;
    r.catalogueCursor = kEquipNoEntry;
    CloseItemCard();
    ShowHelpBar(kSlotsHelp, kHelpDepth, 1);
    // Comes after TryEquipItem, so a flight just begun is already recorded and the card shows the
    // new item instead of the old one.
    ShowSlotItemCard();
  } else if (in.pressed & INPUT_CANCEL) {
    PlaySystemSound(4);
    r.catalogueCursor = kEquipNoEntry;
    CloseItemCard();
    ShowHelpBar(kSlotsHelp, kHelpDepth, 1);
    ShowSlotItemCard();
  } else if (in.repeat & INPUT_UP) {
    move(kMoveUp);
  } else if (in.repeat & INPUT_DOWN) {
    move(kMoveDown);
  } else if (in.repeat & INPUT_LEFT) {
    move(kMoveLeft);
  } else if (in.repeat & INPUT_RIGHT) {
    move(kMoveRight);
  }
}

// Choosing slots; true when cancel left the page.
bool StepChoosingSlots(int player, PlayerInput in) {
  EquipPanelRecord& r = GetEquipPanelRecord();
  const int slot = r.slotCursor;
  if (in.pressed & kConfirm) {
    PlaySystemSound(3);
    // Giving the catalogue cursor an entry is what hands the next frame's input to
    // StepChoosingItems.
    r.catalogueCursor = FindItemInCatalogue(slot);
    ShowCatalogueItemCard();
    ShowHelpBar(kItemsHelp, kHelpDepth, 1);
    return false;
  }
  if (in.pressed & INPUT_CANCEL) {
    PlaySystemSound(4);
    // The cursor goes before the slide begins, so no slot box is drawn on the leaving page.
    r.slotCursor = kEquipNoSlot;
    CloseItemCard();
    r.state = 2;
    r.slideCounter = 0;
    HideHelpBar(0);
    RunFramesUntil([&r] { return r.state == 6; });
    return true;
  }
  if (in.pressed & kRemove) {
    // The player's record and the panel's copy change together, since the page draws from the
    // copy. An empty slot makes no sound and stays as it is.
    if (r.slots[slot] < kEquipEmpty) {
      PlaySystemSound(4);
      SetPlayerItemSlot(player, slot, kEquipEmpty);
      r.slots[slot] = kEquipEmpty;
    }
  } else if (in.repeat & INPUT_UP) {
    PlaySystemSound(0);
    // Wraps within the slots the player has: with four, up from 0 goes to 3 and down from 3 goes
    // to 0.
    r.slotCursor = slot <= 0 ? r.slotCount - 1 : slot - 1;
  } else if (in.repeat & INPUT_DOWN) {
    PlaySystemSound(0);
    r.slotCursor = slot + 1 >= r.slotCount ? 0 : slot + 1;
  } else {
    return false;
  }
  // Reached after a move or the remove key, so the card follows the new slot or closes over an
  // emptied one.
  ShowSlotItemCard();
  return false;
}

// ---- bodyguard page

bool ChangeGuardRow(int row, int player, bool right) {
  switch (row) {
    case 0: return CycleGuardTeam(player, right);
    case 1: return StepGuardCount(player, right);
    case 2: return CycleGuardType(player, right);
    default: return CycleGuardColour(player, right);
  }
}

}  // namespace

void ShowPreparationMenu(int show) {
  int next = 0;
  const int until = show ? 1 : 6;
  for (int frame = 0;; ++frame) {
    if (frame % kStaggerFrames == 0 && next < kPreparationOptions)
      SetPreparationOptionState(next++, show ? 0 : 2);
    // The check on `next` keeps the loop going until each option has had its turn, even if their
    // old states already match.
    if (next >= kPreparationOptions && OptionsIn(until, -1)) return;
    StepPreBattleFrame();
  }
}

// Closing undoes opening in reverse order. On opening, the others are gone before the option
// rises; on closing, it is back in its row before the status panel and the others return. Each
// step waits for the one before.
void OpenPreparationOption(int option, int player, int open) {
  if (open) {
    SetMarks(option, 1);
    CloseStatusPanel();
    StaggerOptions(2, 6, option);
    SetPreparationOptionState(option, 3);
    RunFramesUntil([option] { return Option(option).state == 4; });
    return;
  }
  SetPreparationOptionState(option, 5);
  RunFramesUntil([option] { return Option(option).state == 1; });
  OpenStatusPanel(player, 1);
  StaggerOptions(0, 1, option);
  SetMarks(option, 0);
}

int RunPreparationMenu(int player) {
  SetMapMarkerBlink(kPlayerMarkers, player, kMapMarkerPulse);
  ShowHelpBar(kMenuHelp, kHelpDepth, 0);
  SetMarks(-1, 2);
  OpenStatusPanel(player, 1);
  ShowPreparationMenu(1);
  int option = 0;
  SetMarks(option, 0);
  // No key is read until the map view has come to rest.
  RunFramesUntil([] { return !IsMapViewAnimating(); });
  for (;;) {
    // A join returns at once and leaves the menu, cards and help bar as they are.
    if (Joined()) return 4;
    const PlayerInput in = ReadInput(player);
    if (in.pressed & kConfirm) {
      PlaySystemSound(3);
      SetMapMarkerBlink(kPlayerMarkers, player, kMapMarkerNormal);
      StartMapFade(-0.015625f, 0.5f);
      StartMarkerFade(-4, 0);
      HideHelpBar(0);
      OpenPreparationOption(option, player, 1);
      const int result = RunOption(option, player);
      // Any result but cancel, such as a join inside the page, is passed on with the option still
      // open.
      if (result != kPreBattleBackToMenu) return result;
      StartMapFade(0.03125f, 1.0f);
      StartMarkerFade(8, 128);
      OpenPreparationOption(option, player, 0);
      SetMapMarkerBlink(kPlayerMarkers, player, kMapMarkerPulse);
      ShowHelpBar(kMenuHelp, kHelpDepth, 0);
    } else if (in.pressed & INPUT_CANCEL) {
      PlaySystemSound(4);
      HideHelpBar(0);
      SetMapMarkerBlink(kPlayerMarkers, player, kMapMarkerNormal);
      ReturnMapViewHome(16);
      SetMarks(-1, 2);
      CloseStatusPanel();
      ShowPreparationMenu(0);
      return kPreBattleBackToMenu;
    } else if (in.repeat & INPUT_UP) {
      PlaySystemSound(0);
      option = MovePreparationCursor(option, -1);
    } else if (in.repeat & INPUT_DOWN) {
      PlaySystemSound(0);
      option = MovePreparationCursor(option, 1);
    }
    // Set again before the frame is stepped, so a move shows on the same frame that read the key.
    SetMarks(option, 0);
    StepPreBattleFrame();
  }
}

int RunEquipPanel(int player) {
  EquipPanelRecord& r = GetEquipPanelRecord();
  // The slots are loaded before the slide starts, so the page comes in with this player's items.
  LoadEquipSlots(player);
  ShowHelpBar(kSlotsHelp, kHelpDepth, 0);
  r.state = 0;
  r.slideCounter = 0;
  RunFramesUntil([&r] { return r.state == 1; });
  // The cursor appears only once the page has arrived.
  r.slotCursor = 0;
  ShowSlotItemCard();
  for (;;) {
    if (Joined()) return 4;
    const PlayerInput in = ReadInput(player);
    if (r.catalogueCursor == kEquipNoEntry) {
      // The slide out has already run to its end inside StepChoosingSlots.
      if (StepChoosingSlots(player, in)) return kPreBattleBackToMenu;
    } else {
      StepChoosingItems(player, in);
    }
    StepPreBattleFrame();
  }
}

int RunGuardPanel(int player) {
  GuardPanelRecord& r = GetGuardPanelRecord();
  ShowHelpBar(kGuardHelp, kHelpDepth, 0);
  RefreshGuardPanel(player);
  RunFramesUntil([&r] { return r.state == 1; });
  r.rowCursor = 0;
  for (;;) {
    if (Joined()) return 4;
    const PlayerInput in = ReadInput(player);
    if (in.pressed & INPUT_CANCEL) {
      PlaySystemSound(4);
      // A page that is already hidden isn't started again, and the wait below then ends at once.
      if (r.state != 6) {
        r.state = 2;
        r.slideCounter = 0;
        r.rowCursor = 4;
      }
      HideHelpBar(0);
      RunFramesUntil([&r] { return r.state == 6; });
      return kPreBattleBackToMenu;
    }
    if (in.repeat & INPUT_UP) {
      PlaySystemSound(0);
      r.rowCursor = r.rowCursor <= 0 ? 3 : r.rowCursor - 1;
    } else if (in.repeat & INPUT_DOWN) {
      PlaySystemSound(0);
      r.rowCursor = r.rowCursor >= 3 ? 0 : r.rowCursor + 1;
    } else if (in.repeat & (INPUT_LEFT | INPUT_RIGHT)) {
      // With left and right together, right wins.
      ChangeGuardRow(r.rowCursor, player, (in.repeat & INPUT_RIGHT) != 0);
    }
    StepPreBattleFrame();
  }
}

void ShowEquipmentDetail(int n, int player) {
  SetStatusPanelSelection(n);
  if (n == 0) {
    CloseItemCard();
    OpenWeaponCard(player, 264, 120);
    return;
  }
  // At most one card is meant to be up, so the weapon card closes before an item card opens. Entry
  // -1 closes both.
  CloseWeaponCard();
  const int item = n >= 1 && n <= 8 ? GetPlayerItemSlot(player, n - 1) : kEquipEmpty;
  if (item >= 0 && item < kEquipEmpty)
    OpenItemCard(item, 264, 132);
  else
    CloseItemCard();
}

int RunEquipmentView(int player) {
  SetMapMarkerBlink(kPlayerMarkers, player, kMapMarkerPulse);
  const int entries = GetEquipmentEntryCount(player);
  ShowHelpBar(kViewHelp, kHelpDepth, 0);
  OpenStatusPanel(player, 1);
  SetStatusPanelSelection(kNoEntry);
  RunFramesUntil([] { return GetStatusPanelState() == 1; });
  int n = kNoEntry;
  for (;;) {
    if (Joined()) return 4;
    const PlayerInput in = ReadInput(player);
    if (in.pressed & INPUT_CANCEL) break;
    if (in.repeat & (INPUT_UP | INPUT_DOWN)) {
      const int to = MoveEquipmentEntry(n, entries, (in.repeat & INPUT_UP) ? -1 : 1);
      // The sound plays and the cards change only if the entry really moved.
      if (to != n) {
        n = to;
        PlaySystemSound(0);
        ShowEquipmentDetail(n, player);
      }
    }
    StepPreBattleFrame();
  }
  PlaySystemSound(4);
  SetMapMarkerBlink(kPlayerMarkers, player, kMapMarkerNormal);
  CloseWeaponCard();
  CloseItemCard();
  CloseStatusPanel();
  HideHelpBar(0);
  ReturnMapViewHome(16);
  RunFramesUntil([] { return GetStatusPanelState() == 6; });
  return kPreBattleBackToMenu;
}
