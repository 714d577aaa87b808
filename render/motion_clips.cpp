/*
 * Plays motion clips of several file formats in place: it checks a file held in memory, fills a
 * small clip record, and later turns the keys for a given time into bone matrices of a draw node.
 * InitMotionClip picks the format from the first four bytes and leaves the record zeroed when a
 * check fails. Frame and curve files have their table of 16-byte-unit offsets rewritten to game
 * addresses, which ReleaseMotionClip turns back. DrawModelChunk and BlendMotionClips choose a
 * sampler by clip kind. Frame, curve and quaternion samplers build one BonePose per bone, while
 * channel clips go through work records the node keeps between calls. The samplers read keys
 * straight from the file, so its memory must outlive the live clip.
 */
#include "render/motion_clips.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/game_address_space.h"
#include "platform/d3dx/d3dx9math.h"
#include "render/draw_nodes.h"
#include "render/model_files.h"

namespace {

// Added to a key's frame before comparing with t, so a time that rounding left just past a key
// still counts as reaching that key.
constexpr float kEpsilon = 0.000001f;
constexpr float kPiF = 3.14159265358979f;
constexpr float kTwoPiF = 6.28318530717959f;

Pool* MainPool() { return &GetMainHeap()->pool; }

// ---- Bone poses

struct BonePose {
  // RestPose gives scale and translation w = 1, and Point does the same for rows read from a frame
  // file.
  Vec4 scale;
  Vec4 rotation;  // Euler x, y, z, or a quaternion x, y, z, w
  Vec4 translation;
  // Selects both the meaning of rotation and the matrix builder in WritePose, so it must be set
  // together with the rotation.
  bool quaternion;
};

// The samplers start from this pose, so whatever a clip leaves out falls back to the model's own
// values instead of zero. The rotation here is in Euler angles, so code that sets the quaternion
// flag must replace it.
BonePose RestPose(const DrawNode* node, std::uint32_t bone) {
  XvmdBone b = ModelBone(node->instance, bone);
  return {{b.scale[0], b.scale[1], b.scale[2], 1.0f},
          {b.rotation[0], b.rotation[1], b.rotation[2], 0.0f},
          {b.translation[0], b.translation[1], b.translation[2], 1.0f},
          false};
}

// The bone index is not checked here; the samplers first limit it with PosableBoneCount.
void WritePose(DrawNode* node, std::uint32_t bone, const BonePose& pose) {
  if (pose.quaternion) {
    BuildScaleQuaternionTranslateMatrix(&node->bones[bone], pose.scale, pose.rotation,
                                        pose.translation);
  } else {
    BuildScaleRotateTranslateMatrix(&node->bones[bone], pose.scale, pose.rotation,
                                    pose.translation);
  }
}

Vec4 Lerp(const Vec4& a, const Vec4& b, float w) {
  return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w,
          a.w + (b.w - a.w) * w};
}

Vec4 Slerp(const Vec4& a, const Vec4& b, float w) {
  D3DXQUATERNION qa(a.x, a.y, a.z, a.w), qb(b.x, b.y, b.z, b.w), out;
  D3DXQuaternionSlerp(&out, &qa, &qb, w);
  return {out.x, out.y, out.z, out.w};
}

// Only a's quaternion flag is looked at, so both poses must hold the same kind of rotation. The
// callers see to that: frame packets of unlike kinds are skipped, curve rows are both read with
// the first row's flag, and quaternion tracks set it on both sides.
BonePose BlendPoses(const BonePose& a, const BonePose& b, float w) {
  BonePose r{Lerp(a.scale, b.scale, w), {}, Lerp(a.translation, b.translation, w), a.quaternion};
  if (a.quaternion) {
    r.rotation = Slerp(a.rotation, b.rotation, w);
  } else {
    // Each angle is blended by the shorter way round, because a plain Lerp from 3 to -3 radians
    // would swing through zero.
    r.rotation = {BlendEulerAngle(a.rotation.x, b.rotation.x, w),
                  BlendEulerAngle(a.rotation.y, b.rotation.y, w),
                  BlendEulerAngle(a.rotation.z, b.rotation.z, w), 0.0f};
  }
  return r;
}

// A quaternion stored without its w: the unit quaternion's non-negative w.
float ImpliedW(float x, float y, float z) {
  // Interpolated components can have squares that add up to more than 1, and the clamp keeps the
  // square root real. For example (0.6, 0, 0) gives w = 0.8, while (0.9, 0.9, 0) gives 0.
  return std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z));
}

// Frame record index of time t: truncation, kept inside the clip.
std::uint32_t FrameIndex(float t, std::uint32_t frames) {
  // Written as a negated test so that NaN as well as negative times land on frame 0 and never
  // reach the integer cast.
  if (!(t >= 1.0f)) return 0;
  // The frame count must not be 0, as frames - 1 would wrap; FrameAt tests for that. With 3
  // frames, t = 1.9 gives 1 and both t = 2 and t = 9 give 2.
  if (t >= static_cast<float>(frames - 1)) return frames - 1;
  return static_cast<std::uint32_t>(t);
}

// ---- Frame clips

bool IsBonePacket(std::uint8_t kind) { return kind <= 2 || (kind >= 12 && kind <= 14); }
bool IsQuaternionPacket(std::uint8_t kind) { return kind >= 12 && kind <= 14; }

// Must stay in step with ExtractTod2PacketPose, which reads rows without checking them. Kind 14
// uses a single row, but it is the second one, so two must be there.
std::uint32_t RowsRead(std::uint8_t kind) {
  switch (kind) {
    case 0:
    case 12:
      return 3;
    case 1:
    case 13:
    case 14:
      return 2;
    default:
      return 1;
  }
}

// Where frame i lies in the file (either state of the table), or false.
bool Tod2FramePosition(const std::uint8_t* file, std::size_t bytes, std::uint32_t i,
                       std::uint64_t* position) {
  // The entry is read unchecked: SetUpFrameClip has made sure the whole table fits, and callers
  // keep i below the frame count. An entry of 3 in a fresh file means byte 48; with the file at
  // 0x10000, the same entry after relocation is 0x10030 and again gives 48.
  std::uint32_t entry = ReadLeField<std::uint32_t>(file, sizeof(Tod2Header) + 4ull * i);
  std::uint64_t at;
  if (file[offsetof(Tod2Header, relocated)]) {
    std::uint32_t base = TryGameAddress(file);
    // Relocation gives the file's address plus whole 16-byte units, nothing else.
    if (!base || entry < base || (entry - base) % 16) return false;
    at = entry - base;
  } else {
    at = std::uint64_t{entry} * 16;
  }
  // A frame inside the header or the table would be rewritten by the table's relocation.
  std::uint64_t tableEnd = sizeof(Tod2Header) + 4ull * ReadLeField<Tod2Header>(file, 0).frameCount;
  // This is checked on each call, not just at set-up, so a sampler refuses a table entry that no
  // longer points into the file.
  if (at < tableEnd || !FieldFits(at, sizeof(Tod2Frame), bytes)) return false;
  *position = at;
  return true;
}

// The packets of one frame record. Every packet has at least one row and the rows its kind
// reads, inside the file; a packet that breaks this ends the walk and marks it broken.
struct PacketCursor {
  const std::uint8_t* file;
  std::size_t bytes;
  // File offset of the next packet's head; packets follow the frame record directly, one behind
  // the other.
  std::uint64_t position;
  std::uint32_t remaining;
  // Tells a bad packet from the normal end of the list. Set-up refuses a file over it, while the
  // samplers just stop walking.
  bool broken;

  // The frame offset must come from Tod2FramePosition, which has checked that the frame record
  // lies inside the file.
  PacketCursor(const std::uint8_t* f, std::size_t size, std::uint64_t frame)
      : file(f),
        bytes(size),
        position(frame + sizeof(Tod2Frame)),
        remaining(ReadLeField<Tod2Frame>(f, frame).packetCount),
        broken(false) {}

  bool Next(std::uint64_t* at, Tod2PacketHead* head) {
    if (remaining == 0 || broken) return false;
    if (!FieldFits(position, sizeof(Tod2PacketHead), bytes)) return broken = true, false;
    Tod2PacketHead h = ReadLeField<Tod2PacketHead>(file, position);
    // A packet of zero rows would leave the cursor standing on the same spot. Comparing with
    // RowsRead here lets the pose code read its rows without tests of its own.
    if (h.rows == 0 || h.rows < RowsRead(h.kind) || !FieldFits(position, 16ull * h.rows, bytes))
      return broken = true, false;
    *at = position;
    *head = h;
    // The step uses the stored row count, not the rows read, so a kind 2 packet with 4 rows moves
    // on 64 bytes although one row is used.
    position += 16ull * h.rows;
    --remaining;
    return true;
  }
};

// Row 0 begins at the packet's own offset, the same place its head is read from; there is no
// separate space between head and rows.
Vec4 Row(const std::uint8_t* file, std::uint64_t packet, int row) {
  return ReadLeField<Vec4>(file, packet + 16ull * row);
}

// Replaces whatever the file holds in w, so scale and translation rows enter the matrix builders
// with w = 1.
Vec4 Point(Vec4 v) { return {v.x, v.y, v.z, 1.0f}; }

// The pose a bone packet gives; the rest values fill what its kind leaves out.
BonePose ExtractTod2PacketPose(const std::uint8_t* file, std::uint64_t packet, std::uint8_t kind,
                               const BonePose& rest) {
  BonePose p = rest;
  p.quaternion = IsQuaternionPacket(kind);
  switch (kind) {
    case 0:
      p.scale = Point(Row(file, packet, 0));
      p.rotation = Row(file, packet, 1);
      p.translation = Point(Row(file, packet, 2));
      break;
    case 1:
      p.rotation = Row(file, packet, 0);
      p.translation = Point(Row(file, packet, 1));
      break;
    case 2:
      p.rotation = Row(file, packet, 0);
      break;
    // Kind 12 stores scale, translation, rotation, while kind 0 stores scale, rotation,
    // translation; the two orders must not be merged.
    case 12:
      p.scale = Point(Row(file, packet, 0));
      p.translation = Point(Row(file, packet, 1));
      p.rotation = Row(file, packet, 2);
      break;
    case 13:
      p.translation = Point(Row(file, packet, 0));
      p.rotation = Row(file, packet, 1);
      break;
    case 14:
      // The rotation is in the second row; the first is left unread, and scale and translation
      // keep their rest values.
      p.rotation = Row(file, packet, 1);
      break;
    default:
      break;
  }
  return p;
}

bool FrameAt(const MotionClip* clip, float t, std::uint64_t* frame) {
  // Keeps FrameIndex from computing 0 - 1 for a clip without frames.
  if (clip->frameCount == 0) return false;
  return Tod2FramePosition(clip->file, clip->fileBytes, FrameIndex(t, clip->frameCount), frame);
}

// One record is used as it is, with no interpolation between frames, so t = 1.9 shows record 1. A
// bone without a packet in that record keeps the matrix it had before the call.
void SampleTod2Clip(DrawNode* node, const MotionClip* clip, float t) {
  std::uint64_t frame;
  if (!FrameAt(clip, t, &frame)) return;
  std::uint32_t count = PosableBoneCount(node);
  PacketCursor packets(clip->file, clip->fileBytes, frame);
  std::uint64_t at;
  Tod2PacketHead head;
  while (packets.Next(&at, &head)) {
    // Skipping bones the node does not have lets a clip made for a larger skeleton play on a
    // smaller model.
    if (!IsBonePacket(head.kind) || head.bone >= count) continue;
    WritePose(node, head.bone,
              ExtractTod2PacketPose(clip->file, at, head.kind, RestPose(node, head.bone)));
  }
}

// Packets are paired by their place in the two records, not by a search for the bone. If A lists
// bones 0, 1, 2 and B lists 0, 2, only bone 0 blends: the second pair names different bones and
// then B has ended. Bones without a matching pair keep their matrices.
void BlendTod2Clips(DrawNode* node, const MotionClip* a, const MotionClip* b, float ta, float tb,
                    float w) {
  std::uint64_t frameA, frameB;
  if (!FrameAt(a, ta, &frameA) || !FrameAt(b, tb, &frameB)) return;
  std::uint32_t count = PosableBoneCount(node);
  PacketCursor packetsA(a->file, a->fileBytes, frameA);
  PacketCursor packetsB(b->file, b->fileBytes, frameB);
  std::uint64_t atA, atB;
  Tod2PacketHead headA, headB;
  while (packetsA.Next(&atA, &headA) && packetsB.Next(&atB, &headB)) {
    // Only pairs that pose the same bone the same way blend.
    if (!IsBonePacket(headA.kind) || !IsBonePacket(headB.kind) || headA.bone != headB.bone ||
        IsQuaternionPacket(headA.kind) != IsQuaternionPacket(headB.kind) || headA.bone >= count)
      continue;
    BonePose rest = RestPose(node, headA.bone);
    WritePose(node, headA.bone,
              BlendPoses(ExtractTod2PacketPose(a->file, atA, headA.kind, rest),
                         ExtractTod2PacketPose(b->file, atB, headB.kind, rest), w));
  }
}

// Works in two passes. The first walks every packet of every frame and writes nothing, so a
// refused file stays as it was; only then is the table relocated.
int SetUpFrameClip(MotionClip* clip) {
  std::uint8_t* file = clip->file;
  std::size_t bytes = clip->fileBytes;
  if (bytes < sizeof(Tod2Header)) return 0;
  std::uint16_t frames = ReadLeField<Tod2Header>(file, 0).frameCount;
  if (!FieldFits(sizeof(Tod2Header), 4ull * frames, bytes)) return 0;

  std::uint32_t kind = kClipFrameBones;
  // The clip counts as a bone clip unless some frame's first packet has kind 6, 7 or 8. The first
  // frame that does settles the kind, and later frames cannot change it.
  bool decided = false;
  std::uint32_t bones = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    std::uint64_t frame;
    if (!Tod2FramePosition(file, bytes, i, &frame)) return 0;
    PacketCursor packets(file, bytes, frame);
    std::uint64_t at;
    Tod2PacketHead head;
    bool first = true;
    while (packets.Next(&at, &head)) {
      if (first && !decided) {
        if (head.kind == 6) kind = kClipFrameCamera, decided = true;
        if (head.kind == 7 || head.kind == 8) kind = kClipFrameLights, decided = true;
      }
      first = false;
      // Highest bone index plus one, not the number of bones that have packets: a file that poses
      // only bone 9 yields 10.
      bones = std::max<std::uint32_t>(bones, head.bone + 1u);
    }
    if (packets.broken) return 0;
  }

  // A file that is already relocated keeps its addresses, since adding the base a second time
  // would spoil them. The first pass has checked those addresses against the file's present place.
  if (!file[offsetof(Tod2Header, relocated)]) {
    std::uint32_t base = GameAddress(file);
    for (std::uint32_t i = 0; i < frames; ++i) {
      std::size_t at = sizeof(Tod2Header) + 4ull * i;
      // The product fits in 32 bits because the first pass found the offset inside the file, whose
      // size InitMotionClip limits. With the file at 0x10000, entry 5 becomes 0x10050, and release
      // computes 0x50 / 16 = 5 again.
      WriteLeField<std::uint32_t>(file, at, base + ReadLeField<std::uint32_t>(file, at) * 16);
    }
    // The flag and the table must change together, because Tod2FramePosition uses the flag to
    // decide how to read an entry.
    file[offsetof(Tod2Header, relocated)] = 1;
  }
  clip->kind = kind;
  clip->frameCount = frames;
  // The count is held at 65535 so that it cannot wrap when narrowed to 16 bits.
  clip->boneCount =
      kind == kClipFrameBones ? static_cast<std::uint16_t>(std::min(bones, 0xFFFFu)) : 0;
  return 1;
}

// ---- Curve clips

// Linked keys end at a zero distance or where the next key would pass the file end.
bool ReadLinkedKey(const std::uint8_t* at, const std::uint8_t* end, FcvdLinkedKey* key) {
  if (!at || at > end || end - at < static_cast<std::ptrdiff_t>(sizeof(FcvdLinkedKey)))
    return false;
  *key = ReadLeField<FcvdLinkedKey>(at);
  return true;
}

const std::uint8_t* NextLinkedKey(const std::uint8_t* at, const FcvdLinkedKey& key,
                                  const std::uint8_t* end) {
  if (key.distance == 0) return nullptr;
  // The distance counts 4-byte words from the start of this key, so 2 means the next key begins 8
  // bytes on.
  std::ptrdiff_t step = 4 * static_cast<std::ptrdiff_t>(key.distance);
  // The remaining bytes are compared before the pointer is formed, so no pointer past the file
  // comes into being. Callers can therefore ignore ReadLinkedKey's result for a key found this
  // way.
  if (end - at < step + static_cast<std::ptrdiff_t>(sizeof(FcvdLinkedKey))) return nullptr;
  return at + step;
}

// The value is that of the first key at or after t, not of the key last passed. With keys (0,
// 0.1), (4, 0.5), (9, -0.3), t = 2 and t = 4 both give 0.5 and t = 5 gives -0.3.
float StepCurve(const std::uint8_t* keys, const std::uint8_t* end, float t) {
  FcvdLinkedKey key;
  if (!ReadLinkedKey(keys, end, &key)) return 0.0f;
  for (const std::uint8_t* at = keys;;) {
    if (key.frame + kEpsilon >= t) return key.value;
    at = NextLinkedKey(at, key, end);
    if (!at) return key.value;  // past the last key: hold it
    ReadLinkedKey(at, end, &key);
  }
}

// Linear (cubic = false) or cubic Hermite segments between the keys around t.
//
// The cubic segment between keys p and n runs from value p (s = 0) to value n (s = 1); the
// tangents are Catmull-Rom's, scaled to the segment: at p (value after p − value before p) ×
// (segment length / span of the two), at n likewise with the keys around n. An end key with no
// neighbour outside the segment, or a zero span, takes the segment's own difference.
float SegmentCurve(const std::uint8_t* keys, const std::uint8_t* end, float t, bool cubic) {
  FcvdLinkedKey first;
  if (!ReadLinkedKey(keys, end, &first)) return 0.0f;
  // Times before the first key hold its value, so the walk below can assume that t lies beyond p.
  if (t <= first.frame) return first.value;
  FcvdLinkedKey before{}, p = first, n{};
  bool hasBefore = false, found = false;
  const std::uint8_t* at = keys;
  // The walk keeps the last two keys it passed. On a hit, p and n enclose t, before is the key
  // ahead of p if there is one, and at still points to n, which the search for the following key
  // needs.
  for (at = NextLinkedKey(at, p, end); at; at = NextLinkedKey(at, n, end)) {
    ReadLinkedKey(at, end, &n);
    if (n.frame + kEpsilon >= t) {
      found = true;
      break;
    }
    before = p, hasBefore = true;
    p = n;
  }
  // Also reached by a curve with a single key, and by a NaN time, for which every comparison above
  // is false.
  if (!found) return p.value;  // past the last key: hold it
  float length = static_cast<float>(n.frame) - static_cast<float>(p.frame);
  float s = length != 0.0f ? (t - p.frame) / length : 0.0f;  // no length: start of the segment
  // Between keys (4, 0.5) and (9, -0.3), t = 6.5 gives s = 0.5 and the value 0.1.
  if (!cubic) return (1.0f - s) * p.value + s * n.value;

  float chord = n.value - p.value;
  float tangentP = chord, tangentN = chord;
  // With (0, 0.1) before the keys (4, 0.5) and (9, -0.3), the tangent at p is (-0.3 - 0.1) * 5 /
  // 9, about -0.222. With (20, 0.2) after them, the tangent at n is (0.2 - 0.5) * 5 / 16, about
  // -0.094. At t = 6.5 the curve then gives about 0.084 instead of the linear 0.1.
  if (hasBefore) {
    float span = static_cast<float>(n.frame) - static_cast<float>(before.frame);
    if (span != 0.0f) tangentP = (n.value - before.value) * length / span;
  }
  FcvdLinkedKey after;
  const std::uint8_t* next = NextLinkedKey(at, n, end);
  if (next && ReadLinkedKey(next, end, &after)) {
    float span = static_cast<float>(after.frame) - static_cast<float>(p.frame);
    if (span != 0.0f) tangentN = (after.value - p.value) * length / span;
  }
  float s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * p.value + (-2 * s3 + 3 * s2) * n.value +
         (s3 - 2 * s2 + s) * tangentP + (s3 - s2) * tangentN;
}

// A binary search for the first key whose end frame is not before t, which needs the keys in
// rising order of end frame. Each key holds one quadratic for the stretch that ends at its end
// frame.
float QuadraticCurve(const std::uint8_t* keys, const std::uint8_t* end, std::uint32_t count,
                     float t) {
  if (keys > end) return 0.0f;
  // Limits the count to the whole 16-byte keys that lie before the end of the file, so the search
  // cannot read past it.
  count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count, static_cast<std::uint64_t>(end - keys) / 16));
  if (count == 0) return 0.0f;
  auto key = [&](std::uint32_t k) { return ReadLeField<FcvdQuadraticKey>(keys, 16ull * k); };
  std::uint32_t lo = 0, hi = count;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    if (key(mid).endFrame + kEpsilon >= t) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  FcvdQuadraticKey k = key(std::min(lo, count - 1));
  if (lo == count) t = k.endFrame;  // past the last key: hold its end value
  // The polynomial takes clip time itself, not time since the key's start. With keys (5; 0.1, 0.2,
  // 0) and (20; 1, 0, 0.01), t = 10 uses the second and gives 1 + 0.01 * 100 = 2, and t = 30 is
  // held at frame 20 and gives 5.
  return k.c[0] + k.c[1] * t + k.c[2] * t * t;
}

// Reads the curve's head directly, so the slot must hold a curve; RowIsQuaternion tests that
// first.
std::uint8_t CurveChannel(const MotionCurveRef& ref) { return ref.curve[5]; }

// Leaves out untouched for an empty slot, which is how the rest values survive in CurveRowPose.
bool SlotValue(const MotionCurveRef* row, int slot, float t, float* out) {
  if (!row[slot].curve) return false;
  *out = EvaluateKeyframeCurve(&row[slot], t);
  return true;
}

// CurveSlot puts only channels 3 and 34 in slot 0 of a bone row, so a curve there that is not
// channel 3 belongs to a quaternion.
bool RowIsQuaternion(const MotionCurveRef* row) {
  return row[0].curve && CurveChannel(row[0]) != 3;
}

// Slots 0 to 2 hold rotation, 3 to 5 translation, 6 to 8 scale and 9 the quaternion's w. The
// quaternion flag comes from the caller so that a blend can read both rows the same way.
BonePose CurveRowPose(const MotionCurveRef* row, const BonePose& rest, float t, bool quaternion) {
  BonePose p = rest;
  SlotValue(row, 6, t, &p.scale.x);
  SlotValue(row, 7, t, &p.scale.y);
  SlotValue(row, 8, t, &p.scale.z);
  SlotValue(row, 3, t, &p.translation.x);
  SlotValue(row, 4, t, &p.translation.y);
  SlotValue(row, 5, t, &p.translation.z);
  p.quaternion = quaternion;
  // Without a curve in slot 0 an Euler row keeps its whole rest rotation, even if slots 1 or 2 are
  // filled.
  if (quaternion || row[0].curve) {
    SlotValue(row, 0, t, &p.rotation.x);
    SlotValue(row, 1, t, &p.rotation.y);
    SlotValue(row, 2, t, &p.rotation.z);
  }
  if (quaternion && !SlotValue(row, 9, t, &p.rotation.w)) {
    p.rotation.w = ImpliedW(p.rotation.x, p.rotation.y, p.rotation.z);
  }
  return p;
}

// Gives 0 for camera and light tables, whose slots are laid out differently and must not be read
// as bone rows.
std::uint32_t CurveRows(const MotionClip* clip) {
  return clip->kind == kClipCurveBones && clip->table ? clip->tableSlots / kBoneCurveSlots : 0;
}

void SampleCurveClip(DrawNode* node, const MotionClip* clip, float t) {
  std::uint32_t count = std::min(CurveRows(clip), PosableBoneCount(node));
  for (std::uint32_t i = 0; i < count; ++i) {
    const MotionCurveRef* row = clip->table + kBoneCurveSlots * i;
    // The bone is posed only if slot 0 or slot 9 is filled. A row with neither leaves the old
    // matrix, even when it has translation or scale curves.
    if (!row[0].curve && !row[9].curve) continue;
    WritePose(node, i, CurveRowPose(row, RestPose(node, i), t, RowIsQuaternion(row)));
  }
}

// Unlike SampleCurveClip, this writes every row both clips have, so a bone with curves in neither
// goes to its rest pose. Rows past the shorter table leave their bones alone.
void BlendCurveClips(DrawNode* node, const MotionClip* a, const MotionClip* b, float ta, float tb,
                     float w) {
  std::uint32_t count = std::min({CurveRows(a), CurveRows(b), PosableBoneCount(node)});
  for (std::uint32_t i = 0; i < count; ++i) {
    const MotionCurveRef* rowA = a->table + kBoneCurveSlots * i;
    const MotionCurveRef* rowB = b->table + kBoneCurveSlots * i;
    BonePose rest = RestPose(node, i);
    bool quaternion = RowIsQuaternion(rowA);
    WritePose(node, i,
              BlendPoses(CurveRowPose(rowA, rest, ta, quaternion),
                         CurveRowPose(rowB, rest, tb, quaternion), w));
  }
}

// Slot of a curve in a table of the given kind, or -1 when the channel is not used there.
int CurveSlot(std::uint32_t kind, std::uint8_t channel, std::uint16_t target) {
  // In bone tables Euler channels 3 to 5 and quaternion channels 34 to 36 share slots 0 to 2, so
  // one row cannot hold both. Channels 6 to 8 go to slots 3 to 5 and channels 0 to 2 to slots 6 to
  // 8.
  switch (kind) {
    case kClipCurveBones:
      if (channel == 3 || channel == 34) return 0;
      if (channel == 4 || channel == 35) return 1;
      if (channel == 5 || channel == 36) return 2;
      if (channel >= 6 && channel <= 8) return channel - 3;
      if (channel <= 2) return channel + 6;
      if (channel == 37) return 9;
      return -1;
    case kClipCurveCamera:
      return channel >= 9 && channel <= 16 ? channel - 9 : -1;
    case kClipCurveLights:
      // Targets 0 to 2 get six slots each, and all higher targets share slots 18 to 20. Channel 24
      // of target 2 goes to slot 6 * 2 + 1 = 13, and channel 21 of target 5 to slot 19.
      if (target >= 3) return channel >= 20 && channel <= 22 ? 18 + channel - 20 : -1;
      if (channel >= 17 && channel <= 19) return 6 * target + channel - 17;
      if (channel >= 23 && channel <= 25) return 6 * target + channel - 23;
      if (channel >= 20 && channel <= 22) return 6 * target + 3 + channel - 20;
      return -1;
    default:
      return -1;
  }
}

// Every check and the allocation come before the first write to the file, so a refusal leaves it
// unchanged. No relocation flag is kept for this format: entries are read as 16-byte units each
// time, so a live file must be released before it is set up again.
int SetUpCurveClip(Pool* pool, MotionClip* clip) {
  std::uint8_t* file = clip->file;
  std::size_t bytes = clip->fileBytes;
  if (bytes < sizeof(FcvdHeader)) return 0;
  FcvdHeader hd = ReadLeField<FcvdHeader>(file, 0);
  if (!FieldFits(sizeof(FcvdHeader), 4ull * hd.curveCount, bytes)) return 0;

  bool camera = false, lights = false;
  std::uint32_t rows = 0;
  for (std::uint32_t i = 0; i < hd.curveCount; ++i) {
    std::uint64_t at = 16ull * ReadLeField<std::uint32_t>(file, sizeof(FcvdHeader) + 4ull * i);
    // Relocating the table would rewrite a curve that lies in it.
    if (at < sizeof(FcvdHeader) + 4ull * hd.curveCount) return 0;
    if (!FieldFits(at, sizeof(FcvdCurve), bytes)) return 0;
    FcvdCurve curve = ReadLeField<FcvdCurve>(file, at);
    if (curve.interpolation > 3) return 0;
    // Quadratic keys form an array that must fit as a whole. For linked keys the first is enough,
    // because the walk checks each later one as it goes.
    std::uint64_t keys = curve.interpolation == 3 ? 16ull * curve.keyCount : sizeof(FcvdLinkedKey);
    if (!FieldFits(at + sizeof(FcvdCurve), keys, bytes)) return 0;
    // A single curve in the camera range makes the whole clip a camera clip, and failing that one
    // in the light range makes it a light clip. Curves whose channel has no slot in the chosen
    // table are then ignored.
    camera = camera || (curve.channel >= 9 && curve.channel <= 16);
    lights = lights || (curve.channel >= 17 && curve.channel <= 25);
    rows = std::max<std::uint32_t>(rows, curve.target + 1u);
  }

  clip->kind = camera ? kClipCurveCamera : lights ? kClipCurveLights : kClipCurveBones;
  clip->tableSlots = camera   ? kCameraCurveSlots
                     : lights ? kLightCurveSlots
                              : kBoneCurveSlots * rows;
  // A file without curves needs no table, and then even a null pool is accepted.
  if (clip->tableSlots) {
    if (!pool) return 0;
    // Zeroed memory matters here: a null curve pointer is what marks a slot as empty.
    clip->table = static_cast<MotionCurveRef*>(
        AllocPoolZeroed(pool, std::uint64_t{clip->tableSlots} * sizeof(MotionCurveRef)));
    if (!clip->table) return 0;
  }

  std::uint32_t base = GameAddress(file);
  for (std::uint32_t i = 0; i < hd.curveCount; ++i) {
    std::size_t entry = sizeof(FcvdHeader) + 4ull * i;
    std::uint32_t at = ReadLeField<std::uint32_t>(file, entry) * 16;
    // Done before the slot test, so curves that are not used are relocated too; ReleaseMotionClip
    // turns back every entry without asking which were used.
    WriteLeField<std::uint32_t>(file, entry, base + at);
    FcvdCurve curve = ReadLeField<FcvdCurve>(file, at);
    int slot = CurveSlot(clip->kind, curve.channel, curve.target);
    if (slot < 0) continue;
    std::uint64_t index =
        clip->kind == kClipCurveBones ? std::uint64_t{kBoneCurveSlots} * curve.target + slot : slot;
    // If two curves map to the same slot, the later one in the file wins. The end pointer goes
    // with the curve so that evaluation can stop at the end of the file without the clip.
    clip->table[index] = {file + at, file + bytes};
  }
  clip->frameCount = hd.frameCount;
  clip->boneCount =
      clip->kind == kClipCurveBones ? static_cast<std::uint16_t>(std::min(rows, 0xFFFFu)) : 0;
  return 1;
}

// ---- Quaternion clips

struct TrackView {
  std::uint64_t position;
  QuatTrack track;
  std::uint64_t keys;  // the rotation keys; the translation keys follow them
};

// Table entries count 16-byte units from the file's start, so 4 means byte 64. The bone is not
// compared with the clip's bone count; callers keep it below that.
bool TrackAt(const MotionClip* clip, std::uint32_t bone, TrackView* view) {
  const std::uint8_t* file = clip->file;
  std::size_t bytes = clip->fileBytes;
  if (!FieldFits(sizeof(QuatClipHeader), 2ull * (bone + 1), bytes)) return false;
  view->position = 16ull * ReadLeField<std::uint16_t>(file, sizeof(QuatClipHeader) + 2ull * bone);
  if (!FieldFits(view->position, sizeof(QuatTrack), bytes)) return false;
  view->track = ReadLeField<QuatTrack>(file, view->position);
  const QuatTrack& t = view->track;
  // The frame numbers of the rotation keys, 16 bits each, follow the track record directly, apart
  // from the keys themselves.
  if (!FieldFits(view->position + sizeof(QuatTrack), 2ull * t.rotationKeys, bytes)) return false;
  // This offset counts 16-byte units from the track, not from the file's start.
  view->keys = view->position + 16ull * t.rotationOffset;
  std::uint64_t keys =
      std::uint64_t{t.rotationKeys} + t.axisKeys[0] + t.axisKeys[1] + t.axisKeys[2];
  return FieldFits(view->keys, 16 * keys, bytes);
}

// A track without rotation keys keeps the identity rotation.
Vec4 TrackRotation(const std::uint8_t* file, const TrackView& view, float t) {
  std::uint32_t n = view.track.rotationKeys;
  if (n == 0) return {0.0f, 0.0f, 0.0f, 1.0f};
  auto frame = [&](std::uint32_t k) {
    return static_cast<float>(
        ReadLeField<std::uint16_t>(file, view.position + sizeof(QuatTrack) + 2ull * k));
  };
  auto key = [&](std::uint32_t k) { return ReadLeField<Vec4>(file, view.keys + 16ull * k); };
  if (t <= frame(0)) return key(0);
  for (std::uint32_t i = 1; i < n; ++i) {
    // Finds the first key at or after t, so t lies between keys i - 1 and i. With keys at 0, 5 and
    // 20, t = 2.5 blends the first two half and half.
    if (frame(i) >= t) {
      float length = frame(i) - frame(i - 1);
      float g = length != 0.0f ? (t - frame(i - 1)) / length : 0.0f;
      return Slerp(key(i - 1), key(i), g);
    }
  }
  return key(n - 1);  // past the last key: hold it
}

// One translation axis; an axis without keys keeps its rest value.
float TrackAxis(const std::uint8_t* file, const TrackView& view, int axis, float t, float rest) {
  const QuatTrack& track = view.track;
  std::uint32_t count = track.axisKeys[axis];
  if (count == 0) return rest;
  // The axes' keys lie one after another behind the rotation keys. With 3 rotation keys and 2 keys
  // for x, the y keys start at index 5.
  std::uint64_t first = track.rotationKeys;
  for (int a = 0; a < axis; ++a) first += track.axisKeys[a];
  QuatTranslationKey key{};
  for (std::uint32_t k = 0; k < count; ++k) {
    key = ReadLeField<QuatTranslationKey>(file, view.keys + 16 * (first + k));
    // Each key's quadratic takes clip time, as in QuadraticCurve. With x keys (10; 1, 0, 0) and
    // (20; 0, 1, 0), t = 15 gives 15 and t = 30 is held at 20.
    if (key.endFrame + kEpsilon >= t) return key.c[0] + key.c[1] * t + key.c[2] * t * t;
  }
  float end = static_cast<float>(key.endFrame);  // past the last key: hold its end value
  return key.c[0] + key.c[1] * end + key.c[2] * end * end;
}

bool QuatTrackPose(const DrawNode* node, const MotionClip* clip, std::uint32_t bone, float t,
                   BonePose* pose) {
  TrackView view;
  if (!TrackAt(clip, bone, &view)) return false;
  BonePose rest = RestPose(node, bone);
  // The format carries no scale, so the bone's own is used only when the model is flagged as
  // having scaled bones; otherwise the scale is 1.
  bool scaled = node->instance->flags & kModelScaledBones;
  pose->scale = scaled ? rest.scale : Vec4{1.0f, 1.0f, 1.0f, 1.0f};
  pose->rotation = TrackRotation(clip->file, view, t);
  pose->translation = rest.translation;
  // Keys on x act as the switch for the whole translation: without them y and z stay at rest as
  // well, whatever keys they have.
  if (view.track.axisKeys[0]) {
    pose->translation.x = TrackAxis(clip->file, view, 0, t, rest.translation.x);
    pose->translation.y = TrackAxis(clip->file, view, 1, t, rest.translation.y);
    pose->translation.z = TrackAxis(clip->file, view, 2, t, rest.translation.z);
  }
  pose->quaternion = true;
  return true;
}

void SampleQuatClip(DrawNode* node, const MotionClip* clip, float t) {
  std::uint32_t count = std::min<std::uint32_t>(clip->boneCount, PosableBoneCount(node));
  BonePose pose;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (QuatTrackPose(node, clip, i, t, &pose)) WritePose(node, i, pose);
  }
}

// A bone is written only when both tracks can be read; otherwise it keeps its present matrix.
void BlendQuatClips(DrawNode* node, const MotionClip* a, const MotionClip* b, float ta, float tb,
                    float w) {
  std::uint32_t count =
      std::min<std::uint32_t>({a->boneCount, b->boneCount, PosableBoneCount(node)});
  BonePose pa, pb;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (QuatTrackPose(node, a, i, ta, &pa) && QuatTrackPose(node, b, i, tb, &pb)) {
      WritePose(node, i, BlendPoses(pa, pb, w));
    }
  }
}

// Nothing in the file is rewritten, so release has nothing to turn back for this format. One
// unreadable track refuses the whole file.
int SetUpQuatClip(MotionClip* clip) {
  if (clip->fileBytes < sizeof(QuatClipHeader)) return 0;
  QuatClipHeader hd = ReadLeField<QuatClipHeader>(clip->file, 0);
  clip->boneCount = hd.boneCount;
  TrackView view;
  for (std::uint32_t i = 0; i < hd.boneCount; ++i) {
    if (!TrackAt(clip, i, &view)) return 0;
  }
  clip->kind = kClipQuaternion;
  clip->frameCount = hd.frameCount;
  return 1;
}

// ---- Channel clips

struct Channel {
  // Packs the bone in bits 0 to 7, the component in 8 to 12, the words per key in 13 to 15 and the
  // key count from bit 18 up. For example 0x00084301 is bone 1, component 3, two words per key,
  // two keys.
  std::uint32_t descriptor;
  std::uint64_t keys;  // file offset of the first key word
  std::uint32_t Bone() const { return descriptor & 0xFF; }
  std::uint32_t Component() const { return (descriptor >> 8) & 0x1F; }
  std::uint32_t KeyWords() const { return (descriptor >> 13) & 7; }
  std::uint32_t KeyCount() const { return descriptor >> 18; }
};

// The channels one after another. A channel's words lie inside the file, a constant's word
// too, and every cubic key's five words (end time, a, b, c, d) whatever its stride.
struct ChannelCursor {
  const std::uint8_t* file;
  std::size_t bytes;
  std::uint64_t position;
  std::uint32_t remaining;
  bool broken;

  // Reads the header unchecked, so the file must be at least that long; SetUpChannelClip tests
  // this before it makes a cursor.
  explicit ChannelCursor(const MotionClip* clip)
      : file(clip->file),
        bytes(clip->fileBytes),
        position(sizeof(ChannelClipHeader)),
        remaining(ReadLeField<ChannelClipHeader>(clip->file, 0).channelCount),
        broken(false) {}

  bool Next(Channel* channel) {
    if (remaining == 0 || broken) return false;
    if (!FieldFits(position, 4, bytes)) return broken = true, false;
    Channel c{ReadLeField<std::uint32_t>(file, position), position + 4};
    std::uint64_t stride = 4ull * c.KeyWords();
    std::uint64_t run = stride * c.KeyCount();
    bool ok = FieldFits(c.keys, run, bytes);
    // A channel with one word per key is a constant, and ChannelValue reads that word even when
    // the key count is 0.
    if (c.KeyWords() == 1) ok = ok && FieldFits(c.keys, 4, bytes);
    if (c.KeyWords() >= 2 && c.KeyCount()) {
      // A key is read as five words even if the stride is shorter. With two words per key and
      // three keys the run is 24 bytes, but the last key starts at 16 and is read up to 36.
      ok = ok && FieldFits(c.keys + stride * (c.KeyCount() - 1), 20, bytes);
    }
    if (!ok) return broken = true, false;
    *channel = c;
    position = c.keys + run;
    --remaining;
    return true;
  }
};

// The current sampler skips keys while t is past their end, the target sampler while t is at
// or past it. Past the last key the value holds at that key's end (g = 1); a key with no
// length starts at g = 0; a keyed channel without keys gives 0.
float ChannelValue(const std::uint8_t* file, const Channel& c, float t, bool target) {
  std::uint32_t words = c.KeyWords();
  if (words == 0) return 0.0f;
  if (words == 1) return ReadLeField<float>(file, c.keys);
  std::uint32_t count = c.KeyCount();
  if (count == 0) return 0.0f;
  auto key = [&](std::uint32_t k) { return c.keys + 4ull * words * k; };
  std::uint32_t k = 0;
  while (k < count) {
    float end = ReadLeField<float>(file, key(k));
    // When t equals a key's end, the current sampler stays on that key at g = 1, while the target
    // sampler moves to the next one at g = 0.
    if (target ? t >= end : t > end) {
      ++k;
    } else {
      break;
    }
  }
  bool hold = k == count;
  if (hold) k = count - 1;
  // A key begins where the one before it ends, and the first begins at time 0. With ends at 5 and
  // 20, t = 12.5 falls in the second key at g = 0.5.
  float t0 = k ? ReadLeField<float>(file, key(k - 1)) : 0.0f;
  float t1 = ReadLeField<float>(file, key(k));
  float g = hold ? 1.0f : (t1 != t0 ? (t - t0) / (t1 - t0) : 0.0f);
  float a = ReadLeField<float>(file, key(k) + 4), b = ReadLeField<float>(file, key(k) + 8),
        cc = ReadLeField<float>(file, key(k) + 12), d = ReadLeField<float>(file, key(k) + 16);
  // The cubic runs over g from 0 to 1, not over frames: it gives d at the key's start and a + b +
  // c + d at its end.
  return ((a * g + b) * g + cc) * g + d;
}

// Adds or takes off at most one turn, so 4 becomes about -2.28 and -pi becomes pi. Input within
// three half turns of zero comes out above -pi and up to pi.
float WrapAngle(float x) {
  if (x > kPiF) return x - kTwoPiF;
  if (x <= -kPiF) return x + kTwoPiF;
  return x;
}

// Components 0 to 2 are rotation and 3 to 5 translation. The index must be below 6, which is why
// the samplers skip components above 5.
float& CurrentComponent(ChannelWorkRecord& r, std::uint32_t k) {
  return k < 3 ? r.rotation[k] : r.translation[k - 3];
}
float& TargetComponent(ChannelWorkRecord& r, std::uint32_t k) {
  return k < 3 ? r.targetRotation[k] : r.targetTranslation[k - 3];
}

// Writes only the components the clip has. The others keep what the work record held from an
// earlier call, and touched marks the bones whose matrices must be rebuilt.
void SampleChannelClip(const MotionClip* clip, float t, ChannelWorkRecord* work,
                       std::uint32_t limit, bool* touched) {
  ChannelCursor channels(clip);
  Channel c;
  while (channels.Next(&c)) {
    if (c.Bone() >= limit || c.Component() > 5) continue;
    CurrentComponent(work[c.Bone()], c.Component()) = ChannelValue(clip->file, c, t, false);
    touched[c.Bone()] = true;
  }
}

// Components the clip does not sample keep target = current, so the continuity step and the
// blend leave them be.
void SampleChannelClipTarget(const MotionClip* clip, float t, ChannelWorkRecord* work,
                             std::uint32_t limit) {
  for (std::uint32_t b = 0; b < limit; ++b) {
    // The records outlive the call, so bits left by an earlier clip must be cleared, or its
    // components would be blended again.
    work[b].targetMask = 0;
    for (std::uint32_t k = 0; k < 6; ++k)
      TargetComponent(work[b], k) = CurrentComponent(work[b], k);
  }
  ChannelCursor channels(clip);
  Channel c;
  while (channels.Next(&c)) {
    if (c.Bone() >= limit || c.Component() > 5) continue;
    float v = ChannelValue(clip->file, c, t, true);
    // Brings the angle within one turn and keeps its sign, the same reduction KeepEulerContinuous
    // makes on the current angles.
    if (c.Component() < 3) v = std::fmod(v, kTwoPiF);
    TargetComponent(work[c.Bone()], c.Component()) = v;
    work[c.Bone()].targetMask |= 1u << c.Component();
  }
  for (std::uint32_t b = 0; b < limit; ++b) {
    // Must wait until all channels are read, because the three angles are judged together. It may
    // rewrite current angles the clip does not sample, since it can switch to another triple for
    // the same rotation.
    if (work[b].targetMask & 7) KeepEulerContinuous(work[b].rotation, work[b].targetRotation);
  }
}

// Each call covers 1/n of the distance that is left. From 0 toward 10 with n = 4 the value goes to
// 2.5 and then to 4.375; n = 1 lands on the target at once.
void ApproachChannelTarget(ChannelWorkRecord* work, std::uint32_t limit, float n) {
  for (std::uint32_t b = 0; b < limit; ++b) {
    for (std::uint32_t k = 0; k < 6; ++k) {
      if (!(work[b].targetMask & (1u << k))) continue;
      float& cur = CurrentComponent(work[b], k);
      cur += (TargetComponent(work[b], k) - cur) / n;
    }
  }
}

// Channel clips carry no scale, so it is fixed at 1. Bones that were not touched keep their
// matrices.
void BuildChannelPoseMatrices(DrawNode* node, const ChannelWorkRecord* work, std::uint32_t limit,
                              const bool* touched) {
  for (std::uint32_t b = 0; b < limit; ++b) {
    if (!touched[b]) continue;
    const ChannelWorkRecord& r = work[b];
    BuildScaleRotateTranslateMatrix(&node->bones[b], {1.0f, 1.0f, 1.0f, 1.0f},
                                    {r.rotation[0], r.rotation[1], r.rotation[2], 0.0f},
                                    {r.translation[0], r.translation[1], r.translation[2], 1.0f});
  }
}

// The node keeps its channel pose, so a negative time moves on from the pose it last showed.
// When the pose block cannot be had, a zeroed one on the stack stands in for this call.
struct ChannelPose {
  // Points either to the node's block or to scratch in this same object, so a ChannelPose must not
  // be copied or moved.
  ChannelWorkRecord* work;
  // Is 0 for a node without bone matrices, which makes all the loops below do nothing.
  std::uint32_t limit;
  ChannelWorkRecord scratch[kChannelWorkRecords];
  // Starts cleared on each call, unlike the work records, so only bones sampled in this call are
  // rebuilt.
  bool touched[kChannelWorkRecords];

  explicit ChannelPose(DrawNode* node)
      : work(nullptr),
        limit(node->bones ? std::min<std::uint32_t>(node->boneCount, kChannelWorkRecords) : 0),
        scratch{},
        touched{} {
    if (node->channelPose && node->channelPoseCount >= limit) {
      work = node->channelPose;
      return;
    }
    // An outgrown block is freed into the pool chosen here, so the node's pool must stay the same
    // while it owns a channel pose.
    Pool* pool = node->pool ? node->pool : MainPool();
    auto* block = limit ? static_cast<ChannelWorkRecord*>(AllocPoolZeroed(
                              pool, std::uint64_t{limit} * sizeof(ChannelWorkRecord)))
                        : nullptr;
    if (!block) {
      work = scratch;
      return;
    }
    if (node->channelPose) {
      // Carries the old records over so that a growing node does not lose its pose; the added
      // bones start from zero. The copy fits because this point is reached only when the old count
      // is below the limit.
      std::memcpy(static_cast<void*>(block), node->channelPose,
                  node->channelPoseCount * sizeof(ChannelWorkRecord));
      FreePoolBlock(pool, node->channelPose);
    }
    node->channelPose = block;
    node->channelPoseCount = limit;
    work = block;
  }

  // Current values at t, or for t < 0 one step of the approach toward frame 0.
  void Sample(const MotionClip* clip, float t) {
    // The negated test sends NaN to normal sampling, so only a truly negative time starts the
    // approach.
    if (!(t < 0.0f)) {
      SampleChannelClip(clip, t, work, limit, touched);
      return;
    }
    SampleChannelClipTarget(clip, 0.0f, work, limit);
    // The size of a negative time is the divisor: t = -4 moves a quarter of the way toward frame
    // 0, and t = -1 goes all the way.
    ApproachChannelTarget(work, limit, -t);
    for (std::uint32_t b = 0; b < limit; ++b) touched[b] = touched[b] || work[b].targetMask;
  }
};

void SampleChannelClipIntoNode(DrawNode* node, const MotionClip* clip, float t) {
  ChannelPose pose(node);
  pose.Sample(clip, t);
  BuildChannelPoseMatrices(node, pose.work, pose.limit, pose.touched);
}

// Clip a is sampled into the current values first, because the target step copies them for
// components b lacks and turns their angles toward b. The blended result stays in the node's
// records, so a later negative time moves on from it.
void BlendChannelClips(DrawNode* node, const MotionClip* a, const MotionClip* b, float ta, float tb,
                       float w) {
  ChannelPose pose(node);
  pose.Sample(a, ta);
  SampleChannelClipTarget(b, tb, pose.work, pose.limit);
  for (std::uint32_t bone = 0; bone < pose.limit; ++bone) {
    ChannelWorkRecord& r = pose.work[bone];
    if (!r.targetMask) continue;
    pose.touched[bone] = true;
    for (std::uint32_t k = 0; k < 6; ++k) {
      if (!(r.targetMask & (1u << k))) continue;
      float& cur = CurrentComponent(r, k);
      // A plain linear step is enough for angles too, as KeepEulerContinuous has already moved the
      // current ones to the near side of the target.
      cur += (TargetComponent(r, k) - cur) * w;
    }
  }
  BuildChannelPoseMatrices(node, pose.work, pose.limit, pose.touched);
}

int SetUpChannelClip(MotionClip* clip) {
  if (clip->fileBytes < sizeof(ChannelClipHeader)) return 0;
  ChannelCursor channels(clip);
  Channel c;
  // The empty loop runs the cursor's checks over every channel, so one that does not fit refuses
  // the file here.
  while (channels.Next(&c)) {
  }
  if (channels.broken) return 0;
  clip->kind = kClipChannel;
  // Set to 1 however many bones the channels name; the channel samplers take their limit from the
  // node instead.
  clip->boneCount = 1;
  clip->frameCount =
      static_cast<std::uint16_t>(ReadLeField<ChannelClipHeader>(clip->file, 0).frameCount);
  return 1;
}

// The file pointer is the sign of a live clip: set-up stores it, and a failed set-up or a release
// clears it.
bool IsLive(const MotionClip* clip) { return clip && clip->file; }

}  // namespace

// Shifts b by one turn when the two angles are more than pi apart. From 3 to -3 with weight 0.75,
// b becomes about 3.283, the blend about 3.212, and the result wraps to about -3.071.
float BlendEulerAngle(float a, float b, float weight) {
  if (b - a > kPiF) {
    b -= kTwoPiF;
  } else if (a - b > kPiF) {
    b += kTwoPiF;
  }
  float r = a + (b - a) * weight;
  if (r > kPiF) r -= kTwoPiF;
  return r;
}

void KeepEulerContinuous(float* cur, const float* target) {
  for (int k = 0; k < 3; ++k) cur[k] = std::fmod(cur[k], kTwoPiF);
  // For Euler angles with y as the middle axis, (x + pi, pi - y, z + pi) is the same rotation as
  // (x, y, z). Both triples are weighed, since either may lie nearer to the target.
  float alt[3] = {WrapAngle(cur[0] + kPiF), WrapAngle(kPiF - cur[1]), WrapAngle(cur[2] + kPiF)};
  float d1 = 0.0f, d2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    d1 += std::fabs(WrapAngle(target[k] - cur[k]));
    d2 += std::fabs(WrapAngle(target[k] - alt[k]));
  }
  float base[3];
  // Takes the triple with the smaller summed distance to the target; a tie goes to the alternative
  // one.
  for (int k = 0; k < 3; ++k) base[k] = d2 > d1 ? cur[k] : alt[k];
  // Re-expresses each angle so that it differs from the target by the short way only, which may
  // leave it outside -pi to pi. A current 3 with target -3 becomes about -3.283. The target itself
  // is not changed.
  for (int k = 0; k < 3; ++k) cur[k] = target[k] - WrapAngle(target[k] - base[k]);
}

float EvaluateKeyframeCurve(const MotionCurveRef* ref, float time) {
  // An empty slot gives 0, which cannot be told from a curve whose value is 0, so callers that
  // need a rest value test the pointer themselves, as SlotValue does.
  if (!ref || !ref->curve || ref->curve > ref->end ||
      ref->end - ref->curve < static_cast<std::ptrdiff_t>(sizeof(FcvdCurve)))
    return 0.0f;
  FcvdCurve curve = ReadLeField<FcvdCurve>(ref->curve, 0);
  const std::uint8_t* keys = ref->curve + sizeof(FcvdCurve);
  switch (curve.interpolation) {
    case 0:
      return StepCurve(keys, ref->end, time);
    case 1:
      return SegmentCurve(keys, ref->end, time, false);
    case 2:
      return SegmentCurve(keys, ref->end, time, true);
    case 3:
      // Only this form uses the stored key count; chains of linked keys mark their own end.
      return QuadraticCurve(keys, ref->end, curve.keyCount, time);
    default:
      return 0.0f;
  }
}

// Gives readers of camera and light frames the offset of a record. The output is written only on
// success.
bool MotionClipFrameRecord(const MotionClip* clip, std::uint32_t frame, std::uint64_t* at) {
  bool frames = clip && (clip->kind == kClipFrameBones || clip->kind == kClipFrameCamera ||
                         clip->kind == kClipFrameLights);
  if (!frames || !IsLive(clip) || frame >= clip->frameCount) return false;
  return Tod2FramePosition(clip->file, clip->fileBytes, frame, at);
}

int InitMotionClip(Pool* pool, MotionClip* clip, std::uint8_t* file, std::size_t bytes) {
  if (!clip) return 0;
  // Clears the record without looking at it, so fresh memory will do, but a live clip must be
  // released first or its table would be lost.
  std::memset(static_cast<void*>(clip), 0, sizeof(MotionClip));
  // Set-up writes game addresses into the file, so it must lie in the game address space.
  if (!file || bytes < 4 || bytes > 0xFFFFFFFFu || !IsInGameAddressSpace(file, bytes)) return 0;
  clip->file = file;
  clip->fileBytes = static_cast<std::uint32_t>(bytes);
  int ok = 0;
  if (ReadLeField<std::uint32_t>(file, 0) == kChannelClipMarker) {
    ok = SetUpChannelClip(clip);
  } else if (std::memcmp(file, "TOD2", 4) == 0) {
    ok = SetUpFrameClip(clip);
  } else if (std::memcmp(file, "FCSD", 4) == 0 || std::memcmp(file, "FCVQ", 4) == 0) {
    ok = SetUpQuatClip(clip);
  } else if (std::memcmp(file, "FCVD", 4) == 0) {
    ok = SetUpCurveClip(pool, clip);
  }
  if (!ok) {
    if (clip->table) FreePoolBlock(pool, clip->table);
    // A zeroed record is not live, so sampling or releasing it after a failure does nothing.
    std::memset(static_cast<void*>(clip), 0, sizeof(MotionClip));
  }
  return ok;
}

// On success the caller owns the record and gives it back with ReleaseMotionClip and then
// FreePoolBlock on the same pool; release alone does not free it.
MotionClip* CreateMotionClip(Pool* pool, std::uint8_t* file, std::size_t bytes) {
  if (!pool) return nullptr;
  auto* clip = static_cast<MotionClip*>(AllocPool(pool, sizeof(MotionClip)));
  if (!clip) return nullptr;
  if (InitMotionClip(pool, clip, file, bytes)) return clip;
  ReleaseMotionClip(pool, clip);
  FreePoolBlock(pool, clip);
  return nullptr;
}

void ReleaseMotionClip(Pool* pool, MotionClip* clip) {
  if (!IsLive(clip)) return;
  std::uint8_t* file = clip->file;
  std::uint32_t base = TryGameAddress(file);
  auto restore = [&](std::size_t table, std::uint32_t entries) {
    for (std::uint32_t i = 0; i < entries; ++i) {
      std::size_t at = table + 4ull * i;
      std::uint32_t entry = ReadLeField<std::uint32_t>(file, at);
      // The exact inverse of the relocation at set-up. Entries below the base, and all entries
      // when the file has no game address, stay as they are.
      if (base && entry >= base) WriteLeField<std::uint32_t>(file, at, (entry - base) / 16);
    }
  };
  switch (clip->kind) {
    case kClipFrameBones:
      // Camera and light frame clips take the default branch and stay relocated. Their flag
      // remains set, so set-up accepts them again at the same address.
      if (file[offsetof(Tod2Header, relocated)]) {
        restore(sizeof(Tod2Header), ReadLeField<Tod2Header>(file, 0).frameCount);
        file[offsetof(Tod2Header, relocated)] = 0;
      }
      break;
    case kClipCurveBones:
    case kClipCurveCamera:
    case kClipCurveLights:
      // The table must go back to the pool it was set up from; a null pool stands for the main
      // heap's.
      if (clip->table) FreePoolBlock(pool ? pool : MainPool(), clip->table);
      restore(sizeof(FcvdHeader), ReadLeField<FcvdHeader>(file, 0).curveCount);
      break;
    default:
      break;
  }
  // A released record samples nothing and is not released twice.
  clip->table = nullptr;
  clip->tableSlots = 0;
  // Only the table and the file pointer are dropped; kind, frame count and bone count can still be
  // read afterwards.
  clip->file = nullptr;
}

// Writes the clip's pose at the given time into the node's bone matrices.
void DrawModelChunk(DrawNode* node, MotionClip* clip, float time) {
  if (!node || !node->bones || !IsLive(clip)) return;
  switch (clip->kind) {
    case kClipFrameBones:
      SampleTod2Clip(node, clip, time);
      break;
    case kClipCurveBones:
      SampleCurveClip(node, clip, time);
      break;
    case kClipQuaternion:
      SampleQuatClip(node, clip, time);
      break;
    case kClipChannel:
      SampleChannelClipIntoNode(node, clip, time);
      break;
    default:
      break;  // camera and light clips are read by their owners
  }
}

// Weight 0 gives clip A and weight 1 clip B, each read at its own time. The same clip may be
// passed twice to blend two of its moments.
void BlendMotionClips(DrawNode* node, MotionClip* clipA, MotionClip* clipB, float timeA,
                      float timeB, float weight) {
  if (!node || !node->bones || !IsLive(clipA)) return;
  // Without a second clip of the same kind there is nothing to blend with.
  if (!IsLive(clipB) || clipB->kind != clipA->kind) {
    DrawModelChunk(node, clipA, timeA);
    return;
  }
  switch (clipA->kind) {
    case kClipFrameBones:
      BlendTod2Clips(node, clipA, clipB, timeA, timeB, weight);
      break;
    case kClipCurveBones:
      BlendCurveClips(node, clipA, clipB, timeA, timeB, weight);
      break;
    case kClipQuaternion:
      BlendQuatClips(node, clipA, clipB, timeA, timeB, weight);
      break;
    case kClipChannel:
      BlendChannelClips(node, clipA, clipB, timeA, timeB, weight);
      break;
    default:
      break;
  }
}
