// Arrows, thrown weapons, shock waves and the other missiles of a battle: two fixed pools of 64
// records (the battle's and the event scenes'), launched from the rows of the projectile table
// (`bulletdata.bin`), flown straight, along an arc, hugging the ground or homing, ended by the
// stage and landed on characters through the hit resolution. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/state/attack_record.h"
#include "core/math3d.h"

struct CharacterRecord;
struct ModelInstance;

inline constexpr int kProjectilePoolSize = 64;
inline constexpr int kNoProjectileOwner = 255;
inline constexpr std::uint8_t kNoHomingTarget = 255;

// Kind flags.
inline constexpr std::uint32_t kProjectileGroundHugging = 0x1;
inline constexpr std::uint32_t kProjectileLevel = 0x2;
inline constexpr std::uint32_t kProjectileArc = 0x4;
inline constexpr std::uint32_t kProjectileGrowing = 0x8;
inline constexpr std::uint32_t kProjectilePiercing = 0x10;
inline constexpr std::uint32_t kProjectileHarmless = 0x20;
inline constexpr std::uint32_t kProjectileStuck = 0x80;
inline constexpr std::uint32_t kProjectileHitsOwnSide = 0x100;
inline constexpr std::uint32_t kProjectilePersistent = 0x200;
inline constexpr std::uint32_t kProjectileFirstFrameOnly = 0x400;

// One 48-byte row of the table, little-endian as stored.
#pragma pack(push, 1)
struct ProjectileKind {
  AttackRecord attack;  // byte 13 (last active frame) is the lifetime
  std::uint32_t flags;
  std::uint8_t speed;
  std::uint8_t ownHalfHeight;  // non-zero: halfHeight holds; zero: the radius
  std::uint16_t radius;
  std::uint16_t halfHeight;
  std::int8_t launchPitch;  // degrees, with kProjectileArc
  std::uint8_t relaunchKind;
  std::uint8_t unread44[4];
};
#pragma pack(pop)
static_assert(sizeof(ProjectileKind) == 48);

struct ProjectileRecord {
  Vec4 rotation;  // pitch, yaw, roll, w
  Vec4 velocity;
  Vec4 position;
  Vec4 previousPosition;
  const ProjectileKind* row;
  float speed;
  std::uint32_t flags;
  std::int32_t owner;  // kNoProjectileOwner: none
  std::uint16_t age;
  std::uint16_t lifetime;
  std::int16_t effectAnchor;  // -1: none (anchors run to 254)
  std::uint8_t ignites;
  std::uint8_t active;
  std::uint8_t oneShotSpawned;  // its one-shot effect has been spawned (by one pass only)
  std::uint8_t side;
  std::uint8_t homingTarget;
  std::uint8_t kind;
  std::uint8_t relaunchKind;
  std::int8_t stageModel;  // kind 31: its stage-model record
  AttackRecord attack;
  std::uint32_t pierceMask[8];
  void* drawNode;
};

// --- the table (outside data: read as whole 48-byte rows; a short tail is ignored)
// Start-up and shut-down (and a display change) of what projectiles need.
void LoadProjectileResources();
void FreeProjectileResources();
// The table from media file 1792; false when it holds no whole row.
bool LoadProjectileTable();
void FreeProjectileTable();
bool LoadProjectileTableFromBytes(const void* data, std::size_t size);  // tests
int GetProjectileKindCount();
const ProjectileKind* GetProjectileKind(int kind);  // null past the table
bool ProjectileKindHasFlag(int kind, std::uint32_t mask);
std::uint32_t GetProjectileKindFlags(int kind);  // 0 past the table

// --- pools
void ResetProjectilesForBattle();
void UseEventProjectilePool();  // cleared on entry
void UseBattleProjectilePool();
ProjectileRecord* GetProjectileRecord(int slot);  // of the active pool
ProjectileRecord* GetProjectilePoolRecord(int pool, int slot);  // 0 the battle's, 1 the events'

int GetProjectileLaunchCursor();

// --- launching: each returns the record used, null for a kind past the table
ProjectileRecord* LaunchProjectile(int kind, const Vec4& origin, int owner, const Vec4& position,
                                   const float angles[3], float speed, int side);
// Origin = position, speed from the row.
ProjectileRecord* FireProjectileOfKind(const Vec4& position, const float angles[3], int owner,
                                       int kind, int side);
// Origin = the owner's position.
ProjectileRecord* LaunchProjectileFromCharacter(const Vec4& position, const CharacterRecord* owner,
                                                const float angles[3], int ownerIndex, int kind,
                                                int side);
// The event command's shot: from a point toward a bearing and pitch.
ProjectileRecord* LaunchEventProjectile(int kind, const Vec4& from, float yaw, float pitch,
                                        int owner, int side);
ProjectileRecord* SpawnProjectile47At(const Vec4& position);
ProjectileRecord* SpawnProjectile48At(const Vec4& position);
ProjectileRecord* SpawnProjectile50At(const Vec4& position);

// --- per tick
void UpdateProjectiles();
// Landed hits go through the hit resolution; tests may put another resolver in (null: the
// hit resolution again). Returns the previous one.
using ProjectileHitResolver = int (*)(int attacker, int target, const AttackRecord& record,
                                      const Vec4& point);
ProjectileHitResolver SetProjectileHitResolver(ProjectileHitResolver resolver);
void HitCharactersWithProjectiles();
void EndProjectile(ProjectileRecord* p);
void ResetProjectilesForScene();

// Velocity of a rotation: speed along the third row of Rx(pitch) Ry(yaw) Rz(roll).
Vec4 ProjectileVelocity(const Vec4& rotation, float speed);

// --- drawing (projectile_drawing.cpp): the per-kind effects riding on projectiles (one-shots on
// their first pass, anchored ones spawned whenever their anchor is fresh), the thrown weapons
// drawn as a weapon model, and the arrows, gathered per view set and frame parity into lists of
// at most 50 transforms and drawn from shared clones of one arrow model.
inline constexpr int kArrowListCapacity = 50;
inline constexpr int kThrownWeaponModel = 204;

// The arrow model (media file 2019), its 100 clones (50 per view set) and one clone per pool
// record; a missing model leaves arrows and thrown weapons undrawn.
void LoadProjectileModels();
void FreeProjectileModels();
// The clones made from a given arrow model (the loader's own, or a test's); false when none
// could be made. The model stays the caller's.
bool CreateProjectileDrawNodes(ModelInstance* arrow);
void FreeProjectileDrawNodes();

// Once per tick per view mode (drawModels 0) and once per rendered view (drawModels 1).
void DrawProjectiles(int view, int drawModels);
// Empties the arrow list of the view's set (no view: the set of the last DrawProjectiles).
void EndProjectileDrawPass(int view);
void EndProjectileDrawPass();
// DrawProjectiles(view, 1), then the view set's arrows, then the list is emptied.
void DrawProjectilesForView(int view);

// The weapon's slash wave from a point along a direction. No projectile kind is known to be
// it, so it is only noted: "LaunchSlashWave <x> <y> <z> <dx> <dy> <dz>" (whole units).
void LaunchSlashWave(const Vec4& point, const Vec4& direction);

// The arrow transforms listed for a view set (0: every view but 2, 1: view 2) this parity.
int GetArrowListCount(int viewSet);
const Mat4* GetArrowListEntry(int viewSet, int i);
// An arrow's or a thrown weapon's model matrix: Rx Ry Rz, then the position.
Mat4 ProjectileModelMatrix(const Vec4& rotation, const Vec4& position);

// --- the stage models of kind 31 (projectile_stage_models.cpp): five records, each a copy of
// the stage's keyed block 3 (its header node and first part) made at battle start.
inline constexpr int kProjectileStageModels = 5;
void PrepareProjectileStageModels();
// Moves the record's two transforms to the position and queues it on the stage's extra list.
void PlaceProjectileStageModel(int record, const Vec4& position);
// The record takes the position and rotation and breaks into debris along the velocity.
void BurstProjectileStageModel(int record, const Vec4& position, const Vec4& rotation,
                               const Vec4& velocity);
// Its two nodes (224 bytes) and two transforms; null past the five.
const std::uint8_t* GetProjectileStageModel(int record);
const Mat4* GetProjectileStageModelTransforms(int record);
