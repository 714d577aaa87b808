// Projectile effects, thrown weapons and the arrow lists.
#include "battle/combat/hits/projectiles.h"

#include <array>

#include "audio/sound_front_end.h"
#include "battle/state/battle_session.h"
#include "core/app_view.h"
#include "core/game_memory.h"
#include "core/media_files.h"
#include "effects/catalogue/projectile_beams.h"
#include "effects/core/effect_pools.h"
#include "render/character_models.h"
#include "render/draw_nodes.h"
#include "render/model_files.h"
#include "render/model_node_draw.h"
#include "render/unit_model_pool.h"
#include "render/weapon_set.h"

namespace {

constexpr std::uint32_t kMediaArrowModel = 2019;
constexpr int kViewSets = 2;
constexpr int kLaunchSoundKind = 37;

// Only the first count transforms are valid; those after them are left over from earlier passes.
struct ArrowList {
  std::array<Mat4, kArrowListCapacity> transforms;
  int count;
};

ModelInstance* g_ArrowModel;  // made by LoadProjectileModels
// The model file's bytes, kept for as long as the model made from them exists.
std::uint8_t* g_ArrowFile;
// One clone per arrow and view set: arrow i of a set uses entry set * kArrowListCapacity + i.
std::array<DrawNode*, kViewSets * kArrowListCapacity> g_ArrowClones{};
std::array<DrawNode*, 2 * kProjectilePoolSize> g_RecordNodes{};
// Indexed by view set, then by frame parity.
ArrowList g_ArrowLists[kViewSets][2];
// The set DrawProjectiles used last, for the EndProjectileDrawPass that is given no view.
int g_LastViewSet;

// View 2 has a set of its own; all other views share set 0.
int ViewSet(int view) { return view == 2 ? 1 : 0; }
int Parity() { return static_cast<int>(CurrentAppView().frameParity & 1); }
ArrowList& List(int set) { return g_ArrowLists[set][Parity()]; }

// Copies the node pointers into the records of both pools. It has to run after every change to
// g_RecordNodes, or records would keep pointers to freed clones.
void SetRecordNodes() {
  for (int pool = 0; pool < 2; ++pool)
    for (int i = 0; i < kProjectilePoolSize; ++i)
      GetProjectilePoolRecord(pool, i)->drawNode = g_RecordNodes[pool * kProjectilePoolSize + i];
}

// An anchored effect is spawned only when the record takes a new anchor; the anchor then
// follows the projectile on every pass.
void RunAnchoredEffect(ProjectileRecord* p, const ProjectileEffect& effect) {
  if (p->effectAnchor < 0 || IsEffectAnchorStale(p->effectAnchor)) {
    const int anchor = AllocEffectAnchor();
    p->effectAnchor = static_cast<std::int16_t>(anchor);
    // With no anchor free the field stays negative, so the next pass tries again.
    if (anchor < 0) return;
    // The anchor is placed before the effect starts, so the effect finds it at the projectile.
    UpdateEffectAnchor(anchor, p->position);
    effect.entry(anchor, p->position, p->velocity);
  }
  UpdateEffectAnchor(p->effectAnchor, p->position);
}

void RunEffect(ProjectileRecord* p, const ProjectileEffect* effect) {
  if (!effect) return;
  if (effect->timing == ProjectileEffectTiming::OnNewAnchor) {
    RunAnchoredEffect(p, *effect);
  } else if (p->age == 1 && !p->oneShotSpawned) {
    // Every view of a split screen and every frame drawn between two ticks (a pause) passes
    // over the same age-1 record: the effect and its sound come once.
    p->oneShotSpawned = 1;
    effect->entry(-1, p->position, p->velocity);
    if (p->kind == kLaunchSoundKind) PlaySoundAt(&p->position, 3, 34, 0, 0);
  }
}

}  // namespace

// The rotations are multiplied in the order X, Y, Z, and another order would give another
// attitude. The position is written into the fourth row afterwards, so it is not rotated.
Mat4 ProjectileModelMatrix(const Vec4& rotation, const Vec4& position) {
  Mat4 m = MatrixMultiply(
      MatrixMultiply(MatrixRotationX(rotation.x), MatrixRotationY(rotation.y)),
      MatrixRotationZ(rotation.z));
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1;
  return m;
}

bool CreateProjectileDrawNodes(ModelInstance* arrow) {
  FreeProjectileDrawNodes();
  if (!arrow) return false;
  bool all = true;
  // The clone call stands left of the &&, so it runs for every entry even after one has failed. A
  // false result can therefore still leave some usable nodes behind.
  for (DrawNode*& n : g_ArrowClones) all = (n = CloneModelInstance(arrow)) && all;
  for (DrawNode*& n : g_RecordNodes) all = (n = CloneModelInstance(arrow)) && all;
  SetRecordNodes();
  return all;
}

void FreeProjectileDrawNodes() {
  for (DrawNode*& n : g_ArrowClones) {
    if (n) FreeModelClone(n);
    n = nullptr;
  }
  for (DrawNode*& n : g_RecordNodes) {
    if (n) FreeModelClone(n);
    n = nullptr;
  }
  // The array now holds only nulls, and this passes them on to the records.
  SetRecordNodes();
  for (auto& set : g_ArrowLists)
    for (ArrowList& l : set) l.count = 0;
}

// Anything loaded earlier is released first. If the file is missing or cannot be loaded, there is
// simply no arrow model and no nodes.
void LoadProjectileModels() {
  FreeProjectileModels();
  const std::uint32_t bytes = GetFileSizeById(kMediaArrowModel);
  if (bytes == 0) return;
  g_ArrowFile = static_cast<std::uint8_t*>(LoadFileById(kMediaArrowModel));
  if (!g_ArrowFile) return;
  g_ArrowModel = CreateModelInstance(g_ArrowFile, bytes, static_cast<int>(g_WeaponTextureId));
  if (g_ArrowModel) CreateProjectileDrawNodes(g_ArrowModel);
}

// Clones go first, then the model they were made from, then the file bytes under it.
void FreeProjectileModels() {
  FreeProjectileDrawNodes();
  if (g_ArrowModel) DestroyModelInstance(g_ArrowModel);
  g_ArrowModel = nullptr;
  if (g_ArrowFile) FreeGameMemory(g_ArrowFile);
  g_ArrowFile = nullptr;
}

void DrawProjectiles(int view, int drawModels) {
  if ((g_BattleFlags & BATTLE_ENDING) || !(g_BattleFlags & BATTLE_STAGE_RUNNING)) return;
  const int set = ViewSet(view);
  g_LastViewSet = set;
  ArrowList& arrows = List(set);
  for (int i = 0; i < kProjectilePoolSize; ++i) {
    ProjectileRecord* p = GetProjectileRecord(i);
    if (!p->active) continue;
    const bool igniting = p->ignites != 0;
    if (p->attack.flags & kAttackArrow) {
      // The effect runs even for an arrow outside the view; only the list entry depends on the
      // view test. Once the list is full, further arrows are left out of this pass.
      RunEffect(p, FindProjectileEffect(p->kind, true, igniting));
      Vec4 inView{};
      if (arrows.count < kArrowListCapacity && ComputeUnitViewLod(view, p->position, &inView) != 0)
        arrows.transforms[static_cast<std::size_t>(arrows.count++)] =
            ProjectileModelMatrix(p->rotation, p->position);
      continue;
    }
    // A thrown weapon's model needs both drawModels and a node, but its effect below runs either
    // way.
    if ((p->kind == 14 || p->kind == 28) && drawModels && p->drawNode)
      DrawWeaponModel(kThrownWeaponModel, ProjectileModelMatrix(p->rotation, p->position),
                      static_cast<DrawNode*>(p->drawNode));
    RunEffect(p, FindProjectileEffect(p->kind, false, igniting));
  }
}

void EndProjectileDrawPass(int view) { List(ViewSet(view)).count = 0; }
void EndProjectileDrawPass() { List(g_LastViewSet).count = 0; }

void DrawProjectilesForView(int view) {
  DrawProjectiles(view, 1);
  const int set = ViewSet(view);
  ArrowList& arrows = List(set);
  if (arrows.count > 0) {
    BeginModelTextureListDraw();
    // The list may be shorter than the clone array, so only clones with a matrix from this pass
    // are drawn.
    for (int i = 0; i < arrows.count; ++i)
      DrawModelNodeWithTransform(g_ArrowClones[static_cast<std::size_t>(set * kArrowListCapacity + i)],
                                 arrows.transforms[static_cast<std::size_t>(i)], 128);
  }
  // DrawProjectiles appends to the list, so without this reset the next pass with this set and
  // parity would draw the old arrows again.
  arrows.count = 0;
}

int GetArrowListCount(int viewSet) {
  return viewSet == 0 || viewSet == 1 ? List(viewSet).count : 0;
}

// Returns null for an unknown set or an index at or past the count. The pointer leads into the
// live list, so a later pass can overwrite what it shows.
const Mat4* GetArrowListEntry(int viewSet, int i) {
  if (viewSet != 0 && viewSet != 1) return nullptr;
  const ArrowList& l = List(viewSet);
  return i >= 0 && i < l.count ? &l.transforms[static_cast<std::size_t>(i)] : nullptr;
}

namespace {

// The character pass draws the projectiles in each view.
[[maybe_unused]] const bool g_projectileDrawerSet =
    (SetProjectileDrawer(DrawProjectilesForView), true);

}  // namespace
