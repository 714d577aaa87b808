// Synthetic model and motion files for the tests and fuzz targets: small, valid files laid out
// as the loaders expect, with the offsets of their parts so a test can garble one field.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/game_memory.h"
#include "core/math3d.h"
#include "render/model_files.h"
#include "render/motion_clips.h"

namespace model_test_files {

// Pi as the test files write their angles, in single precision.
inline constexpr float kPi32 = 3.14159265f;

using Bytes = std::vector<std::uint8_t>;

// Writes the raw bytes of a value at an offset, growing the buffer when the value ends past it;
// any gap is filled with zeros. Passing b.size() as the offset appends, while an offset inside the
// buffer overwrites in place, which is how the writers fill in fields they learn late. The value
// must not live inside the same buffer, since growing may move it.
template <class T>
void Put(Bytes& b, std::size_t at, const T& value) {
  if (b.size() < at + sizeof(T)) b.resize(at + sizeof(T));
  std::memcpy(b.data() + at, &value, sizeof(T));
}

// Copies through memcpy, so the offset needs no alignment. There is no range check: at + sizeof(T)
// must lie within the buffer.
template <class T>
T Get(const Bytes& b, std::size_t at) {
  T value;
  std::memcpy(&value, b.data() + at, sizeof(T));
  return value;
}

// Pads with zeros up to the next multiple of a: with a = 16, size 93 becomes 96 and size 96 stays.
// Offsets that are stored divided by 16 rely on this being called first.
inline void Align(Bytes& b, std::size_t a) { b.resize((b.size() + a - 1) / a * a); }

// ---- Models

struct BoneSpec {
  std::uint16_t parent = kRootBoneParent;
  float scale[3] = {1, 1, 1};
  float rotation[3] = {0, 0, 0};
  float translation[3] = {0, 0, 0};
};

// The count is in primitives, not indices: the box model's 36 indices go with a count of 12.
struct DrawSpec {
  std::uint32_t kind = 5;  // the file's triangle list (4 once built)
  std::uint32_t first = 0;
  std::uint32_t count = 1;
};

// WriteModelFile keeps only groups whose list is 0 or 1; one with another value is neither counted
// nor written. The mesh field is an index into the model's meshes.
struct GroupSpec {
  int list = 0;
  std::uint16_t bone = 0;
  std::uint16_t flags = 0;
  std::uint16_t cell = 0;
  std::uint16_t palette[4] = {0, 0, 0, 0};
  std::uint32_t mesh = 0;
  std::vector<DrawSpec> draws = std::vector<DrawSpec>(1);
};

// The fields are written as given, with no check against each other, so a test can make them
// disagree. The default stride of 36 is 12 bytes of position, 12 of normal, 4 of colour and 8 of
// texture coordinate.
struct MeshSpec {
  std::uint32_t fvf = 0x152;  // position, normal, colour, one texture coordinate
  std::uint32_t stride = 36;
  std::uint32_t vertexCount = 3;
  std::uint32_t indexFormat = 101;
  std::vector<std::uint32_t> indices{0, 1, 2};
  std::vector<std::uint8_t> vertexBytes;  // vertexCount x stride; empty: a byte pattern
};

struct ModelSpec {
  char version[4] = {'0', '0', '2', '0'};
  float boundsMin[3] = {-1, -2, -3};
  float boundsMax[3] = {4, 5, 6};
  std::vector<BoneSpec> bones = std::vector<BoneSpec>(1);
  std::vector<Mat4> extraMatrices;       // matrix-table entries behind the bones' own
  std::vector<XvmdPalettePair> palette;  // entry 0 first
  std::vector<MeshSpec> meshes = std::vector<MeshSpec>(1);
  std::vector<GroupSpec> groups = std::vector<GroupSpec>(1);
};

// Byte offsets from the start of the file, filled in by WriteModelFile. The headerPart value is
// where the vertex data begins, so everything a loader parses as structure lies below it.
struct ModelLayout {
  std::uint32_t headerPart = 0;
  std::uint32_t matrixTable = 0;
  std::uint32_t paletteTable = 0;
  std::uint32_t boneTable = 0;
  std::vector<std::uint32_t> groups;  // in the order of the offset table
  std::vector<std::uint32_t> indexData;
};

// Matrix-table entry of bone i: a translation by the bone's rest translation.
inline Mat4 BoneTableMatrix(const BoneSpec& bone) {
  // Rotation and scale do not enter the matrix; they reach the file only through the bone record.
  Mat4 m = MatrixIdentity();
  m.m[3][0] = bone.translation[0];
  m.m[3][1] = bone.translation[1];
  m.m[3][2] = bone.translation[2];
  return m;
}

// Vertex byte k of mesh i.
inline std::uint8_t VertexByte(std::uint32_t mesh, std::size_t k) {
  // The cast wraps modulo 256: in mesh 0, byte 36 is 253 and byte 37 is 4 (260 - 256). Mesh 1
  // starts at 41, so mixed-up meshes show.
  return static_cast<std::uint8_t>(mesh * 40 + k * 7 + 1);
}

// Lays the file out front to back: header, mesh records, group offset table, matrices, palette,
// bones, groups, indices, then vertex data. Header fields that depend on later positions are
// filled in once those are known.
inline Bytes WriteModelFile(const ModelSpec& spec, ModelLayout* layoutOut = nullptr) {
  ModelLayout layout;
  Bytes b(92, 0);
  std::memcpy(b.data(), "XVMD", 4);
  std::memcpy(b.data() + 4, spec.version, 4);
  for (int k = 0; k < 3; ++k) {
    Put(b, 24 + 4 * k, spec.boundsMin[k]);
    Put(b, 36 + 4 * k, spec.boundsMax[k]);
  }
  auto meshes = static_cast<std::uint32_t>(spec.meshes.size());
  // The offset table holds all of list 0 and then all of list 1, each in spec order. The indices
  // of layout.groups therefore follow this order, which can differ from that of spec.groups.
  std::vector<const GroupSpec*> ordered;
  std::uint32_t counts[2] = {0, 0};
  for (int list = 0; list < 2; ++list) {
    for (const GroupSpec& g : spec.groups) {
      if (g.list == list) ordered.push_back(&g), ++counts[list];
    }
  }
  Put(b, 80, meshes);
  Put(b, 84, counts[0]);
  Put(b, 88, counts[1]);
  // Reserves 52 bytes per mesh record and 4 per group offset before any data is appended. Without
  // it the appended tables would land where those records are written later.
  b.resize(92 + 52 * meshes + 4 * ordered.size(), 0);
  Align(b, 16);

  layout.matrixTable = static_cast<std::uint32_t>(b.size());
  for (const BoneSpec& bone : spec.bones) Put(b, b.size(), BoneTableMatrix(bone));
  for (const Mat4& m : spec.extraMatrices) Put(b, b.size(), m);
  // The palette's offset goes into the layout but not into the header; it starts right where the
  // matrix table ends. With no palette entries this is still the position it would have had.
  layout.paletteTable = static_cast<std::uint32_t>(b.size());
  for (const XvmdPalettePair& pair : spec.palette) Put(b, b.size(), pair);
  Align(b, 16);
  layout.boneTable = static_cast<std::uint32_t>(b.size());
  for (const BoneSpec& bone : spec.bones) {
    XvmdBone record{};
    record.parent = bone.parent;
    std::memcpy(record.scale, bone.scale, sizeof record.scale);
    std::memcpy(record.rotation, bone.rotation, sizeof record.rotation);
    std::memcpy(record.translation, bone.translation, sizeof record.translation);
    Put(b, b.size(), record);
  }
  // The matrix count covers the bones' entries and the extra ones, while offset 56 counts bones
  // alone: the sample model writes 4 and 2.
  Put(b, 48, static_cast<std::uint32_t>(spec.bones.size() + spec.extraMatrices.size()));
  Put(b, 52, layout.matrixTable);
  Put(b, 56, static_cast<std::uint32_t>(spec.bones.size()));
  Put(b, 60, layout.boneTable);

  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const GroupSpec& g = *ordered[i];
    Align(b, 4);
    // Taken after the alignment, so the offset names the record itself and not the padding before
    // it.
    auto at = static_cast<std::uint32_t>(b.size());
    layout.groups.push_back(at);
    Put(b, 92 + 52 * meshes + 4 * i, at);
    XvmdDrawGroup record{g.bone,
                         g.flags,
                         0,
                         g.cell,
                         {g.palette[0], g.palette[1], g.palette[2], g.palette[3]},
                         g.mesh,
                         static_cast<std::uint32_t>(g.draws.size())};
    Put(b, at, record);
    for (const DrawSpec& d : g.draws) {
      Put(b, b.size(), XvmdDrawRecord{d.kind, {0, 0}, d.first, d.count});
    }
  }

  for (std::uint32_t i = 0; i < meshes; ++i) {
    const MeshSpec& m = spec.meshes[i];
    Align(b, 4);
    auto at = static_cast<std::uint32_t>(b.size());
    layout.indexData.push_back(at);
    for (std::uint32_t index : m.indices) {
      // Only 102 selects 32-bit indices; any other format value, valid or not, writes 16-bit ones
      // and cuts off the upper half.
      if (m.indexFormat == 102) {
        Put(b, b.size(), index);
      } else {
        Put(b, b.size(), static_cast<std::uint16_t>(index));
      }
    }
    XvmdMesh record{};
    record.vertexFormat = m.fvf;
    record.stride = m.stride;
    record.vertexCount = m.vertexCount;
    record.indexFormat = m.indexFormat;
    record.indexCount = static_cast<std::uint32_t>(m.indices.size());
    record.indexOffset = at;
    Put(b, MeshRecordOffset(i), record);
  }
  Align(b, 16);
  layout.headerPart = static_cast<std::uint32_t>(b.size());
  // Vertex data needs a second pass over the meshes because it must follow the index data of all
  // of them. The start offset is put into the mesh record here, after the whole record was written
  // above; the other order would wipe it out.
  for (std::uint32_t i = 0; i < meshes; ++i) {
    Put(b, MeshRecordOffset(i) + 12, static_cast<std::uint32_t>(b.size()));
    // Widened before multiplying so a large count and stride do not wrap at 32 bits. Blocks are
    // packed without padding: a default first mesh takes 3 x 36 = 108 bytes, and the next starts
    // right behind it.
    std::size_t bytes = std::size_t{spec.meshes[i].vertexCount} * spec.meshes[i].stride;
    const std::vector<std::uint8_t>& given = spec.meshes[i].vertexBytes;
    // Given bytes that run short are completed with the pattern, and surplus ones are dropped, so
    // the block always has count x stride bytes.
    for (std::size_t k = 0; k < bytes; ++k)
      b.push_back(k < given.size() ? given[k] : VertexByte(i, k));
  }
  // The total size can be written only now that nothing more is appended.
  Put(b, 8, static_cast<std::uint32_t>(b.size()));
  if (layoutOut) *layoutOut = layout;
  return b;
}

// A chain of `count` bones (bone i hangs from i - 1) with distinct rest values.
inline ModelSpec ChainModel(std::uint32_t count) {
  ModelSpec spec;
  spec.bones.clear();
  // The different moduli keep neighbouring bones' rotations apart: bone 8 gets 0.1, -0.15 and
  // 0.04, with translation (9, 2, -4). A count of 0 gives a model without bones.
  for (std::uint32_t i = 0; i < count; ++i) {
    BoneSpec bone;
    bone.parent = i == 0 ? kRootBoneParent : static_cast<std::uint16_t>(i - 1);
    bone.rotation[0] = 0.1f * static_cast<float>(i % 7);
    bone.rotation[1] = -0.05f * static_cast<float>(i % 5);
    bone.rotation[2] = 0.02f * static_cast<float>(i % 3);
    bone.translation[0] = 1.0f + static_cast<float>(i);
    bone.translation[1] = 2.0f;
    bone.translation[2] = -0.5f * static_cast<float>(i);
    spec.bones.push_back(bone);
  }
  return spec;
}

// A sample model: two meshes (16- and 32-bit indices), two bones, groups in both lists.
inline ModelSpec SampleModel() {
  ModelSpec spec = ChainModel(2);
  MeshSpec second;
  second.fvf = 0x1152;
  second.stride = 40;
  second.vertexCount = 4;
  second.indexFormat = 102;
  second.indices = {0, 1, 2, 3, 2, 1};
  spec.meshes.push_back(second);
  spec.palette = {{0, 0}, {0, 0}, {0, 1}};
  spec.extraMatrices = {MatrixScaling(2, 2, 2), MatrixScaling(3, 3, 3)};
  GroupSpec rigid;
  rigid.draws = {{5, 0, 1}, {3, 0, 2}};
  GroupSpec skinned;
  skinned.list = 1;
  skinned.flags = kGroupTwoBones | kGroupTextured;
  // These are indices into spec.palette, picking the pairs {0, 0} and {0, 1}.
  skinned.palette[0] = 1;
  skinned.palette[1] = 2;
  skinned.mesh = 1;
  skinned.draws = {{7, 0, 2}, {6, 1, 3}};
  spec.groups = {rigid, skinned};
  return spec;
}

// Adds a box to a mesh of 36-byte rigid vertices (position, outward normal, the colour, uv 0):
// 24 vertices around `centre` with half extents `half`, 12 triangles.
inline void AddBoxToMesh(MeshSpec& mesh, const float centre[3], const float half[3],
                         std::uint32_t colour) {
  for (int axis = 0; axis < 3; ++axis) {
    for (float sign : {-1.0f, 1.0f}) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      // Numbers the face's vertices after those already present, so several boxes can share one
      // mesh. It assumes the existing bytes are whole 36-byte vertices.
      const auto first = static_cast<std::uint32_t>(mesh.vertexBytes.size() / 36);
      // Each face has four vertices of its own because the normals differ between faces. Bit 0 of
      // the corner picks the side along u and bit 1 along v: corner 1 is (+, -) and corner 2 is
      // (-, +).
      for (int corner = 0; corner < 4; ++corner) {
        float position[3], normal[3] = {0, 0, 0};
        position[axis] = centre[axis] + sign * half[axis];
        position[u] = centre[u] + (corner & 1 ? 1.0f : -1.0f) * half[u];
        position[v] = centre[v] + (corner & 2 ? 1.0f : -1.0f) * half[v];
        normal[axis] = sign;
        std::uint8_t vertex[36] = {};
        std::memcpy(vertex, position, 12);
        std::memcpy(vertex + 12, normal, 12);
        std::memcpy(vertex + 24, &colour, 4);
        mesh.vertexBytes.insert(mesh.vertexBytes.end(), vertex, vertex + 36);
      }
      // Two triangles that share the diagonal between corners 1 and 2.
      for (std::uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) mesh.indices.push_back(first + k);
    }
  }
  mesh.vertexCount = static_cast<std::uint32_t>(mesh.vertexBytes.size() / 36);
}

// A box of one rigid group around the origin with the given half extents.
inline ModelSpec BoxModel(float hx, float hy, float hz, std::uint32_t colour = 0xFFFFFFFFu) {
  ModelSpec spec;
  spec.boundsMin[0] = -hx, spec.boundsMin[1] = -hy, spec.boundsMin[2] = -hz;
  spec.boundsMax[0] = hx, spec.boundsMax[1] = hy, spec.boundsMax[2] = hz;
  MeshSpec& mesh = spec.meshes[0];
  // A default mesh already holds the indices 0, 1, 2, which would otherwise stay as an extra
  // triangle before the box's own.
  mesh.indices.clear();
  const float centre[3] = {0, 0, 0}, half[3] = {hx, hy, hz};
  AddBoxToMesh(mesh, centre, half, colour);
  spec.groups[0].draws = {{5, 0, 12}};
  return spec;
}

// ---- Motion clips

// A frame-clip packet: its rows (row 0's fourth float is replaced by the packet header).
struct PacketSpec {
  std::uint16_t bone = 0;
  std::uint8_t kind = 0;
  std::vector<Vec4> rows;
};

// Starts with a 32-byte header and a table of 32-bit frame offsets in units of 16 bytes. With 3
// frames the table ends at 44, so the first frame starts at 48 and its entry is 3. The optional
// output receives plain byte offsets, appended to what it already holds.
inline Bytes WriteFrameClip(const std::vector<std::vector<PacketSpec>>& frames,
                            std::vector<std::uint32_t>* frameOffsets = nullptr) {
  Bytes b(32, 0);
  std::memcpy(b.data(), "TOD2", 4);
  Put(b, 28, static_cast<std::uint16_t>(frames.size()));
  b.resize(32 + 4 * frames.size(), 0);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    Align(b, 16);
    auto at = static_cast<std::uint32_t>(b.size());
    if (frameOffsets) frameOffsets->push_back(at);
    Put(b, 32 + 4 * f, at / 16);
    Put(b, at + 4, static_cast<std::uint32_t>(frames[f].size()));
    b.resize(at + 16, 0);
    for (const PacketSpec& p : frames[f]) {
      std::size_t packet = b.size();
      for (const Vec4& row : p.rows) Put(b, b.size(), row);
      // The header overlays bytes 12 to 15 of the packet, so it must come after the rows. A packet
      // without rows still grows to 16 bytes here, with a row count of 0. The count is one byte,
      // so 255 rows is the limit.
      Put(b, packet + 12, p.bone);
      Put(b, packet + 14, static_cast<std::uint8_t>(p.rows.size()));
      Put(b, packet + 15, p.kind);
    }
  }
  Align(b, 16);
  return b;
}

struct LinkedKeySpec {
  std::uint16_t frame;
  float value;
};

// Used by both curve and quaternion clips. The curve writer narrows the end to 16 bits, while the
// quaternion writer keeps all 32.
struct QuadraticKeySpec {
  std::uint32_t end;
  float c0, c1, c2;
};

struct CurveSpec {
  std::uint8_t interpolation = 1;
  std::uint8_t channel = 3;
  std::uint16_t target = 0;
  std::vector<LinkedKeySpec> keys;          // kinds 0 to 2
  std::vector<QuadraticKeySpec> quadratic;  // kind 3
};

// The frame count is at offset 12 and the curve count at 14, the reverse of WriteQuatClip.
inline Bytes WriteCurveClip(std::uint16_t frameCount, const std::vector<CurveSpec>& curves,
                            std::vector<std::uint32_t>* curveOffsets = nullptr) {
  Bytes b(16, 0);
  std::memcpy(b.data(), "FCVD", 4);
  Put(b, 12, frameCount);
  Put(b, 14, static_cast<std::uint16_t>(curves.size()));
  b.resize(16 + 4 * curves.size(), 0);
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const CurveSpec& c = curves[i];
    Align(b, 16);
    auto at = static_cast<std::uint32_t>(b.size());
    if (curveOffsets) curveOffsets->push_back(at);
    Put(b, 16 + 4 * i, at / 16);
    FcvdCurve header{
        0, c.interpolation, c.channel, c.target, static_cast<std::uint32_t>(c.quadratic.size()), 0};
    Put(b, at, header);
    if (c.interpolation == 3) {
      for (const QuadraticKeySpec& k : c.quadratic) {
        Put(b, b.size(),
            FcvdQuadraticKey{0, static_cast<std::uint16_t>(k.end), {k.c0, k.c1, k.c2}});
      }
    } else {
      for (std::size_t k = 0; k < c.keys.size(); ++k) {
        // Linked keys form a chain in which the last one has distance 0: three keys carry 2, 2, 0.
        // The header's count comes from the quadratic keys alone, so it does not tell how many
        // linked keys there are.
        std::uint16_t distance = k + 1 < c.keys.size() ? 2 : 0;
        Put(b, b.size(), FcvdLinkedKey{distance, c.keys[k].frame, c.keys[k].value});
      }
    }
  }
  Align(b, 16);
  return b;
}

struct TrackSpec {
  std::vector<std::uint16_t> frames;
  std::vector<Vec4> rotations;
  std::vector<QuadraticKeySpec> axes[3];
};

// Track offsets are 16-bit here, in units of 16 bytes. The magic must point to at least four
// bytes; passing another one gives the same layout under a different tag.
inline Bytes WriteQuatClip(std::uint16_t frameCount, const std::vector<TrackSpec>& tracks,
                           const char* magic = "FCSD") {
  Bytes b(16, 0);
  std::memcpy(b.data(), magic, 4);
  Put(b, 12, static_cast<std::uint16_t>(tracks.size()));
  Put(b, 14, frameCount);
  b.resize(16 + 2 * tracks.size(), 0);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TrackSpec& t = tracks[i];
    Align(b, 16);
    auto at = static_cast<std::uint32_t>(b.size());
    Put(b, 16 + 2 * i, static_cast<std::uint16_t>(at / 16));
    // The 10-byte header and the 2-byte frame numbers are rounded up to 16, since the header
    // stores the key position in 16-byte units. Three frames need 16 bytes and store 1; four need
    // 18, become 32 and store 2.
    std::size_t keysAt = (10 + 2 * t.frames.size() + 15) / 16 * 16;
    QuatTrack header{
        static_cast<std::uint16_t>(keysAt / 16),
        static_cast<std::uint16_t>(t.rotations.size()),
        {static_cast<std::uint16_t>(t.axes[0].size()), static_cast<std::uint16_t>(t.axes[1].size()),
         static_cast<std::uint16_t>(t.axes[2].size())}};
    Put(b, at, header);
    // The header has no count for the frame numbers, only for the rotations, so a valid track has
    // one frame number per rotation.
    for (std::size_t k = 0; k < t.frames.size(); ++k) Put(b, at + 10 + 2 * k, t.frames[k]);
    b.resize(at + keysAt, 0);
    for (const Vec4& q : t.rotations) Put(b, b.size(), q);
    for (const auto& axis : t.axes) {
      for (const QuadraticKeySpec& k : axis) {
        Put(b, b.size(), QuatTranslationKey{k.end, {k.c0, k.c1, k.c2}});
      }
    }
  }
  Align(b, 16);
  return b;
}

struct ChannelSpec {
  std::uint8_t bone = 0;
  std::uint8_t component = 0;  // 0-2 rotation, 3-5 translation
  std::uint8_t keyWords = 1;   // 0 none, 1 constant, 5 cubic keys (end, a, b, c, d)
  std::uint32_t keyCount = 1;
  std::vector<float> words;  // keyCount × keyWords
};
// A channel that holds one value all through.
inline ChannelSpec Constant(std::uint8_t bone, std::uint8_t component, float value) {
  return {bone, component, 1, 1, {value}};
}

// Bone in bits 0 to 7, component from bit 8, words per key from 13, key count from 18. Nothing is
// masked, so a component or keyWords above 31 spills into the next field. Bone 2, component 4, 5
// words and 3 keys give 0xCA402.
inline std::uint32_t ChannelDescriptor(const ChannelSpec& c) {
  return c.bone | (std::uint32_t{c.component} << 8) | (std::uint32_t{c.keyWords} << 13) |
         (c.keyCount << 18);
}

inline Bytes WriteChannelClip(std::uint32_t frameCount, const std::vector<ChannelSpec>& channels) {
  Bytes b;
  Put(b, 0, std::uint32_t{81});
  Put(b, 4, static_cast<std::uint32_t>(channels.size()));
  Put(b, 8, frameCount);
  // Channels follow each other without an offset table, so a reader finds the next one only from
  // the descriptor's sizes. A mismatch between keyCount x keyWords and the words given shifts
  // everything after it.
  for (const ChannelSpec& c : channels) {
    Put(b, b.size(), ChannelDescriptor(c));
    for (float w : c.words) Put(b, b.size(), w);
  }
  return b;
}

// A copy of a file in the main heap (motion files are used in place in the game address space).
class HeapFile {
 public:
  // An empty file still asks for 16 bytes. If the allocation fails, data() is null while size()
  // still gives the file's length, so callers should test the pointer.
  explicit HeapFile(const Bytes& bytes, Pool* pool = &GetMainHeap()->pool)
      : pool_(pool), size_(bytes.size()) {
    data_ = static_cast<std::uint8_t*>(AllocPool(pool_, bytes.empty() ? 16 : bytes.size()));
    if (data_ && !bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  }
  // The destructor frees the block, so a copy would free it twice.
  HeapFile(const HeapFile&) = delete;
  HeapFile& operator=(const HeapFile&) = delete;
  ~HeapFile() {
    if (data_) FreePoolBlock(pool_, data_);
  }
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  Pool* pool_;
  std::size_t size_;
  std::uint8_t* data_;
};

}  // namespace model_test_files
