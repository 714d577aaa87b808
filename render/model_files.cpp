/*
 * Checks model files, builds instances with device vertex and index buffers from them, and reads
 * their tables back with bounds tests. A file passes CheckModelFile, is copied as a header part
 * and a vertex part, and goes to BuildChecked; BuildModelInstanceBuffers takes the same route with
 * memory the caller supplies. The build writes into the header part itself (buffer handles,
 * primitive types, built flag), so the checks come first and also prove that those writes can't
 * hit another table. Releasing the buffers clears the handles and the flag again.
 */
#include "render/model_files.h"

#include <algorithm>
#include <vector>

#include "core/app_view.h"

namespace {

// These equal Direct3D's D3DFMT_INDEX16 and D3DFMT_INDEX32, which lets the mesh's format field go
// to CreateIndexBuffer unchanged.
constexpr std::uint32_t kIndexFormat16 = 101;
constexpr std::uint32_t kIndexFormat32 = 102;

// An unknown format gives size 0, which makes the mesh's index table empty for the checks and
// skips the scan of its indices.
std::uint32_t IndexSize(std::uint32_t format) {
  if (format == kIndexFormat16) return 2;
  if (format == kIndexFormat32) return 4;
  return 0;
}

// Indices an indexed draw of `count` primitives reads; -1 for a type no device draws.
std::int64_t IndicesOfDraw(std::uint32_t type, std::uint64_t count) {
  // Zero primitives read nothing, whatever the type; without this a strip of none would ask for 2
  // indices. Otherwise 10 triangles need 30 indices as a list and 12 as a strip.
  if (count == 0) return 0;
  switch (type) {
    case D3DPT_POINTLIST:
      return static_cast<std::int64_t>(count);
    case D3DPT_LINELIST:
      return static_cast<std::int64_t>(2 * count);
    case D3DPT_LINESTRIP:
      return static_cast<std::int64_t>(count + 1);
    case D3DPT_TRIANGLELIST:
      return static_cast<std::int64_t>(3 * count);
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return static_cast<std::int64_t>(count + 2);
    default:
      return -1;
  }
}

// The checks see the file's kinds before the build rewrites them, so they apply the build's
// mapping here: 5 becomes 4, a triangle list, while 3 and 4 both give 3, a line strip.
std::uint32_t BuiltPrimitiveType(std::uint32_t fileKind) {
  return fileKind > 3 ? fileKind - 1 : fileKind;
}

// A half-open range of header-part offsets: one ending at 140 and one beginning at 140 share no
// byte. The 64-bit ends keep sums of 32-bit file values from wrapping.
struct Span {
  std::uint64_t begin, end;
};

// Whether `bytes` from `offset` lie in [begin, end) of the header part.
bool Inside(std::uint64_t offset, std::uint64_t bytes, std::uint64_t begin, std::uint64_t end) {
  return offset >= begin && FieldFits(offset, bytes, end);
}

// Slots run through both lists, the second list's following the first's. The slot is not tested
// here, so callers bound it by the group counts.
std::uint32_t GroupOffsetAt(const std::uint8_t* header, std::uint32_t meshCount,
                            std::uint32_t slot) {
  return ReadLeField<std::uint32_t>(header, MeshRecordOffset(meshCount) + 4ull * slot);
}

// A NaN fails both comparisons and therefore counts as scaled.
bool ScaleIsUnit(float s) { return s > 0.999999f && s < 1.000001f; }

// Header copies and instances made by CreateModelInstance live in the main pool and vertex copies
// in the load pool; each block must go back to the pool it came from.
Pool* MainPool() { return &GetMainHeap()->pool; }
Pool* LoadPool() { return &GetLoadHeap()->pool; }

// Works on a half-built instance too: each pointer is tested by itself, so a slot with vertices
// but no indices is released correctly. Emptying the slot keeps a second call from releasing it
// again.
void ReleaseBuffers(ModelInstance* instance, std::uint32_t meshes) {
  if (instance->buffers) {
    for (std::uint32_t i = 0; i < instance->bufferCount; ++i) {
      if (instance->buffers[i].vertices) instance->buffers[i].vertices->Release();
      if (instance->buffers[i].indices) instance->buffers[i].indices->Release();
      instance->buffers[i] = {};
    }
  }
  for (std::uint32_t i = 0; i < meshes; ++i) {
    // These two words of the mesh record hold the buffer handles, and 0 means no buffer.
    WriteLeField<std::uint32_t>(instance->header, MeshRecordOffset(i) + 16, 0);
    WriteLeField<std::uint32_t>(instance->header, MeshRecordOffset(i) + 48, 0);
  }
}

// Frees only the pool memory. The device buffers must be released before this, because their only
// pointers here are in the block being freed.
void FreeBuildMemory(Pool* pool, ModelInstance* instance) {
  if (instance->bindMatrices) FreePoolBlock(pool, instance->bindMatrices);
  if (instance->buffers) FreePoolBlock(pool, instance->buffers);
  instance->bindMatrices = nullptr;
  instance->buffers = nullptr;
  instance->bufferCount = 0;
}

template <class Buffer>
bool FillBuffer(Buffer* buffer, const std::uint8_t* source, std::size_t bytes) {
  void* data = nullptr;
  // Offset and size 0 lock the whole buffer.
  if (FAILED(buffer->Lock(0, 0, &data, 0)) || !data) return false;
  std::memcpy(data, source, bytes);
  return SUCCEEDED(buffer->Unlock());
}

// Steps after the checks: flags, bind matrices, device buffers, primitive types, built flag.
int BuildChecked(Pool* pool, ModelInstance* instance) {
  std::uint8_t* header = instance->header;
  XvmdHeader hd = ReadLeField<XvmdHeader>(header, 0);
  // A built header is left alone, since its handles and primitive types are already rewritten.
  if (hd.built) return 1;

  instance->flags = 0;
  for (std::uint32_t i = 0; i < hd.boneCount; ++i) {
    XvmdBone bone = ReadLeField<XvmdBone>(header, hd.boneOffset + 40ull * i);
    // One axis of one bone away from 1 marks the whole model as scaled.
    if (!ScaleIsUnit(bone.scale[0]) || !ScaleIsUnit(bone.scale[1]) || !ScaleIsUnit(bone.scale[2])) {
      instance->flags = kModelScaledBones;
    }
  }

  IDirect3DDevice9* device = g_Device;
  // Nothing has been allocated yet, so there is nothing to undo.
  if (!device) return 0;

  if (hd.boneCount) {
    instance->bindMatrices =
        static_cast<Mat4*>(AllocPool(pool, std::uint64_t{hd.boneCount} * sizeof(Mat4)));
    if (!instance->bindMatrices) return 0;
    for (std::uint32_t i = 0; i < hd.boneCount; ++i) {
      XvmdBone bone = ReadLeField<XvmdBone>(header, hd.boneOffset + 40ull * i);
      Mat4 entry = ReadLeField<Mat4>(header, hd.matrixOffset + 64ull * i);
      // A parent's matrix is finished before its children need it, because the checks demand a
      // lower parent number. With bone 2 under 1 under 0, the result for bone 2 is entry 2 x entry
      // 1 x entry 0.
      instance->bindMatrices[i] = bone.parent == kRootBoneParent
                                      ? entry
                                      : MatrixMultiply(entry, instance->bindMatrices[bone.parent]);
    }
  }

  // The zeroed slots let a failed build tell created buffers from those it never reached.
  instance->buffers = static_cast<ModelMeshBuffers*>(
      AllocPoolZeroed(pool, std::uint64_t{hd.meshCount} * sizeof(ModelMeshBuffers)));
  if (!instance->buffers) {
    FreeBuildMemory(pool, instance);
    return 0;
  }
  // The count is set before the loop so that ReleaseBuffers walks the slots if a mesh fails.
  instance->bufferCount = hd.meshCount;

  std::size_t position = 0;
  for (std::uint32_t i = 0; i < hd.meshCount; ++i) {
    XvmdMesh mesh = ReadLeField<XvmdMesh>(header, MeshRecordOffset(i));
    ModelMeshBuffers& slot = instance->buffers[i];
    // The meshes' vertices lie end to end in the vertex part: 100 vertices of stride 32 put the
    // next mesh at byte 3200.
    std::size_t vertexBytes = std::size_t{mesh.vertexCount} * mesh.stride;
    std::size_t indexBytes = std::size_t{mesh.indexCount} * IndexSize(mesh.indexFormat);
    bool ok = SUCCEEDED(device->CreateVertexBuffer(static_cast<UINT>(vertexBytes),
                                                   D3DUSAGE_WRITEONLY, mesh.vertexFormat,
                                                   D3DPOOL_MANAGED, &slot.vertices, nullptr)) &&
              slot.vertices &&
              FillBuffer(slot.vertices, instance->vertices + position, vertexBytes);
    // A failed vertex buffer stops the chain here, and the cleanup below handles both cases.
    ok = ok &&
         SUCCEEDED(device->CreateIndexBuffer(static_cast<UINT>(indexBytes), D3DUSAGE_WRITEONLY,
                                             static_cast<D3DFORMAT>(mesh.indexFormat),
                                             D3DPOOL_MANAGED, &slot.indices, nullptr)) &&
         slot.indices && FillBuffer(slot.indices, header + mesh.indexOffset, indexBytes);
    if (!ok) {
      // Mesh i is included because it may already own a vertex buffer.
      ReleaseBuffers(instance, i + 1);
      FreeBuildMemory(pool, instance);
      return 0;
    }
    position += vertexBytes;
    // Both handles get the same number, as both buffers sit in slot i; adding 1 keeps 0 free for
    // no buffer.
    WriteLeField<std::uint32_t>(header, MeshRecordOffset(i) + 16, i + 1);
    WriteLeField<std::uint32_t>(header, MeshRecordOffset(i) + 48, i + 1);
  }

  // The checks keep every group apart from the other tables and from each other, so these
  // writes touch nothing that was checked. A group both lists name is rewritten once.
  std::vector<std::uint32_t> groups;
  for (std::uint32_t slotIndex = 0; slotIndex < hd.groupCounts[0] + hd.groupCounts[1]; ++slotIndex)
    groups.push_back(GroupOffsetAt(header, hd.meshCount, slotIndex));
  // The rewrite must meet each group once: a kind of 5 visited twice would go to 4 and then 3,
  // turning a triangle list into a line strip.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  for (std::uint32_t group : groups) {
    // Offset 20 in the group is its record count, and the records start at 24.
    std::uint32_t records = ReadLeField<std::uint32_t>(header, group + 20);
    for (std::uint32_t r = 0; r < records; ++r) {
      std::size_t at = group + 24 + 20ull * r;
      std::uint32_t kind = ReadLeField<std::uint32_t>(header, at);
      if (kind > 3) WriteLeField<std::uint32_t>(header, at, kind - 1);
    }
  }

  // The flag goes in last, so a build that failed on the way leaves the header marked as not
  // built.
  WriteLeField<std::uint32_t>(header, offsetof(XvmdHeader, built), 1);
  return 1;
}

}  // namespace

// Works in two stages. Each table and group is first bounded by itself, with what it refers to,
// and noted as a span; the spans are then compared for overlap. BuildChecked and the draw path
// index without further tests on the strength of this result.
bool CheckModelHeaderPart(const std::uint8_t* header, std::size_t headerBytes,
                          std::size_t vertexBytes) {
  // One whole mesh record must fit before mesh 0 can be read for the end of the header part.
  if (!header || headerBytes < MeshRecordOffset(1)) return false;
  XvmdHeader hd = ReadLeField<XvmdHeader>(header, 0);
  // The header part ends where mesh 0's vertices begin.
  if (hd.meshCount == 0) return false;
  std::uint64_t h = ReadLeField<std::uint32_t>(header, MeshRecordOffset(0) + 12);
  // The first byte that tables and groups may use. With 2 meshes and 3 + 1 groups it lies 104 + 16
  // = 120 bytes past the start of the mesh records.
  std::uint64_t tables = MeshRecordOffset(0) + 52ull * hd.meshCount +
                         4ull * (std::uint64_t{hd.groupCounts[0]} + hd.groupCounts[1]);
  if (h > headerBytes || tables > h) return false;

  // Every table lies behind the header, mesh records and group offsets (the build writes
  // there) and inside the header part.
  std::vector<Span> readOnly;
  // An empty table may sit anywhere.
  auto table = [&](std::uint64_t offset, std::uint64_t bytes) {
    if (bytes == 0) return true;
    if (!Inside(offset, bytes, tables, h)) return false;
    readOnly.push_back({offset, offset + bytes});
    return true;
  };

  // Bone i takes matrix i in the build, so there must be at least as many matrices as bones.
  if (hd.boneCount > hd.matrixCount) return false;
  if (!table(hd.boneOffset, 40ull * hd.boneCount)) return false;
  for (std::uint32_t i = 0; i < hd.boneCount; ++i) {
    XvmdBone bone = ReadLeField<XvmdBone>(header, hd.boneOffset + 40ull * i);
    // Bone 0 alone is the root; every other bone hangs from a lower one.
    if (i == 0 ? bone.parent != kRootBoneParent : bone.parent >= i) return false;
  }
  if (hd.matrixCount && !Inside(hd.matrixOffset, 64ull * hd.matrixCount, tables, h)) return false;
  // The palette pairs follow the matrices directly: 5 matrices at 400 put the pairs at 720.
  std::uint64_t paletteBase = hd.matrixOffset + 64ull * hd.matrixCount;

  std::uint64_t vertexTotal = 0;
  std::vector<std::vector<std::uint32_t>> strayIndices(hd.meshCount);  // ascending positions
  for (std::uint32_t i = 0; i < hd.meshCount; ++i) {
    XvmdMesh mesh = ReadLeField<XvmdMesh>(header, MeshRecordOffset(i));
    std::uint64_t bytes = std::uint64_t{mesh.vertexCount} * mesh.stride;
    // Byte sizes go to the device as 32-bit values, so a larger product would be cut short there.
    if (bytes > 0xFFFFFFFFu) return false;
    vertexTotal += bytes;
    std::uint32_t size = IndexSize(mesh.indexFormat);
    std::uint64_t indexBytes = std::uint64_t{mesh.indexCount} * size;
    if (indexBytes > 0xFFFFFFFFu || !table(mesh.indexOffset, indexBytes)) return false;
    // Indices past the vertices matter only where a draw reads them (below).
    for (std::uint32_t k = 0; k < mesh.indexCount && size; ++k) {
      std::uint32_t index = size == 2
                                ? ReadLeField<std::uint16_t>(header, mesh.indexOffset + 2ull * k)
                                : ReadLeField<std::uint32_t>(header, mesh.indexOffset + 4ull * k);
      // What is kept is the position in the index table, not the index value. Positions are added
      // in rising order, which the binary search below needs.
      if (index >= mesh.vertexCount) strayIndices[i].push_back(k);
    }
  }
  // The build copies the meshes' vertices one after another, so their sum is what must fit in the
  // vertex part.
  if (vertexTotal > vertexBytes) return false;

  // The extent of the pair table is learned from the groups: it grows to the highest pair that one
  // of them uses.
  std::uint64_t paletteEnd = paletteBase;
  std::vector<Span> groups;
  std::uint64_t slots = std::uint64_t{hd.groupCounts[0]} + hd.groupCounts[1];
  for (std::uint64_t s = 0; s < slots; ++s) {
    std::uint64_t offset = GroupOffsetAt(header, hd.meshCount, static_cast<std::uint32_t>(s));
    // The fixed part must fit before its record count can be read; the second test then covers the
    // records too.
    if (!Inside(offset, sizeof(XvmdDrawGroup), tables, h)) return false;
    XvmdDrawGroup group = ReadLeField<XvmdDrawGroup>(header, offset);
    std::uint64_t bytes = sizeof(XvmdDrawGroup) + 20ull * group.recordCount;
    if (!Inside(offset, bytes, tables, h)) return false;
    groups.push_back({offset, offset + bytes});
    if (group.mesh >= hd.meshCount) return false;
    XvmdMesh mesh = ReadLeField<XvmdMesh>(header, MeshRecordOffset(group.mesh));

    if (group.flags & (kGroupTwoBones | kGroupFourBones)) {
      int entries = (group.flags & kGroupFourBones) ? 4 : 2;
      // Stops at the first 0, as the draw does, so entries behind it are not looked at.
      for (int e = 0; e < entries && group.palette[e]; ++e) {
        std::uint32_t entry = group.palette[e];
        std::uint64_t at = paletteBase + 4ull * entry;
        if (!Inside(at, 4, tables, h)) return false;
        paletteEnd = std::max(paletteEnd, at + 4);
        XvmdPalettePair pair = ReadLeField<XvmdPalettePair>(header, at);
        if (pair.first >= hd.boneCount || pair.second >= hd.boneCount) return false;
        // A pair of equal bones draws with the node's matrix alone, so its entry may lie past the
        // matrix table.
        if (pair.first != pair.second && entry >= hd.matrixCount) return false;
      }
    } else if (group.bone >= hd.boneCount) {
      return false;
    }

    for (std::uint32_t r = 0; r < group.recordCount; ++r) {
      XvmdDrawRecord record =
          ReadLeField<XvmdDrawRecord>(header, offset + sizeof(XvmdDrawGroup) + 20ull * r);
      std::int64_t needed = IndicesOfDraw(BuiltPrimitiveType(record.kind), record.primitiveCount);
      // A type no device draws is refused at draw time; its range means nothing.
      if (needed < 0) continue;
      // The draw reads positions from firstIndex up to but not including this end: 4 listed
      // triangles from position 6 end at 18.
      const std::uint64_t end =
          std::uint64_t{record.firstIndex} + static_cast<std::uint64_t>(needed);
      if (end > mesh.indexCount) return false;
      // Every index the draw reads names a vertex of the mesh.
      const std::vector<std::uint32_t>& stray = strayIndices[group.mesh];
      // The first stray position at or after the draw's start decides. With strays at 5 and 20, a
      // draw of 6 to 18 passes, while one of 6 to 24 is refused.
      auto first = std::lower_bound(stray.begin(), stray.end(), record.firstIndex);
      if (first != stray.end() && *first < end) return false;
    }
  }
  if (hd.matrixCount) readOnly.push_back({hd.matrixOffset, paletteBase});
  if (paletteEnd > paletteBase) readOnly.push_back({paletteBase, paletteEnd});

  // The build rewrites the draw records in place: a group may share no byte with another group
  // or a table. One group named twice (in both lists, say) is one group.
  std::sort(groups.begin(), groups.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  // Groups with the same begin are the same record and so have the same length; dropping the
  // repeats keeps them from counting as an overlap.
  groups.erase(std::unique(groups.begin(), groups.end(),
                           [](const Span& a, const Span& b) { return a.begin == b.begin; }),
               groups.end());
  // Comparing neighbours is enough in sorted order: if each group ends before the next begins, no
  // two can meet.
  for (std::size_t i = 1; i < groups.size(); ++i) {
    if (groups[i].begin < groups[i - 1].end) return false;
  }
  std::sort(readOnly.begin(), readOnly.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::vector<std::uint64_t> reach(readOnly.size());
  for (std::size_t i = 0; i < readOnly.size(); ++i) {
    // The read-only spans may overlap one another, so the nearest one before a group need not
    // reach furthest. For 100 to 400 and 150 to 200 the reach is 400 both times, which catches a
    // group at 300 to 340.
    reach[i] = std::max(readOnly[i].end, i ? reach[i - 1] : 0);
  }
  for (const Span& g : groups) {
    // Spans that begin at or after the group's end can't touch it; of those before, only the
    // furthest reach matters.
    auto after = std::lower_bound(readOnly.begin(), readOnly.end(), g.end,
                                  [](const Span& s, std::uint64_t end) { return s.begin < end; });
    std::size_t before = static_cast<std::size_t>(after - readOnly.begin());
    if (before && reach[before - 1] > g.begin) return false;
  }
  return true;
}

bool CheckModelFile(const void* image, std::size_t bytes) {
  const auto* file = static_cast<const std::uint8_t*>(image);
  if (!file || bytes < MeshRecordOffset(1)) return false;
  if (std::memcmp(file, "XVMD", 4) != 0 || std::memcmp(file + 4, "0020", 4) != 0) return false;
  std::uint32_t total = ReadLeField<std::uint32_t>(file, 8);
  std::uint32_t h = ReadLeField<std::uint32_t>(file, MeshRecordOffset(0) + 12);
  // The order of the sizes, header part within total within given bytes, keeps total - h from
  // wrapping. Bytes past the total are ignored.
  if (total > bytes || h > total) return false;
  return CheckModelHeaderPart(file, h, total - h);
}

// The instance owns copies of both parts, so the image may go away after the call. The header has
// to be a copy anyway, as the build writes into it.
ModelInstance* CreateModelInstance(const void* image, std::size_t bytes, int textureId) {
  const auto* file = static_cast<const std::uint8_t*>(image);
  if (textureId < 0 || !file || bytes < 8) return nullptr;
  if (std::memcmp(file, "XVMD", 4) != 0 || std::memcmp(file + 4, "0020", 4) != 0) return nullptr;
  if (!CheckModelFile(image, bytes)) return nullptr;

  std::uint32_t total = ReadLeField<std::uint32_t>(file, 8);
  std::uint32_t h = ReadLeField<std::uint32_t>(file, MeshRecordOffset(0) + 12);
  auto* header = static_cast<std::uint8_t*>(AllocPool(MainPool(), h));
  if (!header) return nullptr;
  std::memcpy(header, file, h);
  // Run-time fields start empty whatever the file holds: a set built flag would skip the
  // buffers, and stale handles would name buffers this instance does not own.
  XvmdHeader hd = ReadLeField<XvmdHeader>(header, 0);
  WriteLeField<std::uint32_t>(header, offsetof(XvmdHeader, built), 0);
  for (std::uint32_t i = 0; i < hd.meshCount; ++i) {
    WriteLeField<std::uint32_t>(header, MeshRecordOffset(i) + 16, 0);
    WriteLeField<std::uint32_t>(header, MeshRecordOffset(i) + 48, 0);
  }

  auto* vertices = static_cast<std::uint8_t*>(AllocPoolAligned(LoadPool(), 16, total - h));
  if (!vertices) {
    FreePoolBlock(MainPool(), header);
    return nullptr;
  }
  if (total > h) std::memcpy(vertices, file + h, total - h);

  auto* instance = static_cast<ModelInstance*>(AllocPoolZeroed(MainPool(), sizeof(ModelInstance)));
  if (instance) {
    instance->header = header;
    instance->vertices = vertices;
    instance->textureId = static_cast<std::uint16_t>(textureId);
    instance->headerBytes = h;
    instance->vertexBytes = total - h;
    if (BuildChecked(MainPool(), instance)) return instance;
    // A failed build has already given back its buffers and matrices, which leaves just the three
    // blocks allocated here.
    FreePoolBlock(MainPool(), instance);
  }
  FreePoolBlock(LoadPool(), vertices);
  FreePoolBlock(MainPool(), header);
  return nullptr;
}

// Builds in place on the caller's memory. On failure the header and vertices are not freed,
// although the instance may still point to them.
int BuildModelInstanceBuffers(Pool* pool, ModelInstance* instance, std::uint8_t* header,
                              std::size_t headerBytes, std::uint8_t* vertices,
                              std::size_t vertexBytes, int textureId) {
  if (!pool || !instance || !header || headerBytes < sizeof(XvmdHeader)) return 0;
  instance->header = header;
  instance->vertices = vertices;
  instance->textureId = static_cast<std::uint16_t>(textureId);
  instance->headerBytes = static_cast<std::uint32_t>(std::min<std::size_t>(headerBytes, ~0u));
  instance->vertexBytes = static_cast<std::uint32_t>(std::min<std::size_t>(vertexBytes, ~0u));
  // A header that is already built is taken as it stands, without checks or new buffers. An
  // instance with no buffers of its own then draws nothing, since its handles exceed its buffer
  // count of 0.
  if (ReadLeField<XvmdHeader>(header, 0).built) return 1;
  // Without vertex data the size counts as 0, so only meshes that need no vertex bytes can pass.
  if (!CheckModelHeaderPart(header, headerBytes, vertices ? vertexBytes : 0)) return 0;
  return BuildChecked(pool, instance);
}

ModelInstance* NewModelInstanceRecord(Pool* pool, std::uint8_t* header, std::size_t headerBytes,
                                      std::uint8_t* vertices, std::size_t vertexBytes,
                                      int textureId) {
  if (!pool) return nullptr;
  auto* instance = static_cast<ModelInstance*>(AllocPoolZeroed(pool, sizeof(ModelInstance)));
  if (!instance) return nullptr;
  if (BuildModelInstanceBuffers(pool, instance, header, headerBytes, vertices, vertexBytes,
                                textureId)) {
    return instance;
  }
  // Only the record was allocated here; the header and vertices stay with the caller.
  FreePoolBlock(pool, instance);
  return nullptr;
}

// The pool must be the one the instance was built with; null stands for the main pool. The built
// flag makes a second call return early.
void ReleaseModelMeshBuffers(Pool* pool, ModelInstance* instance) {
  if (!instance || !instance->header) return;
  XvmdHeader hd = ReadLeField<XvmdHeader>(instance->header, 0);
  if (!hd.built) return;
  WriteLeField<std::uint32_t>(instance->header, offsetof(XvmdHeader, built), 0);
  // The smaller count limits the handle clearing to meshes this instance has slots for.
  ReleaseBuffers(instance, std::min(hd.meshCount, instance->bufferCount));
  FreeBuildMemory(pool ? pool : MainPool(), instance);
}

void DestroyModelInstance(ModelInstance* instance) {
  if (!instance) return;
  // This reads the header to find the mesh count and must run before the header is freed.
  ReleaseModelMeshBuffers(MainPool(), instance);
  if (instance->vertices) FreePoolBlock(LoadPool(), instance->vertices);
  if (instance->header) FreePoolBlock(MainPool(), instance->header);
  FreePoolBlock(MainPool(), instance);
}

void GetModelBoundingCorners(const ModelInstance* instance, Vec4 out[8]) {
  XvmdHeader hd = ModelHeader(instance);
  // Bit 1 of k picks x, bit 0 picks y and bit 2 picks z: corner 5 has the lowest x and the highest
  // y and z.
  for (int k = 0; k < 8; ++k) {
    out[k] = {(k & 2) ? hd.boundsMax[0] : hd.boundsMin[0],
              (k & 1) ? hd.boundsMax[1] : hd.boundsMin[1],
              (k & 4) ? hd.boundsMax[2] : hd.boundsMin[2], 1.0f};
  }
}

// A missing header reads as an empty one, whose zero counts make the readers below refuse their
// index.
XvmdHeader ModelHeader(const ModelInstance* instance) {
  if (!instance || !instance->header) return {};
  return ReadLeField<XvmdHeader>(instance->header, 0);
}

XvmdMesh ModelMesh(const ModelInstance* instance, std::uint32_t mesh) {
  // For a null instance the first test already holds, so headerBytes is not read through it.
  if (mesh >= ModelHeader(instance).meshCount ||
      MeshRecordOffset(mesh) + sizeof(XvmdMesh) > instance->headerBytes)
    return {};
  return ReadLeField<XvmdMesh>(instance->header, MeshRecordOffset(mesh));
}

std::uint32_t ModelBoneCount(const ModelInstance* instance) {
  if (!instance || !instance->header) return 0;
  XvmdHeader hd = ModelHeader(instance);
  // A header copy built elsewhere was never checked here: its bone table must still fit.
  if (std::uint64_t{hd.boneOffset} + 40ull * hd.boneCount > instance->headerBytes) return 0;
  return hd.boneCount;
}

XvmdBone ModelBone(const ModelInstance* instance, std::uint32_t bone) {
  XvmdHeader hd = ModelHeader(instance);
  if (bone >= ModelBoneCount(instance)) return {};
  return ReadLeField<XvmdBone>(instance->header, hd.boneOffset + 40ull * bone);
}

IDirect3DVertexBuffer9* ModelMeshVertexBuffer(const ModelInstance* instance, std::uint32_t mesh) {
  std::uint32_t handle = ModelMesh(instance, mesh).vertexBuffer;
  // A null instance yields handle 0, so that test has to stand before the use of instance.
  if (!handle || !instance->buffers || handle > instance->bufferCount) return nullptr;
  return instance->buffers[handle - 1].vertices;
}

IDirect3DIndexBuffer9* ModelMeshIndexBuffer(const ModelInstance* instance, std::uint32_t mesh) {
  std::uint32_t handle = ModelMesh(instance, mesh).indexBuffer;
  if (!handle || !instance->buffers || handle > instance->bufferCount) return nullptr;
  return instance->buffers[handle - 1].indices;
}

std::uint32_t ModelDrawGroupOffset(const ModelInstance* instance, int list, std::uint32_t i) {
  XvmdHeader hd = ModelHeader(instance);
  // Returning 0 can't be mistaken for a group, because the checks place groups behind the header
  // and offset tables.
  if ((list != 0 && list != 1) || i >= hd.groupCounts[list]) return 0;
  // With 3 groups in the first list, group 2 of the second is slot 5, and the offset table must
  // then hold 24 bytes.
  std::uint64_t slot = list ? std::uint64_t{hd.groupCounts[0]} + i : i;
  if (MeshRecordOffset(hd.meshCount) + 4 * (slot + 1) > instance->headerBytes) return 0;
  return GroupOffsetAt(instance->header, hd.meshCount, static_cast<std::uint32_t>(slot));
}

Mat4 ModelTableMatrix(const ModelInstance* instance, std::uint32_t i) {
  XvmdHeader hd = ModelHeader(instance);
  // The count test comes first and keeps i + 1 from wrapping.
  if (i >= hd.matrixCount || hd.matrixOffset + 64ull * (i + 1) > instance->headerBytes)
    return MatrixIdentity();
  return ReadLeField<Mat4>(instance->header, hd.matrixOffset + 64ull * i);
}

XvmdPalettePair ModelPalettePair(const ModelInstance* instance, std::uint32_t entry) {
  XvmdHeader hd = ModelHeader(instance);
  // The entry is bounded only by the size of the header part, as no pair count is used here.
  std::uint64_t at = hd.matrixOffset + 64ull * hd.matrixCount + 4ull * entry;
  if (!instance || at + 4 > instance->headerBytes) return {};
  return ReadLeField<XvmdPalettePair>(instance->header, at);
}
