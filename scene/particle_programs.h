// Particle attribute programs of the scene effects: flat lists of (operation, argument) pairs
// stored in effect blobs that fill a new particle's attributes at spawn (forward, with the
// spawn table) and bring derived attributes back in step later (backward, with the follow-up
// table); the colour conversions; and the cell sequences that step particles through texture
// cells.
//
// A particle is a block of bytes whose attributes sit at the byte offsets of its system's
// attribute table (-1: absent). Programs and tables are checked when their system is bound
// (CheckParticleProgram, CheckCellSequence); the interpreters then trust the entries, and skip
// writes to absent attributes and through absent partners.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/math3d.h"

struct EffectFrame;

inline constexpr int kParticleSlotCount = 52;
// The partner of every slot (-1 none): where follow-ups save a value and spawns take it from.
extern const std::int32_t g_AttributePartner[kParticleSlotCount];

// Bytes an attribute of the slot occupies (matrices 64, vectors 16, others 4).
std::uint32_t ParticleSlotWidth(int slot);

inline constexpr std::uint32_t kParticleOperationCount = 17;

// ---- Colour

std::uint8_t ColourFloatToByte(float f);
float ColourByteToFloat(std::uint8_t b);
// Red, green, blue, alpha on the 0..255 scale to bytes stored blue, green, red, alpha.
void PackParticleColour(std::uint8_t out[4], float red, float green, float blue, float alpha);

// ---- Cell sequences

// Record: +0 u32 kind (0-3), +4 u32 its row (kind + 1 once bound), +8 A, +12 B, then 16-byte
// cell records. Kinds 0-2: A f32 rate, B u32 cell count; kind 3: A columns, B rows.
struct CellSequence {
  std::uint32_t kind;
  std::uint32_t row;
  union {
    float rate;
    std::uint32_t columns;
  };
  std::uint32_t cells;  // kind 3: rows
};
static_assert(sizeof(CellSequence) == 16);
inline constexpr std::uint32_t kCellSequenceKindCount = 4;

// A particle's sequence state: start or current index, current cell, duration, elapsed time.
struct CellSequenceState {
  std::uint32_t start;
  std::uint32_t current;
  float duration;
  float elapsed;
};
static_assert(sizeof(CellSequenceState) == 16);

// True when the record and its cells lie in `bytes` from it (kind inside the table, at least
// one cell, A x B inside 32 bits for kind 3).
bool CheckCellSequence(const void* sequence, std::uint64_t bytes);
void BindCellSequence(CellSequence* sequence);
// The row's operations; an unbound sequence does nothing and answers 0 and no record.
void AdvanceCellSequence(const CellSequence* s, CellSequenceState* state);
std::uint32_t CellSequenceCellAt(const CellSequence* s, std::uint32_t start, float time,
                                 float duration);
void FirstCellSequenceCell(const CellSequence* s, CellSequenceState* state, std::uint32_t i);
const float* CellSequenceRecord(const CellSequence* s, std::uint32_t i);  // four f32
std::uint32_t WrapCellSequenceIndex(const CellSequence* s, std::uint32_t i);

// ---- Programs

struct ParticleProgramEntry {
  std::int16_t operation;
  std::int16_t argument;
};

// What a spawn reads of the object that emits: a spawner's helpers, or neutral values for a
// spawn without one.
class ParticleEmission {
 public:
  virtual ~ParticleEmission() = default;
  virtual float Scale() { return 1.0f; }
  // 0..4: the values for slots 4, 27 (mass), 28, 29 and 36.
  virtual float Parameter(int) { return 0.0f; }
  // 0..3: red, green, blue, alpha on the 0..1 scale.
  virtual float Colour(int) { return 1.0f; }
  virtual Mat4 Rotation() { return MatrixIdentity(); }
  // The emission vector (w = 0).
  virtual Vec4 Velocity() { return {0, 0, 0, 0}; }
  virtual Vec4 ScaledVector() { return {0, 0, 0, 0}; }
  virtual std::int32_t TextureCellBase() { return 0; }
};

struct ParticleSpawnContext {
  ParticleEmission* emission = nullptr;  // null: neutral values
  Mat4 frame = MatrixIdentity();         // E
  Vec4 position{0, 0, 0, 1};             // P
  EffectFrame* attachment = nullptr;     // the frame the particle may follow
};

// The system as the programs see it.
struct ParticleLayout {
  void* system = nullptr;
  const std::int32_t* slots = nullptr;  // kParticleSlotCount byte offsets
  const std::uint8_t* templ = nullptr;  // the template particle
  std::uint32_t size = 0;               // particle bytes
  std::int32_t kind = 0;
  const CellSequence* sequence = nullptr;  // bound, or null
  std::uint32_t sequenceState = 0;         // offset of the state in the particle; 0 none
};

// Entries of a program: u32 count, then that many (operation, argument) pairs.
const ParticleProgramEntry* ParticleProgramEntries(const void* program, std::uint32_t* count);
// True when the program lies in `bytes` from it and every entry names an operation and
// argument inside its table, with slot arguments whose attribute and partner fit the particle.
bool CheckParticleProgram(const void* program, std::uint64_t bytes, const ParticleLayout& layout);

void RunParticleSpawnProgram(const void* program, const ParticleLayout& layout,
                             std::uint8_t* particle, const ParticleSpawnContext& context);
void RunParticleProgramBackward(const void* program, const ParticleLayout& layout,
                                std::uint8_t* particle);

// The attachment frame's world matrix (null frame: false).
bool AttachmentWorld(std::uint32_t frameAddress, Mat4* out);
