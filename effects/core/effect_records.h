// The records of the seven effect pools. Every record starts with EffectRecordHeader; each
// record type then carries its body with its own update callback and, for the drawn kinds,
// its draw callback.
//
// Links, callbacks and textures are native pointers: no file, save or packet holds a record.
// Work areas stay 32-bit words; EffectWord reads one as an unsigned, signed or float value.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"

// Pool kinds: which pool a record lives in and how it is drawn.
enum EffectPoolKind : std::uint16_t {
  kEffectPoolMasks = 0,      // screen-copy masks (DrawScreenCopyPass)
  kEffectPoolSorted = 1,     // sprites drawn depth-sorted
  kEffectPoolUnsorted = 2,   // sprites drawn in list order
  kEffectPoolEmitters = 3,   // invisible emitters
  kEffectPoolRibbons = 4,    // ribbons and slash trails
  kEffectPoolParticles = 5,  // particle systems
  kEffectPoolRain = 6,       // rain systems
};
inline constexpr int kEffectPoolCount = 7;

// Record states.
enum EffectRecordState : std::uint16_t {
  kEffectFree = 0,
  kEffectLive = 1,      // updated at least once; only live records are drawn
  kEffectNew = 2,       // taken, not yet updated
  kEffectFinished = 3,  // killed; released by the next update walk
};

struct EffectRecordHeader {
  std::uint16_t state;
  std::uint16_t slot;  // index within the pool; 0 once released
  std::uint16_t kind;  // kept when released
  std::uint16_t spare;
  EffectRecordHeader* next;  // the kind's live list, in allocation order
  EffectRecordHeader* prev;
};

union EffectWord {
  std::uint32_t u;
  std::int32_t i;
  float f;
};
static_assert(sizeof(EffectWord) == 4);

// --- sprites (pools 0, 1, 2)
struct EffectObject;
using EffectObjectUpdate = void (*)(EffectObject* sprite);
using EffectObjectDraw = void (*)(EffectObject* sprite, std::uint32_t parity);

// Flags of a sprite.
inline constexpr std::uint8_t kEffectFogged = 0x01;         // drawn with the view's fog
inline constexpr std::uint8_t kEffectVertexAlpha = 0x02;    // alpha from the vertex colours
inline constexpr std::uint8_t kEffectGuardBandTest = 0x10;  // guard band instead of the box
inline constexpr std::uint8_t kEffectOnOrbit = 0x20;        // PlaceEffectSpriteOnOrbit per draw

// What one view set draws for one frame parity: a texture (null: untextured) and the colour
// (R, G, B, A; 128 full) of each corner.
struct EffectVertexBlock {
  IDirect3DTexture9* texture;
  std::uint8_t colour[4][4];
};

inline constexpr int kEffectSpriteWorkWords = 12;

struct EffectObject {
  EffectRecordHeader header;
  // [view set][parity]: set 1 for views 2 and 3, set 0 for every other view.
  EffectVertexBlock blocks[2][2];
  Vec4 centre;      // world point; screen sprites: pixels x, y and a depth code in z
  Vec4 corners[4];  // local offsets, drawn as a strip c0, c1, c2, c3
  Vec4 rotation;    // pitch x, yaw y, roll z, a second yaw w
  Vec4 scale;       // w is carried, never drawn
  float uv[4][2];
  std::uint16_t age;
  std::uint8_t viewFilter;  // 0..7: that camera only; 8: every view
  std::uint8_t flags;
  std::uint8_t rotationMode;  // 0..7
  std::uint8_t blendKind;     // 0..8
  std::uint8_t alpha;         // 128 opaque
  std::uint8_t frame;
  std::uint8_t firstFrame, endFrame;  // animation over [first, end)
  std::uint8_t frameDelay;            // a frame lasts delay + 1 ticks
  std::uint8_t frameCounter;
  std::uint16_t cellWidth, cellHeight;
  std::uint16_t textureWidth, textureHeight;
  float depth;  // view depth, written by the sorted draw walk
  EffectObjectUpdate update;
  EffectObjectDraw draw;
  EffectWord work[kEffectSpriteWorkWords];
};

// --- emitters (pool 3): timers that spawn other effects.
struct EffectEmitter;
using EffectEmitterUpdate = void (*)(EffectEmitter* emitter);
inline constexpr int kEffectEmitterWorkWords = 23;

struct EffectEmitter {
  EffectRecordHeader header;
  // By common use: word 0 the tick counter (low 16 bits) and the variant (high 16 bits),
  // words 1-4 point A, 5-8 point B, 9-12 point C; see effect_spawners.h.
  EffectWord work[kEffectEmitterWorkWords];
  EffectEmitterUpdate update;
};

// --- ribbons, particle systems and rain systems (pools 4, 5, 6). Each slot owns two vertex
// buffers for the whole battle (CreateEffectPoolVertexBuffers). Colour words count 0..255.
struct EffectRibbon;
struct EffectParticleSystem;
struct EffectRainSystem;
using EffectRibbonUpdate = void (*)(EffectRibbon* ribbon);
using EffectRibbonDraw = void (*)(EffectRibbon* ribbon, std::uint32_t parity);
using EffectParticleUpdate = void (*)(EffectParticleSystem* system);
using EffectParticleDraw = void (*)(EffectParticleSystem* system, std::uint32_t parity);
using EffectRainUpdate = void (*)(EffectRainSystem* rain);
using EffectRainDraw = void (*)(EffectRainSystem* rain, std::uint32_t parity);

inline constexpr int kRibbonSparkSlots = 12;
inline constexpr int kRibbonMaxSparks = 11;
inline constexpr int kRibbonTrailPoints = 12;
inline constexpr std::uint32_t kEffectNoHandle = 0xFFFF;

struct EffectRibbonSpark {
  Vec4 position;
  std::int32_t colour[4];  // R, G, B, alpha
  Vec4 velocity;
};

struct EffectRibbon {
  EffectRecordHeader header;
  EffectRibbonSpark sparks[kRibbonSparkSlots];
  Vec4 origin;
  std::uint8_t eventFlag;  // spawned during an event scene
  std::uint8_t viewFilter;  // 8: every view
  std::uint16_t alpha;
  std::uint16_t age;
  std::uint16_t pointCount;  // 1..11
  float pointSize, secondSize;
  float speed, step;
  float attractRadius, scatterRadius;  // swarm
  Vec4 lastAnchor;                     // swarm
  Vec4 drift;                          // swarm, w = 0
  std::uint32_t handle;  // anchor (swarm) or point light (guard ribbon); 0xFFFF none
  EffectRibbonUpdate update;
  float groundHeight;  // guard ribbon
  EffectRibbonDraw draw;
  IDirect3DVertexBuffer9* vertexBuffers[2];
  std::uint32_t nextBuffer;  // the buffer to fill next
  IDirect3DTexture9* texture;
  float uvRect[4];  // left, top, right, bottom
};

inline constexpr int kParticleSlots = 64;
inline constexpr int kParticleSetStrip = 32;
inline constexpr int kFireJetStrip = 64;

struct EffectParticle {
  Vec4 position;
  std::int32_t colour[4];  // R, G, B, alpha
};

struct EffectParticleSystem {
  EffectRecordHeader header;
  EffectParticle particles[kParticleSlots];
  Vec4 corners[4];  // rebuilt at every draw
  Vec4 centre;      // origin of a set; launch point of a jet
  std::uint16_t alpha;
  std::uint16_t age;
  std::uint8_t viewFilter;  // 8: every view; a view's set keeps its view here
  std::uint8_t eventFlag;
  std::uint16_t stripCount;  // 0 or 1
  float halfWidth, halfHeight;
  EffectParticleUpdate update;
  EffectParticleDraw draw;
  Vec4 velocities[kParticleSlots];
  // fire jet only
  Vec4 jetStart;
  Vec4 jetTangent;  // w = 0
  Vec4 lastAnchor;
  std::uint32_t light;  // 0xFFFF none
  std::int32_t anchor;
  std::int32_t countdown;
  std::uint16_t blendKind;
  IDirect3DTexture9* texture;
  float uvRect[4];  // left, top, right, bottom
  IDirect3DVertexBuffer9* vertexBuffers[2];
  std::uint32_t bufferIndex;  // stays 0: the draws fill the shared particle buffer
};

inline constexpr int kRainStreakCount = 82;

struct EffectRainStreak {
  Vec4 position;
  Vec4 velocity;
  std::int32_t colour[4];  // R, G, B, A
};

struct EffectRainSystem {
  EffectRecordHeader header;
  EffectRainStreak streaks[kRainStreakCount];
  Vec4 centre;  // the camera focus point the streaks are placed around
  EffectRainUpdate update;
  EffectRainDraw draw;
  std::uint16_t alpha;  // 21..42
  std::uint8_t view;    // the camera the system belongs to
  Vec4 offsets[kRainStreakCount];
  IDirect3DVertexBuffer9* vertexBuffers[2];
  std::uint32_t nextBuffer;  // the buffer to fill next
};

// The record as its header: every record type starts with one.
template <class Record>
inline EffectRecordHeader* EffectHeaderOf(Record* r) {
  return r ? &r->header : nullptr;
}
