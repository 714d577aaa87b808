#include "battle/flow/runner/battle_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "battle/state/battle_flags.h"
#include "battle/state/battle_session.h"
#include "battle/state/character_brains.h"
#include "battle/units/brains_membership.h"
#include "core/app_view.h"
#include "render/unit_model_pool.h"

namespace {

// A fighter whose motion clock, action and place all stay as they were for this many normal
// ticks in a row was not stepped: every motion ends or loops well within it.
constexpr int kStillTicks = 180;
// A drawing this far from its fighter for this many frames in a row no longer follows him.
constexpr float kDrawnAway = 150;
constexpr int kDrawnAwayFrames = 30;
// An event's wipe takes half a second; a battle that waits ten seconds for a fade stands still.
constexpr int kFadeWaitTicks = 600;

bool NormalTick(std::uint32_t flags) {
  return !(flags & (BATTLE_EVENT_SCENE | BATTLE_VALDO_FREEZE_MASK | BATTLE_DUEL_MASK |
                    BATTLE_END_PROCESSING | BATTLE_ENDING));
}

bool OnField(const CharacterRecord* c) { return c && c->selfIndex != kFreeCharacterSlot; }

std::string Who(int i) {
  const CharacterRecord* c = GetCharacterRecord(i);
  return "fighter " + std::to_string(i) +
         (c ? " (type " + std::to_string(c->unitTypeRow) + ", action " + std::to_string(c->action) +
                  ", life " + std::to_string(c->life) + ")"
            : "");
}

}  // namespace

void BattleChecks::Reset() { *this = BattleChecks(); }

void BattleChecks::Fail(const std::string& what) {
  if (!failure_.empty()) return;
  failure_ = "tick " + std::to_string(ticks_) + ", clock " +
             std::to_string(GetBattleElapsedFrames()) + ": " + what;
}

void BattleChecks::BeforeTick() {
  for (int i = 0; i < kFighterCount; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    Seen& s = before_[std::size_t(i)];
    s.used = OnField(c);
    if (!s.used) continue;
    s.frame = c->frame;
    s.hold = c->holdFrames;
    s.action = c->action;
    std::copy(c->root.translation, c->root.translation + 3, s.at);
  }
}

void BattleChecks::AfterTick(std::uint32_t flagsBefore) {
  ++ticks_;
  if (!failure_.empty()) return;
  // The event scene's cast table is the active one only while its scene runs: a battle tick on
  // it steps and draws nobody.
  const bool scene = (flagsBefore | g_BattleFlags) & BATTLE_EVENT_SCENE;
  if (!scene && IsEventCharacterTableActive())
    return Fail("a battle tick ran on the event scene's cast table");
  if (!IsEventCharacterTableActive()) {
    CheckBrainLists();
    CheckFightersListed();
  }
  if (NormalTick(flagsBefore) && NormalTick(g_BattleFlags)) CheckStepped();
  fadeWaited_ = (g_BattleFlags & BATTLE_EVENT_FADE_WAIT) ? fadeWaited_ + 1 : 0;
  if (fadeWaited_ > kFadeWaitTicks) Fail("the battle waited ten seconds for a fade");
  // The clock ends every battle: its limit, then the end sequence.
  if (GetBattleTimeLimit() > 0 && GetBattleElapsedFrames() > GetBattleTimeLimit() + 60 * 60)
    Fail("the battle ran a minute past its time limit");
}

// The side lists and the unit rings are whole: each walk comes back to its start with links that
// agree both ways, and every brain is on exactly one list or ring.
void BattleChecks::CheckBrainLists() {
  std::array<int, kCharacterBrainCount> seen{};
  const auto walkRing = [&](BrainNode* head) {
    int n = 0;
    for (BrainNode* m = head;; m = m->ringNext) {
      if (m->ringNext->ringPrev != m || ++n > kCharacterBrainCount) return false;
      ++seen[m->index];
      if (m->ringNext == head) return true;
    }
  };
  for (int s = 0; g_BrainListHeads[s]; ++s) {
    BrainNode* head = g_BrainListHeads[s];
    int n = 0;
    for (BrainNode* m = head->next; m != head; m = m->next) {
      if (m->next->prev != m || m->prev->next != m || ++n > kCharacterBrainCount)
        return Fail("side " + std::to_string(s) + "'s brain list is broken");
      if (!walkRing(m)) return Fail("a unit ring of side " + std::to_string(s) + " is broken");
    }
  }
  BrainNode* free = GetFreeBrainList();
  int n = 0;
  for (BrainNode* m = free->next; m != free; m = m->next) {
    if (m->next->prev != m || ++n > kCharacterBrainCount)
      return Fail("the free brain list is broken");
    ++seen[m->index];
  }
  for (int i = 0; i < kCharacterBrainCount; ++i)
    if (seen[std::size_t(i)] != 1)
      return Fail("brain " + std::to_string(i) + " is on " + std::to_string(seen[std::size_t(i)]) +
                  " lists");
}

// Every fighter on the field belongs to an active brain (the lists step those only), and every
// active brain's fighter is on the field.
void BattleChecks::CheckFightersListed() {
  static std::array<bool, kFighterCount> listed;
  listed.fill(false);
  ForEachActiveBrain([](CharacterBrain* brain) {
    const int i = GetBrainCharacterIndex(brain);
    if (i >= 0 && i < kFighterCount) listed[std::size_t(i)] = true;
  });
  for (int i = 0; i < kFighterCount; ++i) {
    const bool used = OnField(GetCharacterRecord(i));
    if (used != listed[std::size_t(i)])
      return Fail(Who(i) + (used ? " is on the field without an active brain"
                                 : " has an active brain but no character"));
  }
}

void BattleChecks::CheckStepped() {
  for (int i = 0; i < kFighterCount; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    const Seen& s = before_[std::size_t(i)];
    int& still = still_[std::size_t(i)];
    if (!s.used || !OnField(c)) {
      still = 0;
      continue;
    }
    const bool same = c->frame == s.frame && c->holdFrames == s.hold && c->action == s.action &&
                      std::equal(s.at, s.at + 3, c->root.translation);
    still = same ? still + 1 : 0;
    if (still >= kStillTicks)
      return Fail(Who(i) + " was not stepped for " + std::to_string(kStillTicks) + " ticks");
  }
}

void BattleChecks::BeforeRender() {
  if (failure_.empty() && !IsEventCharacterTableActive()) CheckDrawing();
}

// Every record in use is its fighter's, on the field, in a view he says he is in, through the
// model slot he owns; every character in a view has his record there; and his pose stands where
// he does.
void BattleChecks::CheckDrawing() {
  const int parity = static_cast<int>(CurrentAppView().frameParity & 1);
  for (int v = 0; v < GetUnitModelViewCount(); ++v) {
    for (int k = 0; k < kUnitDrawRecordCount; ++k) {
      const UnitDrawRecord& r = g_UnitDrawRecordTables[v][k];
      if (!r.inUse) continue;
      const CharacterRecord* c = GetCharacterRecord(r.owner);
      const std::string which = "view " + std::to_string(v) + "'s record " + std::to_string(k);
      if (!OnField(c) || c->selfIndex != r.owner)
        return Fail(which + " draws " + std::to_string(r.owner) + ", who is not on the field");
      if (!(c->viewBits & (1u << v)))
        return Fail(which + " draws " + Who(r.owner) + ", who is not in that view");
      const BattleModelSlot* slot = GetCharacterModelSlot(r.owner);
      if (!slot || slot->owner != r.owner || slot->drawRecords[v] != &r)
        return Fail(which + " draws " + Who(r.owner) + " without his model slot");
    }
  }
  for (int i = 0; i < kBattleCharacterSlots; ++i) {
    const CharacterRecord* c = GetCharacterRecord(i);
    if (!OnField(c)) continue;
    for (int v = 0; v < kUnitDrawViews; ++v)
      if ((c->viewBits & (1u << v)) && !FindUnitDrawRecord(i, v))
        return Fail(Who(i) + " is in view " + std::to_string(v) + " without a record there");
    if (i >= kFighterCount || !c->viewBits) continue;
    const BattleModelSlot* slot = GetCharacterModelSlot(i);
    const Mat4* feet = slot ? GetSlotBoneMatrix(*slot, 0, parity) : nullptr;
    int& away = drawnAway_[std::size_t(i)];
    if (!feet || !slot->posed[parity]) {
      away = 0;
      continue;
    }
    const float d =
        std::hypot(feet->m[3][0] - c->root.translation[0], feet->m[3][2] - c->root.translation[2]);
    away = d > kDrawnAway ? away + 1 : 0;
    if (away >= kDrawnAwayFrames)
      return Fail(Who(i) + " is drawn " + std::to_string(static_cast<int>(d)) +
                  " units from where he stands");
  }
}

namespace {
bool g_checksOn = [] {
  const char* on = std::getenv("VL3_BATTLE_CHECKS");
  return on && std::strcmp(on, "1") == 0;
}();
}  // namespace

bool BattleChecksOn() { return g_checksOn; }
void SetBattleChecksOn(bool on) { g_checksOn = on; }
BattleChecks& ProgramBattleChecks() {
  static BattleChecks checks;
  return checks;
}
