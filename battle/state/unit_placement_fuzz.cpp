// libFuzzer target: a unit-type file and a scenario's unit section, loaded and taken through the
// battle start's placement edits, then every slot query on both sides. Byte 0 holds the
// battle's settings (with byte 1..3); with its top bit set the rest is split at a 16-bit length
// into a raw UNITDATA.BIN image and a raw section, else the rest patches a valid sample of each
// (pairs of a 16-bit position and a byte; the first 16-bit word counts the image's pairs). The
// section lives in its own heap block of its exact size, so AddressSanitizer sees any access
// past it; its header must stay as it was and the main heap must be given back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "battle/flow/events/scenario_file.h"
#include "battle/state/battle_session.h"
#include "battle/state/name_tables.h"
#include "battle/state/player_guards.h"
#include "battle/state/player_records.h"
#include "battle/state/resume_marker.h"
#include "battle/state/unit_placement.h"
#include "battle/state/unit_types.h"
#include "battle/units/abstract_combat.h"
#include "battle/units/units_battle_state.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "core/random_numbers.h"
#include "core/stand_in_calls.h"
#include "platform/testing/temp_folder.h"
#include "save/save_record.h"
#include "save/save_record_accessors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Aborting makes the fuzzer record the input as a crash. The message goes to stderr because
// Fixture has already sent stdout to /dev/null.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "unit_placement_fuzz: %s\n", what);
  std::abort();
}

// Builds the image as a 32-bit row count followed by that many 24-byte rows, so 120 rows give 4 +
// 24 * 120 = 2884 bytes. The count must match the rows that follow. Bytes not set here stay zero.
Bytes SampleImage() {
  constexpr std::uint32_t n = 120;
  Bytes image(4 + 24 * n, 0);
  std::memcpy(image.data(), &n, 4);
  for (std::uint32_t r = 0; r < n; ++r) {
    std::uint8_t* row = image.data() + 4 + 24 * r;
    row[0] = static_cast<std::uint8_t>(r);
    // The cast keeps the low eight bits, so the values wrap: row 36 gets 252 and row 37 gets 259 -
    // 256 = 3.
    row[8] = static_cast<std::uint8_t>(r * 7);
    row[9] = static_cast<std::uint8_t>(r * 3);
    row[17] = static_cast<std::uint8_t>(r % 20);
  }
  return image;
}

// Side 0: twelve slots (five and the seven reserved), side 1: ten; placeholders for kingdoms 0
// and 1 and for player 1, one officer of the stage.
Bytes SampleSection() {
  // The header is 20 bytes: a first word left at zero, then four 32-bit offsets, the slot and
  // leader lists of side 0 at 4 and 8 and those of side 1 at 12 and 16.
  Bytes out(20, 0);
  // Appends one list, a 32-bit count and then its entries, and stores the list's start in the
  // header. The start has to be taken before anything is appended. With these counts the lists
  // begin at 20, 216, 364 and 528, and the section ends at 652 bytes.
  auto list = [&](std::size_t header, int count, int size, auto fill) {
    const auto at = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + header, &at, 4);
    const auto n = static_cast<std::uint32_t>(count);
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&n),
               reinterpret_cast<const std::uint8_t*>(&n) + 4);
    for (int i = 0; i < count; ++i) {
      Bytes entry(size, 0);
      fill(i, entry.data());
      out.insert(out.end(), entry.begin(), entry.end());
    }
  };
  for (int side = 0; side < 2; ++side) {
    const int count = side == 0 ? 12 : 10;
    list(4 + 8 * side, count, 16, [&](int i, std::uint8_t* e) {
      UnitPlacement u{};
      // Slot i uses leader entry i, so both lists of a side need the same count for every slot to
      // read as used.
      u.leaderSlot = static_cast<std::uint8_t>(i);
      u.heading = static_cast<std::uint8_t>(i % 8);
      u.x = static_cast<std::int16_t>(i * 10);
      // Slots 0, 3, 6 and 9 name themselves as parent and the others name slot 0, which gives the
      // parent walks several roots as well as children.
      u.parent = static_cast<std::uint8_t>(i % 3 == 0 ? i : 0);
      u.appearance = static_cast<std::uint8_t>(i == 3 ? 1 : i == 4 ? 4 : 0);
      u.role = static_cast<std::uint8_t>(i == 2 ? 3 : 0);
      u.target = static_cast<std::uint8_t>(i == 2 ? 6 : 0);
      std::memcpy(e, &u, 16);
    });
    list(8 + 8 * side, count, 12, [&](int i, std::uint8_t* e) {
      // Side 1 has ten entries, so its last two zeros are padding that is never read. The rows
      // named here all lie below the sample image's 120.
      static const int kRows[2][12] = {{112, 112, 113, 3, 115, 60, 61, 62, 63, 64, 65, 66},
                                       {70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 0, 0}};
      PlacementLeader l{};
      l.baseLife = 100;
      l.leaderType = static_cast<std::uint16_t>(kRows[side][i]);
      l.soldierType = 80;
      l.memberCount = 5;
      l.leaderClass = static_cast<std::uint8_t>(i == 0 ? 1 : 2 + i % 5);
      l.bonusRow = static_cast<std::uint8_t>(i % 8);
      l.morale = 40;
      std::memcpy(e, &l, 12);
    });
  }
  return out;
}

// Each patch takes three bytes: a little-endian position, reduced modulo the buffer's size, and
// the new value. In the 652-byte section, position 768 lands on byte 116. A later patch to the
// same byte wins, and offsets and counts can be hit as well as entries.
void Patch(Bytes& bytes, const std::uint8_t* pairs, std::size_t count) {
  // An empty buffer would make the modulo below divide by zero.
  if (bytes.empty()) return;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (pairs[3 * i] | pairs[3 * i + 1] << 8) % bytes.size();
    bytes[at] = pairs[3 * i + 2];
  }
}

// Process-wide set-up, built once and kept for all inputs: the heaps, a temporary media folder and
// the save data. The unit-type file itself is written anew for each input.
struct Fixture {
  platform::testing::TempFolder folder;
  std::string file;
  Fixture() {
    CreateGameHeaps();
    const std::string dir = folder.path() + "/media/data/scenario";
    std::filesystem::create_directories(dir);
    file = dir + "/unitdata.bin";
    // The table is indexed by file number, so the entries before the unit-type file are filled
    // with a dummy name to put it at kUnitDataFileIndex.
    std::vector<std::string> names(kUnitDataFileIndex + 1, "none.bin");
    names[kUnitDataFileIndex] = "data/scenario/UNITDATA.BIN";
    SetMediaRoot(folder.path());
    SetMediaFileTable(names);
    SetMediaLogFile(std::fopen("/dev/null", "w"));
    // The loaders' and the insertion's lines would flood the run.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    ResetSaveData();
    // Locks officers 0, 4, 8 and so on up to 40 and unlocks the rest, so the officer draws meet
    // both cases.
    for (int o = 0; o < 42; ++o) SetOfficerUnlocked(o, o % 4 != 0);
  }
};

void QueryEverything() {
  // Sides -1 and 2 and the slots just before and after each list are asked for on purpose, since
  // the queries must answer for them too. An empty side still gets slots -1, 0 and 1.
  for (int side = -1; side <= 2; ++side) {
    const int count = GetPlacementUnitCount(side);
    for (int slot = -1; slot <= count + 1; ++slot) {
      std::uint8_t cell[2];
      // Volatile keeps the optimiser from dropping the calls. The strlen in the sum also reads
      // each name up to its terminator, so a name without one would show up.
      volatile std::uintptr_t sink = 0;
      sink = sink + GetPlacementHeadingIndex(side, slot) + GetPlacementParentUnit(side, slot) +
             GetPlacementRole(side, slot) + GetPlacementTargetUnit(side, slot) +
             GetPlacementAttackSet(side, slot) + GetPlacementAppearance(side, slot) +
             GetPlacementBaseLife(side, slot) + GetPlacementLeaderUnitType(side, slot) +
             GetPlacementSoldierUnitType(side, slot) + GetPlacementMemberCount(side, slot) +
             GetPlacementLeaderClass(side, slot) + GetPlacementKind(side, slot) +
             GetPlacementBonusRow(side, slot) + GetPlacementMorale(side, slot) +
             IsPlacementUsed(side, slot) + GetPlacementLeaderNameId(side, slot) +
             GetPlacementLeaderStanding(side, slot) + GetPlacementLeaderWeapon(side, slot) +
             GetPlacementLeaderVoiceSet(side, slot) + GetPlacementAttack(side, slot) +
             GetPlacementDefence(side, slot) + GetPlacementLeaderLevel(side, slot) +
             GetPlacementSoldierLevel(side, slot) + IsPlacementOfficerClass(side, slot) +
             IsPlacementUniqueOfficer(side, slot) + IsPlacementDelayed(side, slot) +
             IsPlacementEngineType(side, slot) + FindPlacementRoot(side, slot) +
             GetPlacementOfficerAncestor(side, slot) + IsPlacementDescendant(side, slot, 0) +
             GetListedOfficerSlot(side, slot) +
             static_cast<int>(GetPlacementStartX(side, slot) + GetPlacementStartZ(side, slot)) +
             std::strlen(GetPlacementLeaderName(side, slot));
      GetPlacementGoalCell(side, slot, cell);
      GetPlacementBaseCell(side, slot, cell);
      Require(!IsPlacementUsed(side, slot) || (slot >= 0 && slot < count), "a used slot outside");
      // These two writes also run on unused and out-of-range slots, which must take none. They
      // change the lists during the sweep, so queries on later slots see the edited entries; the
      // position is stored as 12 and -56.
      SetPlacementLeaderClassIfOfficer(side, slot, 3);
      SetPlacementPosition(side, slot, 1234, -5678);
    }
    volatile int sink = CountRootUnits(side) + FindPlacementByLeaderType(side, 3) +
                        FindPlacementByLeaderNameId(side, 3) + FindFirstActiveUnit(side) +
                        FindFirstActiveOfficerUnit(side) + CountListedOfficers(side) +
                        GetSideKingdomGroup(side);
    (void)sink;
  }
  volatile int sink =
      GetVolunteerUnitIndex() + GetRivalUnitIndex() + GetPlayerGuardSlot(0) + GetPlayerGuardSlot(1);
  (void)sink;
}

}  // namespace

// Runs one input from a fresh state: build the two files, load the unit types, apply the settings,
// make the placement edits, query everything, then release it all. The statics come first because
// the heap measurement needs the heaps that Fixture creates.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  static const Bytes sampleImage = SampleImage();
  static const Bytes sampleSection = SampleSection();
  if (size < 4) return 0;
  const std::uint64_t heapFree = CountPoolFreeBytes(&GetMainHeap()->pool);

  Bytes image, section;
  const std::uint8_t* rest = data + 4;
  const std::size_t restSize = size - 4;
  // Counts bytes in raw mode and patches in sample mode. An input of four or five bytes has no
  // such word, so it reads as 0 and the samples are used unpatched, or both files are empty in raw
  // mode.
  const std::size_t split = restSize >= 2 ? (rest[0] | rest[1] << 8) : 0;
  const std::uint8_t* body = rest + std::min<std::size_t>(restSize, 2);
  const std::size_t bodySize = restSize - std::min<std::size_t>(restSize, 2);
  if (data[0] & 0x80) {
    // A length beyond the data is cut to it, leaving the section empty. With a 100-byte body and a
    // length of 30, the image gets 30 bytes and the section 70.
    const std::size_t imageBytes = std::min(split, bodySize);
    image.assign(body, body + imageBytes);
    section.assign(body + imageBytes, body + bodySize);
  } else {
    image = sampleImage;
    section = sampleSection;
    // One or two left-over bytes are ignored: a 20-byte body holds six patches, and with a split
    // of 2 the image takes two and the section four.
    const std::size_t pairs = bodySize / 3;
    const std::size_t imagePairs = std::min(split, pairs);
    Patch(image, body, imagePairs);
    Patch(section, body + 3 * imagePairs, pairs - imagePairs);
  }
  // Opening with "wb" truncates the file, so nothing of the previous input's image remains, even
  // when this image is empty.
  if (std::FILE* f = std::fopen(fixture.file.c_str(), "wb")) {
    if (!image.empty()) std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  // Repeated for each input because the file just written may have a different length; it has to
  // precede the table load.
  InitMediaFileSizes();
  LoadUnitTypeTable();

  // The battle's settings.
  ClearStandIns();
  // Clears what the previous input left behind, so that a crash can be reproduced from its input
  // alone.
  ResetUnitsBattleState();
  ResetBattleSession();
  // Gives modes 4 to 7. As an example for the whole byte, 0x65 means mode 5, resume pending, both
  // players active and split screen, with the samples patched.
  const int mode = 4 + (data[0] & 3);
  SetBattleModeKind(mode);
  SetCurrentStageId(data[1] % 97);
  SetBattleResumePending((data[0] >> 2) & 1);
  // The low and high three bits give 0 to 7 each, so values beyond the three kingdoms occur: 0xA3
  // sets 3 and 5.
  SetSideKingdom(0, data[2] & 7);
  SetSideKingdom(1, data[2] >> 5);
  SetBattleDifficulty(data[3] & 3);
  SetStageLevel((data[3] >> 2) & 7);
  g_BattleFlags = data[0] & 0x40 ? BATTLE_SPLIT_SCREEN : 0;
  // The eight values are seven apart and can hit kNoSubstitute, as with byte 3 at 248 and k at 1.
  for (int k = 0; k < 8; ++k) SetSavedSubstitute(k, data[3] + 7 * k);
  SetSavedVolunteerId(data[1] % 50);
  SetSavedRivalId(data[2] % 50);
  // Seeded from the input so the random officer draws repeat exactly when the input is replayed.
  GameSrand(data[3]);
  g_ActivePlayerMask = data[0] & 0x20 ? 3 : 1;
  for (int p = 0; p < 2; ++p) {
    PlayerBattleRecord& r = GetPlayerBattleRecord(p);
    r.officerRow = static_cast<std::uint16_t>(MapOfficerIdToUnitTypeRow((data[1] + 13 * p) % 46));
    r.kingdom = static_cast<std::uint8_t>((data[2] + p) % 12);
    // Player 1 joins side 1 in mode 6 alone; in the other modes both players are on side 0.
    r.side = p == 1 && mode == 6;
    r.lifeStat = 200;
    // Player 0 gets one value for all officers, while player 1's values count upwards and wrap at
    // 16: with byte 3 at 10 they run 10 to 15, then 0, 1 and on.
    for (int o = 0; o < 46; ++o) r.affinity[o] = static_cast<std::uint8_t>((data[3] + o * p) % 16);
    PlayerGuardSetup& v = GetPlayerGuardSetup(p);
    v.stats[0] = 40;
    v.alive = 3;
  }

  // The lists are edited in place in this block, so it must outlive every placement call below.
  // The vector keeps the untouched bytes for the header comparison.
  auto* block = static_cast<std::uint8_t*>(std::malloc(section.empty() ? 1 : section.size()));
  if (!section.empty()) std::memcpy(block, section.data(), section.size());
  SetScenarioUnitSection(block, section.size());
  if (InitPlacement()) {
    // Placeholders are resolved before the players take their slots, and the reserved slots are
    // cleared after that, when it is known which were taken.
    SubstituteRandomOfficers();
    for (int p = 0; p < 2; ++p) {
      if (!((g_ActivePlayerMask >> p) & 1)) continue;
      SetPlayerUnitIndex(p, AssignPlayerSlot(p));
      SetUpPlayerUnitTypeRow(p);
      WritePlayerPlacement(p);
      // Bodyguards are placed in modes 4 and 5 alone. The guard's unit index is stored first, then
      // its type row and placement are written.
      if (mode < 6) {
        GetPlayerGuardSetup(p).unitIndex = GetPlayerGuardSlot(p);
        CopyPlayerLooksToGuardRow(p);
        WritePlayerGuardPlacement(p, GetPlayerGuardUnitTypeRow(p));
        FillPlayerGuardUnitTypeRow(p);
        RefreshPlayerGuardPlacement(p);
      }
    }
    ApplyStageSpecificSetUp();
    ClearUnusedReservedSlots();
    RetargetPlayerSlots();
    InsertVolunteerOrRival();
    FreePlacementBackups();
    PowerUpEnemyCommanders();
    // The raw byte can be any value up to 255, far past the ten slots of the sample's side 1.
    RetargetTakenSlot(1, data[1]);
    // The edits write into the lists only: the header stays unless a list shares its bytes.
    bool listInHeader = false;
    // Offsets are read from the untouched copy, since the edits may have changed the block. An
    // offset such as 12 puts a list's own bytes inside the header, where an edit may rightly
    // change them, so the comparison is waived.
    for (int k = 1; k <= 4; ++k) {
      std::uint32_t at = 0;
      std::memcpy(&at, section.data() + 4 * k, 4);
      listInHeader |= at < 20;
    }
    Require(listInHeader || std::memcmp(block, section.data(), 20) == 0,
            "the section's header changed");
  }
  // Also runs when InitPlacement refused the section, where every side must answer as empty.
  QueryEverything();
  // Ids from -1 to 398 in steps of seven include ones outside the name table; each must still give
  // a usable string.
  for (int id = -1; id < 400; id += 7) Require(GetOfficerName(id) != nullptr, "a null name");

  // The lists point into the block, so they and the section pointer are dropped before it is
  // freed.
  ResetPlacement();
  SetScenarioUnitSection(nullptr, 0);
  std::free(block);
  FreeUnitTypeTable();
  std::fflush(stdout);
  // The unit-type table must be freed before this count, which has to equal the one taken at the
  // start.
  Require(CountPoolFreeBytes(&GetMainHeap()->pool) == heapFree, "heap blocks kept");
  return 0;
}
