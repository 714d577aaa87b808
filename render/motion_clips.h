// Motion clips: frame clips ("TOD2"), curve clips ("FCVD"), quaternion clips ("FCSD", "FCVQ")
// and channel clips (first word 81), read in place from a loaded file, sampled into a draw
// node's local bone matrices and blended.
//
// Files are used in place inside the game address space: set-up turns the frame table of a
// frame clip and the curve table of a curve clip into 32-bit game addresses, and release turns
// the curve table (and a bone frame clip's table) back into offsets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/game_memory.h"
#include "core/math3d.h"

struct DrawNode;

enum MotionClipKind : std::uint32_t {
  kClipFrameBones = 0,
  kClipFrameCamera = 1,
  kClipFrameLights = 2,
  kClipCurveBones = 3,
  kClipCurveCamera = 4,
  kClipCurveLights = 5,
  kClipQuaternion = 6,
  kClipChannel = 7,
};

// ---- File records

struct Tod2Header {
  char magic[4];  // "TOD2"
  std::uint8_t unused4[12];
  std::uint8_t relocated;  // 0 in the file; 1 once the frame table holds game addresses
  std::uint8_t unused17[11];
  std::uint16_t frameCount;
  std::uint16_t unused30;
  // u32 frame offsets in 16-byte units (game addresses once relocated) follow.
};
static_assert(sizeof(Tod2Header) == 32);
static_assert(offsetof(Tod2Header, relocated) == 16);
static_assert(offsetof(Tod2Header, frameCount) == 28);

struct Tod2Frame {
  std::uint32_t unused0;
  std::uint32_t packetCount;
  std::uint32_t unused8[2];
  // packets follow
};
static_assert(sizeof(Tod2Frame) == 16);

// The first 16-byte row of a packet; rows × 16 bytes further lies the next packet.
struct Tod2PacketHead {
  float values[3];
  std::uint16_t bone;
  std::uint8_t rows;
  std::uint8_t kind;
};
static_assert(sizeof(Tod2PacketHead) == 16);

struct FcvdHeader {
  char magic[4];  // "FCVD"
  std::uint8_t unused4[8];
  std::uint16_t frameCount;
  std::uint16_t curveCount;
  // u32 curve offsets in 16-byte units (game addresses while set up) follow.
};
static_assert(sizeof(FcvdHeader) == 16);

struct FcvdCurve {
  std::uint32_t unused0;
  std::uint8_t interpolation;  // 0 step, 1 linear, 2 cubic, 3 quadratic
  std::uint8_t channel;
  std::uint16_t target;    // bone or light
  std::uint32_t keyCount;  // quadratic curves only
  std::uint32_t unused12;
  // keys follow
};
static_assert(sizeof(FcvdCurve) == 16);

struct FcvdLinkedKey {
  std::uint16_t distance;  // to the next key, in 4-byte words
  std::uint16_t frame;
  float value;
};
static_assert(sizeof(FcvdLinkedKey) == 8);

struct FcvdQuadraticKey {
  std::uint16_t unused0;
  std::uint16_t endFrame;
  float c[3];  // c0 + c1 t + c2 t²
};
static_assert(sizeof(FcvdQuadraticKey) == 16);

struct QuatClipHeader {
  char magic[4];  // "FCSD" or "FCVQ"
  std::uint8_t unused4[8];
  std::uint16_t boneCount;
  std::uint16_t frameCount;
  // u16 track offsets in 16-byte units follow.
};
static_assert(sizeof(QuatClipHeader) == 16);

struct QuatTrack {
  std::uint16_t rotationOffset;  // 16-byte units from the track start
  std::uint16_t rotationKeys;
  std::uint16_t axisKeys[3];  // translation keys per axis; x = 0: rest translation
  // u16 rotation key frames follow.
};
static_assert(sizeof(QuatTrack) == 10);

struct QuatTranslationKey {
  std::uint32_t endFrame;
  float c[3];
};
static_assert(sizeof(QuatTranslationKey) == 16);

inline constexpr std::uint32_t kChannelClipMarker = 81;

struct ChannelClipHeader {
  std::uint32_t marker;  // 81
  std::uint32_t channelCount;
  std::uint32_t frameCount;  // low 16 bits kept
};
static_assert(sizeof(ChannelClipHeader) == 12);

// ---- Records

// One slot of a curve clip's table: the curve and the end of its file (linked keys never run
// past it). A null curve is an empty slot.
struct MotionCurveRef {
  const std::uint8_t* curve;
  const std::uint8_t* end;
};

inline constexpr std::uint32_t kBoneCurveSlots = 10;  // per bone, see the channel rule
inline constexpr std::uint32_t kCameraCurveSlots = 8;
inline constexpr std::uint32_t kLightCurveSlots = 21;  // three lights of six, three ambient

struct MotionClip {
  std::uint8_t* file;
  MotionCurveRef* table;
  std::uint32_t kind;  // MotionClipKind
  std::uint16_t boneCount;
  std::uint16_t frameCount;
  std::uint32_t fileBytes;
  std::uint32_t tableSlots;  // entries of table
};

// A bone's channel-clip pose: current values, the target of a blend-in and which target
// components were sampled (bit k: component k).
struct ChannelWorkRecord {
  float rotation[3];
  float translation[3];
  float targetRotation[3];
  float targetTranslation[3];
  std::uint32_t targetMask;
};
static_assert(sizeof(ChannelWorkRecord) == 52);

inline constexpr std::uint32_t kChannelWorkRecords = 128;

// ---- Operations

// The file must lie in the game address space (a heap block) and outlive the clip. Null, with
// nothing kept, when the file is not a motion clip, fails the checks of its format, or the
// record or table cannot be allocated.
MotionClip* CreateMotionClip(Pool* pool, std::uint8_t* file, std::size_t bytes);
// 1, or 0 with the record zeroed (it then samples nothing).
int InitMotionClip(Pool* pool, MotionClip* clip, std::uint8_t* file, std::size_t bytes);
void ReleaseMotionClip(Pool* pool, MotionClip* clip);
// Where a frame clip's frame record lies in its file (set up or not): false for a frame past
// the clip or a table entry that names no record past the header and table inside the file.
bool MotionClipFrameRecord(const MotionClip* clip, std::uint32_t frame, std::uint64_t* at);

// Sampling writes local matrices only of bones the node and its model both have (a channel
// clip: bones below the node's count and the 128 work records); frame clips take the frame
// record of the truncated time kept inside the clip; keys hold their value past the last key.
// A blend covers only the bones both clips and the node have; a second clip of another kind
// (or none) leaves the first to pose the node alone.
void DrawModelChunk(DrawNode* node, MotionClip* clip, float time);
void BlendMotionClips(DrawNode* node, MotionClip* clipA, MotionClip* clipB, float timeA,
                      float timeB, float weight);

// One curve of a curve clip at a time; 0 for an empty slot.
float EvaluateKeyframeCurve(const MotionCurveRef* curve, float time);

// a blended toward b the short way round, in (−π, π] when the inputs are.
float BlendEulerAngle(float a, float b, float weight);
// Rewrites the Euler angles `current` (x, y, z) as the equivalent set from which the approach
// to `target` turns the short way; both within a turn of zero.
void KeepEulerContinuous(float* current, const float* target);
