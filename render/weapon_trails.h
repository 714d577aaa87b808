// Weapon trails: while a fighter swings, the two ends of each hit shape in use are sampled in
// world space every battle tick; the last eight samples of each end are fitted by a
// least-squares cubic, and each draw evaluates the curves at 17 points and projects them into
// the view as a strip of 32 triangles fading from the newest sample to the oldest.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"

struct HitShape;

inline constexpr int kTrailSamples = 8;
inline constexpr int kTrailChannels = 6;  // first point x, y, z, second point x, y, z
inline constexpr int kTrailSteps = 17;
inline constexpr int kTrailVertices = 2 * kTrailSteps;
inline constexpr int kTrailBlocks = 4;                    // 2 x view set + frame parity
inline constexpr std::uint32_t kTrailTextureFile = 1817;  // data/weapon/locustex.xft

// Pre-transformed, in the layout of g_DeclScreenColorUv.
struct TrailVertex {
  float x, y, z, rhw;
  std::uint32_t colour;  // ARGB
  float u, v;
};
static_assert(sizeof(TrailVertex) == 28);
inline constexpr unsigned kTrailBufferBytes = kTrailVertices * sizeof(TrailVertex);  // 952

struct WeaponTrail {
  float samples[kTrailChannels][kTrailSamples];  // index 0 the newest
  float coefficients[kTrailChannels][4];         // c3, c2, c1, c0
  // View set 1 is view 2 (the second split-screen view), set 0 every other view.
  TrailVertex blocks[kTrailBlocks][kTrailVertices];
  std::int32_t sampleCount;  // 0 empty, else the samples taken, at most 8
};

// One per battle model slot of slots 0-41; the slot set-up fills the weapon fields.
struct WeaponSwingRecord {
  WeaponTrail trails[2];      // trail k follows hit-shape slot k
  const HitShape* shapes[2];  // the weapon's shapes of slot 0 and 1
  const void* weaponRows[2];  // the two hand weapons' data rows
  void* weaponDrawNodes[2];   // their draw nodes
  std::uint16_t bones[2];     // skeleton bone of shape slot 0 and 1
  std::uint16_t weaponIds[2];
};

// --- life cycle
// Start-up and after a display-mode change: the fit tables, and the trail texture read into a
// load-heap block and added to the model texture list (refused: trails draw untextured).
void InitWeaponTrails();
// Shut-down and before a display-mode change: the texture's entry and file block go.
void ReleaseWeaponTrails();
// With the device's other default-pool objects.
void CreateWeaponTrailBuffer();
void ReleaseWeaponTrailBuffer();

// --- trails
// Fixed vertex data of all four blocks: u along the strip, v across, an alpha ramp, RGB 0.
void InitWeaponTrailVertices(WeaponTrail* trail);
// Empty: samples, coefficients and count cleared; every vertex grey 0x80 with its alpha kept.
void ResetWeaponTrail(WeaponTrail* trail);
// Once per normal and duel battle tick: samples or resets both trails of every visible slot.
void UpdateWeaponTrails();
void DrawWeaponTrail(int view, WeaponTrail* trail);

// --- the steps, for the tick and the tests
void FitTrailCurve(const float samples[kTrailSamples], float coefficients[4]);
void SampleWeaponTrailPoints(const HitShape* shape, WeaponTrail* trail, const Mat4& bone,
                             float reach, bool swapped);
void SampleAndFitWeaponTrail(bool swapped, const Mat4& bone, WeaponTrail* trail,
                             const HitShape* shape, float reach);
void SetWeaponTrailColours(WeaponTrail* trail, bool heavy);
// The curve of a channel at t (0 the newest sample, 1 the oldest).
float EvaluateTrailCurve(const float coefficients[4], float t);

// The fit tables: G factored in place (D on the diagonal, U strictly above it, G's own values
// below) and T.
const float (*GetTrailFitFactors())[4];
const float (*GetTrailFitPowers())[kTrailSamples];
// The trail texture's entry in the model texture list, or -1.
int GetWeaponTrailTextureIndex();
IDirect3DVertexBuffer9* GetWeaponTrailBuffer();
