/*
 * Validates raw cloth and rope blobs, turns them in place into the form the program uses, and
 * gives access to the prepared form. A blob is classified by its first four bytes, then checked in
 * full without being changed. Only after that does preparation overwrite the tag with a stamp,
 * replace unit offsets of 16 bytes with 32-bit game addresses, and rewrite the packet entries and
 * collider matrices. The accessors at the end read that stamp and those addresses, so they need a
 * prepared blob. Since the addresses are absolute, a prepared blob must stay where it is.
 */
#include "scene/soft_body_blobs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/math3d.h"

namespace {

// Four characters with no terminator, so they are compared by length. Preparation overwrites them,
// which is how a raw blob is told from a prepared one.
constexpr char kRawCloth[4] = {'N', 'U', 'N', 'O'};
constexpr char kRawRope[4] = {'H', 'I', 'M', 'O'};

// Reads tables of a raw blob, refusing anything that does not lie inside it. Preparation
// rewrites the header, the packet entries and the collider matrices in place, so no table may
// lie in the header and those two may share no byte with any other table: what was checked
// stays what is read.
class BlobChecker {
 public:
  // The header fields are read without a bounds test, so the caller must first make sure that
  // `bytes` covers `header`.
  BlobChecker(const std::uint8_t* blob, std::size_t bytes, std::size_t header)
      : blob_(blob), bytes_(bytes), header_(header) {}

  std::uint32_t U32(std::size_t offset) const { return ReadLeField<std::uint32_t>(blob_, offset); }
  std::uint16_t U16(std::size_t offset) const { return ReadLeField<std::uint16_t>(blob_, offset); }
  bool Fits(std::uint64_t start, std::uint64_t length) const {
    return FieldFits(start, length, bytes_);
  }
  // Bytes [start, start + length) read (or, `written`, rewritten) by preparation and use.
  bool Range(std::uint64_t start, std::uint64_t length, bool written = false) {
    // An empty range must still start inside the blob or at its end, but it may point into the
    // header and is not recorded. An unused table with offset 0 therefore passes.
    if (!Fits(start, length)) return false;
    if (length == 0) return true;
    if (start < header_) return false;
    ranges_.push_back({start, start + length, written});
    return true;
  }
  // The byte offset of the table at the unit-offset field, when `length` bytes fit there.
  bool Table(std::size_t field, std::uint64_t length, std::uint64_t* start, bool written = false) {
    *start = std::uint64_t{U32(field)} * 16;
    return Range(*start, length, written);
  }
  // No bounds test here: call these only for offsets that Fits, Range or Table has already
  // accepted.
  std::int32_t I32At(std::uint64_t at) const { return ReadLeField<std::int32_t>(blob_, at); }
  std::uint32_t U32At(std::uint64_t at) const { return ReadLeField<std::uint32_t>(blob_, at); }

  // Bone-skinning records: a 4x4 matrix, bone, influence count n, n {index, weight}, padded to
  // (n + 2) / 2 + 4 units; every index below `limit`.
  bool SkinRecords(std::size_t field, std::uint32_t count, std::uint64_t limit) {
    std::uint64_t start = 0;
    if (!Table(field, 0, &start)) return false;
    std::uint64_t at = start;
    for (std::uint32_t r = 0; r < count; ++r) {
      // 72 bytes are the matrix (64), the bone and the count, so the count at 68 can be read
      // before the record's full size is known.
      if (!Fits(at, 72)) return false;
      const std::uint64_t n = U32At(at + 68);
      // Rounds 72 + 8n up to whole units: n = 2 needs 88 bytes and takes (4 / 2 + 4) * 16 = 96,
      // and n = 3 fills the 96 exactly. With n widened to 64 bits a huge count cannot wrap, and
      // the next test refuses it before the loop runs.
      const std::uint64_t size = ((n + 2) / 2 + 4) * 16;
      if (!Fits(at, size)) return false;
      for (std::uint64_t i = 0; i < n; ++i)
        if (U32At(at + 72 + 8 * i) >= limit) return false;
      at += size;
    }
    return Range(start, at - start);
  }

  // Packet entries of both passes: their strip blocks whole, point indexes below `limit`.
  bool Packets(std::size_t field, std::uint32_t a, std::uint32_t b, std::uint64_t limit) {
    // Capping each pass on its own comes before the sum, so a + b cannot wrap in 32 bits.
    if (a > kMaxPacketsPerPass || b > kMaxPacketsPerPass) return false;
    std::uint64_t at = 0;
    if (!Table(field, std::uint64_t{a + b} * kPacketEntryBytes, &at, true)) return false;
    for (std::uint32_t p = 0; p < a + b; ++p, at += kPacketEntryBytes) {
      const std::uint64_t block = std::uint64_t{U32At(at)} * 16;
      if (!Fits(block, 8)) return false;
      const std::uint64_t v = U32At(block + 4) & 0x7FFF;
      // The index list starts at 28 + 12v rounded up to 16 bytes. For v = 4 that is 76, and (12 +
      // 10) >> 2 = 5 units gives 80; the four indexes then end at 96. PrepareEntries stores the
      // same unit count, so the two formulas must stay equal.
      const std::uint64_t list = ((v * 3 + 10) >> 2) * 16;
      // Recorded as read only, so several packets may share a strip block, but a block may not
      // overlap the packet entries or colliders.
      if (!Range(block, std::max(28 + 12 * v, list + 4 * v))) return false;
      for (std::uint64_t i = 0; i < v; ++i)
        if (U32At(block + list + 4 * i) >= limit) return false;
    }
    return true;
  }

  bool Colliders(std::size_t field, std::uint32_t count) {
    std::uint64_t at = 0;
    return count <= kMaxBlobColliders &&
           Table(field, std::uint64_t{count} * kColliderEntryBytes, &at, true);
  }

  // No rewritten range shares a byte with another range.
  bool Disjoint() const {
    // Only the packet and collider tables are recorded as written, so there are at most two outer
    // passes over all ranges. Ranges are half-open: one ending at 64 and one starting at 64 do not
    // collide.
    for (std::size_t w = 0; w < ranges_.size(); ++w) {
      if (!ranges_[w].written) continue;
      for (std::size_t r = 0; r < ranges_.size(); ++r)
        if (r != w && ranges_[r].start < ranges_[w].end && ranges_[w].start < ranges_[r].end)
          return false;
    }
    return true;
  }

 private:
  struct Span {
    std::uint64_t start, end;
    bool written;
  };
  const std::uint8_t* blob_;
  std::size_t bytes_;
  std::size_t header_;
  std::vector<Span> ranges_;
};

// Reads bytes 4 to 7, so the blob must hold at least eight bytes.
bool IsVersionOld(const std::uint8_t* blob) { return SoftBodyVersionBefore(blob + 4, "0210"); }

// Steps from each particle along one link to -1, or -1 when the walk runs in a cycle.
std::vector<std::int64_t> ChainDepths(const BlobChecker& c, std::uint64_t links, std::uint32_t n,
                                      int link) {
  // Each particle joins a walk once and later walks reuse its result, so the work grows with n,
  // not with its square. Links must already be known to lie in -1..n-1, because they index this
  // vector directly.
  std::vector<std::int64_t> depth(n, -2);  // -2 not known yet, -3 on the current walk
  std::vector<std::uint32_t> path;
  for (std::uint32_t s = 0; s < n; ++s) {
    if (depth[s] != -2) continue;
    path.clear();
    std::int64_t i = s;
    std::int64_t tail = 0;
    while (true) {
      if (i < 0) {
        tail = 0;
        break;
      }
      // Everything on this walk leads into the cycle, so the whole path gets -1, including
      // particles before the loop itself.
      if (depth[i] == -3) {  // a cycle
        tail = -1;
        break;
      }
      if (depth[i] != -2) {
        // Joins a chain already measured: if the particle reached has depth 1, the last one on
        // this path gets 2. A particle known to lead into a cycle passes its -1 on.
        tail = depth[i] < 0 ? -1 : depth[i] + 1;
        break;
      }
      depth[i] = -3;
      path.push_back(static_cast<std::uint32_t>(i));
      // Link entries are 24 bytes apart and begin with four 32-bit links, of which `link` picks
      // one.
      i = c.I32At(links + 24ull * static_cast<std::uint64_t>(i) + 4ull * link);
    }
    // The last particle of the walk is `tail` steps from the end (its next being -1: 0).
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      depth[*it] = tail < 0 ? -1 : tail;
      if (tail >= 0) ++tail;
    }
  }
  return depth;
}

// Sizes and counts come first, then table extents, then the values inside the tables, as each
// stage reads only what the one before has bounded. The blob is not modified.
bool CheckCloth(const std::uint8_t* blob, std::size_t bytes) {
  if (bytes < nuno::kOldHeaderBytes) return false;
  BlobChecker c(blob, bytes, IsVersionOld(blob) ? nuno::kOldHeaderBytes : nuno::kHeaderBytes);
  if (!IsVersionOld(blob)) {
    if (bytes < nuno::kHeaderBytes || !CheckSoftBodyParameters(blob + nuno::kParameters))
      return false;
  }
  const std::uint64_t n = c.U32(nuno::kParticles), p = c.U32(nuno::kPinned);
  const std::uint64_t r = c.U32(nuno::kFirstChains), ch = c.U32(nuno::kSecondChains);
  const std::uint64_t s = c.U32(nuno::kSurface), q = c.U32(nuno::kPinnedSurface);
  // Keeps the unsigned differences n - p and s - q below from wrapping to huge counts.
  if (p > n || q > s) return false;
  // Every particle has a link entry, so N is bounded by the blob; S likewise by its records.
  std::uint64_t links = 0, at = 0;
  if (!c.Table(nuno::kLinks, n * 24, &links)) return false;
  if (!c.Table(nuno::kPinnedRest, (p + q) * 32, &at)) return false;
  if (!c.Table(nuno::kFreeRest, (n - p) * 16, &at)) return false;
  const std::uint64_t weightBytes =
      c.U16(nuno::kWeightLayout) == 0 ? nuno::kFullWeightBytes : nuno::kSeparableWeightBytes;
  std::uint64_t weights = 0;
  if (!c.Table(nuno::kSurfaceWeights, (s - q) * weightBytes, &weights)) return false;
  std::uint64_t starts = 0;
  if (!c.Table(nuno::kChainStarts, (r + ch) * 4, &starts)) return false;
  // Influences index the pinned entries, particles and surface points together, hence the same p +
  // q as the table of pinned rest positions.
  if (!c.SkinRecords(nuno::kSkinTable, c.U32(nuno::kSkinCount), p + q)) return false;
  // A strip point may be a particle or a surface point, numbered in one sequence: with n = 16 and
  // s = 2, index 17 passes and 18 is refused.
  if (!c.Packets(nuno::kPackets, c.U16(nuno::kPassA), c.U16(nuno::kPassB), n + s)) return false;
  if (!c.Colliders(nuno::kColliderTable, c.U32(nuno::kColliders))) return false;
  for (std::uint64_t i = 0; i < n * 4; ++i) {
    const std::int32_t link = c.I32At(links + 24 * (i / 4) + 4 * (i % 4));
    if (link < -1 || (link >= 0 && static_cast<std::uint64_t>(link) >= n)) return false;
  }
  for (std::uint64_t k = 0; k < s - q; ++k)
    for (std::uint64_t i = 0; i < 16; ++i)
      if (c.U32At(weights + k * weightBytes + 4 * i) >= n) return false;
  // Chains start at particles and end (a link of -1) within N steps.
  const std::vector<std::int64_t> along3 = ChainDepths(c, links, static_cast<std::uint32_t>(n), 3);
  const std::vector<std::int64_t> along1 = ChainDepths(c, links, static_cast<std::uint32_t>(n), 1);
  // The first r starts follow link 3 and the remaining ch follow link 1. A cycle that no listed
  // start leads into does not refuse the blob.
  for (std::uint64_t k = 0; k < r + ch; ++k) {
    const std::uint64_t start = c.U32At(starts + 4 * k);
    if (start >= n) return false;
    if ((k < r ? along3 : along1)[start] < 0) return false;
  }
  return c.Disjoint();
}

bool CheckRope(const std::uint8_t* blob, std::size_t bytes) {
  if (bytes < himo::kOldHeaderBytes) return false;
  BlobChecker c(blob, bytes, IsVersionOld(blob) ? himo::kOldHeaderBytes : himo::kHeaderBytes);
  if (!IsVersionOld(blob)) {
    if (bytes < himo::kHeaderBytes) return false;
    // Definition "0100" keeps the substeps in a word, later versions in a byte.
    const std::uint8_t* params = blob + himo::kParameters;
    const bool word = std::memcmp(blob + himo::kDefinition + 8, "0100", 4) == 0;
    const unsigned substeps = word ? ReadLeField<std::uint16_t>(params, 36) : params[36];
    const float rate = ReadLeField<float>(params, 32);
    if (substeps == 0 || !std::isfinite(rate) || rate <= 0.0f) return false;
  }
  const std::uint64_t t = c.U32(himo::kStrands), v = c.U32(himo::kVertices);
  const std::uint64_t g = c.U32(himo::kSegments);
  std::uint64_t strands = 0, at = 0;
  if (!c.Table(himo::kStrandTable, t * 16, &strands)) return false;
  for (std::uint64_t k = 0; k < t; ++k) {
    const std::uint64_t first = c.U32At(strands + 16 * k), count = c.U32At(strands + 16 * k + 4);
    // Written as a subtraction after first <= g is known: with g = 10 and first = 8, a count of 2
    // passes and 3 fails.
    if (first > g || count > g - first) return false;
  }
  if (!c.Table(himo::kRestVertices, v * 32, &at)) return false;
  if (!c.Table(himo::kSegmentTable, 0, &at)) return false;
  const std::uint64_t segments = at;
  // Tracks the furthest byte the influence pairs reach, which can lie beyond the last record's
  // stride.
  std::uint64_t end = at;
  for (std::uint64_t k = 0; k < g; ++k) {
    // Poses, length, radii and the influence count, then {vertex, weight} pairs.
    if (!c.Fits(at, 160)) return false;
    const std::uint64_t n = c.U32At(at + 152);
    // The pairs begin at 156, so for an odd n they end 4 bytes past the stride: n = 1 has a stride
    // of 160 but its pair ends at 164. Both extents are therefore tested, and the larger is
    // recorded for the table.
    const std::uint64_t size = ((n + 2) / 2 + 9) * 16;
    if (!c.Fits(at, size) || !c.Fits(at + 156, 8 * n)) return false;
    for (std::uint64_t i = 0; i < n; ++i)
      if (c.U32At(at + 156 + 8 * i) >= v) return false;
    end = std::max(end, at + 156 + 8 * n);
    at += size;
  }
  if (!c.Range(segments, std::max(end, at) - segments)) return false;
  if (!c.SkinRecords(himo::kSkinTable, c.U32(himo::kSkinCount), v)) return false;
  if (!c.Packets(himo::kPackets, c.U16(himo::kPassA), c.U16(himo::kPassB), v)) return false;
  return c.Colliders(himo::kColliderTable, c.U32(himo::kColliders)) && c.Disjoint();
}

// The unit offset at `field` (counted from the blob's first byte) becomes an address.
void Relocate(std::uint8_t* blob, std::uint8_t* field) {
  // An offset of 0 becomes the blob's own address, not null. Relocating a field twice would take
  // an address for an offset, so each field must pass here exactly once.
  const std::uint64_t offset = std::uint64_t{ReadLeField<std::uint32_t>(field, 0)} * 16;
  WriteLeField<std::uint32_t>(field, 0, GameAddress(blob + offset));
}

void Relocate(std::uint8_t* blob, std::size_t field) { Relocate(blob, blob + field); }

// Packets: block address and index-list start; colliders: rows normalised, then scaled.
void PrepareEntries(std::uint8_t* blob, std::size_t packetField, std::uint32_t packets,
                    std::size_t colliderField, std::uint32_t colliders) {
  // Both table fields must be relocated before BlobAddress can follow them to the entries.
  Relocate(blob, packetField);
  Relocate(blob, colliderField);
  auto* entry = const_cast<std::uint8_t*>(BlobAddress(blob, packetField));
  for (std::uint32_t p = 0; p < packets; ++p, entry += kPacketEntryBytes) {
    // An entry's offset also counts from the blob's start, not from the entry. The vertex count is
    // read through the relocated address, so this comes first.
    Relocate(blob, entry);
    const std::uint32_t v = ReadLeField<std::uint32_t>(BlobAddress(entry, 0), 4) & 0x7FFF;
    // Kept in 16-byte units from the strip block, as StripIndexes expects: 4 vertices give 5, or
    // byte 80.
    WriteLeField<std::uint32_t>(entry, 4, (v * 3 + 10) >> 2);
  }
  auto* collider = const_cast<std::uint8_t*>(BlobAddress(blob, colliderField));
  for (std::uint32_t k = 0; k < colliders; ++k, collider += kColliderEntryBytes) {
    for (int row = 0; row < 3; ++row) {
      Vec4 axis = ReadLeField<Vec4>(collider, 32 + 16 * row);
      // Set aside so that the row's fourth component survives normalising and scaling unchanged.
      const float w = axis.w;
      const float scale = ReadLeField<float>(collider, 16 + 4 * row);
      axis = Vec3Normalize(axis);
      // The row's raw length drops out and the stored scale replaces it: {0, 0, 2} with scale 8
      // becomes {0, 0, 8}.
      axis = {axis.x * scale, axis.y * scale, axis.z * scale, w};
      WriteLeField(collider, 32 + 16 * row, axis);
    }
  }
}

}  // namespace

SoftBodyBlobKind ClassifySoftBodyBlob(const void* blob, std::size_t bytes) {
  if (!blob || bytes < 4) return SoftBodyBlobKind::kNone;
  const auto* b = static_cast<const std::uint8_t*>(blob);
  if (std::memcmp(b, kRawCloth, 4) == 0) return SoftBodyBlobKind::kRawCloth;
  if (std::memcmp(b, kRawRope, 4) == 0) return SoftBodyBlobKind::kRawRope;
  // The stamp written by PrepareSoftBodyBlob: byte 1 tells cloth (0) from rope (1), and byte 0 is
  // not looked at.
  if (b[2] == 'C' && b[3] == 'S') {
    if (b[1] == 0) return SoftBodyBlobKind::kPreparedCloth;
    if (b[1] == 1) return SoftBodyBlobKind::kPreparedRope;
  }
  return SoftBodyBlobKind::kNone;
}

// The first differing character decides, and equal versions are not before each other: "0200" is
// before "0210" because '0' < '1' in the third place. Bytes are compared as signed, so 0x80 and
// above sort before every digit.
bool SoftBodyVersionBefore(const std::uint8_t* version, const char* reference) {
  for (int i = 0; i < 4; ++i) {
    const int d = static_cast<std::int8_t>(version[i]) - static_cast<std::int8_t>(reference[i]);
    if (d != 0) return d < 0;
  }
  return false;
}

// Covers the layout with 16-bit substeps. CheckRope has its own test because later rope
// definitions keep them in a byte. A NaN rate fails isfinite.
bool CheckSoftBodyParameters(const std::uint8_t* parameters) {
  if (!parameters) return false;
  const float rate = ReadLeField<float>(parameters, 32);
  return ReadLeField<std::uint16_t>(parameters, 36) >= 1 && std::isfinite(rate) && rate > 0.0f;
}

bool CheckSoftBodyBlob(const void* blob, std::size_t bytes) {
  switch (ClassifySoftBodyBlob(blob, bytes)) {
    case SoftBodyBlobKind::kRawCloth:
      return CheckCloth(static_cast<const std::uint8_t*>(blob), bytes);
    case SoftBodyBlobKind::kRawRope:
      return CheckRope(static_cast<const std::uint8_t*>(blob), bytes);
    // Prepared blobs are refused too: their table fields hold addresses, which the checks would
    // read as offsets.
    default:
      return false;
  }
}

// Returns the same pointer, or null with the blob untouched, since every test comes before the
// first write. Nothing is allocated, so ownership stays with the caller. A second call on a
// prepared blob gives null, because the stamp has replaced the raw tag.
void* PrepareSoftBodyBlob(void* blob, std::size_t bytes) {
  const SoftBodyBlobKind kind = ClassifySoftBodyBlob(blob, bytes);
  if (kind != SoftBodyBlobKind::kRawCloth && kind != SoftBodyBlobKind::kRawRope) return nullptr;
  // The whole blob must lie in the game address space, because its tables are stored as 32-bit
  // game addresses.
  if (!IsInGameAddressSpace(blob, bytes) || !CheckSoftBodyBlob(blob, bytes)) return nullptr;
  auto* b = static_cast<std::uint8_t*>(blob);
  if (kind == SoftBodyBlobKind::kRawCloth) {
    const std::uint8_t stamp[4] = {0, 0, 'C', 'S'};
    std::memcpy(b, stamp, 4);
    // Must not take in the packet or collider table field, which PrepareEntries relocates itself.
    for (std::size_t field = nuno::kSkinTable; field <= nuno::kSurfaceWeights; field += 4)
      Relocate(b, field);
    PrepareEntries(b, nuno::kPackets,
                   std::uint32_t{ReadLeField<std::uint16_t>(b, nuno::kPassA)} +
                       ReadLeField<std::uint16_t>(b, nuno::kPassB),
                   nuno::kColliderTable, ReadLeField<std::uint32_t>(b, nuno::kColliders));
  } else {
    const std::uint8_t stamp[4] = {0, 1, 'C', 'S'};
    std::memcpy(b, stamp, 4);
    for (std::size_t field = himo::kStrandTable; field <= himo::kSkinTable; field += 4)
      Relocate(b, field);
    PrepareEntries(b, himo::kPackets,
                   std::uint32_t{ReadLeField<std::uint16_t>(b, himo::kPassA)} +
                       ReadLeField<std::uint16_t>(b, himo::kPassB),
                   himo::kColliderTable, ReadLeField<std::uint32_t>(b, himo::kColliders));
  }
  return blob;
}

// Null for versions before "0210", so callers must handle its absence. The blob must be prepared:
// a raw cloth has 'U' in byte 1 and would be read with the rope's layout.
const std::uint8_t* SoftBodyBlobParameters(const std::uint8_t* blob) {
  if (!blob || IsVersionOld(blob)) return nullptr;
  return blob + (blob[1] == 0 ? nuno::kParameters : himo::kParameters);
}

const std::uint8_t* SoftBodyBlobDefinition(const std::uint8_t* blob) {
  if (!blob || IsVersionOld(blob)) return nullptr;
  return blob + (blob[1] == 0 ? nuno::kDefinition : himo::kDefinition);
}

// Unlike the two accessors above, this one does not accept a null blob.
const std::uint8_t* SoftBodyBlobColliders(const std::uint8_t* blob, std::uint32_t* count) {
  const bool cloth = blob[1] == 0;
  *count = ReadLeField<std::uint32_t>(blob, cloth ? nuno::kColliders : himo::kColliders);
  return BlobAddress(blob, cloth ? nuno::kColliderTable : himo::kColliderTable);
}

const std::uint8_t* SoftBodyBlobPackets(const std::uint8_t* blob, int pass, std::uint32_t* count) {
  const bool cloth = blob[1] == 0;
  const std::uint32_t a = ReadLeField<std::uint16_t>(blob, cloth ? nuno::kPassA : himo::kPassA);
  *count = pass == 0 ? a : ReadLeField<std::uint16_t>(blob, cloth ? nuno::kPassB : himo::kPassB);
  const std::uint8_t* entries = BlobAddress(blob, cloth ? nuno::kPackets : himo::kPackets);
  // Both passes share one array, with pass B right behind pass A: if A has 3 entries, B begins at
  // the fourth. Any nonzero `pass` selects B.
  return pass == 0 || !entries ? entries : entries + std::size_t{a} * kPacketEntryBytes;
}

const std::uint8_t* StripBlock(const std::uint8_t* entry) { return BlobAddress(entry, 0); }

// Takes the strip block, not its packet entry. The mask must match the one used in checking, which
// bounded the vertices and indexes by these 15 bits.
std::uint32_t StripVertexCount(const std::uint8_t* block) {
  return ReadLeField<std::uint32_t>(block, 4) & 0x7FFF;
}

// Needs an entry rewritten by PrepareEntries, both for the block's address and for the list start
// in the second word.
const std::uint8_t* StripIndexes(const std::uint8_t* entry) {
  return StripBlock(entry) + std::size_t{ReadLeField<std::uint32_t>(entry, 4)} * 16;
}
