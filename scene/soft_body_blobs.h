// Cloth ("NUNO") and rope ("HIMO") blobs: resources of the scene resource file, little-endian,
// prepared in place once. A unit offset counts 16-byte units from the blob's first byte;
// preparation turns each into the 32-bit game address it designates, so a blob must live in
// the game address space. A raw blob is outside data: it is checked whole before anything of
// it is relocated, and a blob that fails is left as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/byte_fields.h"
#include "core/game_address_space.h"

// Cloth header.
namespace nuno {
inline constexpr std::size_t kVersion = 4, kFrameBone = 8, kSkinCount = 12, kParticles = 16,
                             kPinned = 20, kFirstChains = 24, kSecondChains = 28, kSurface = 32,
                             kPinnedSurface = 36, kWeightLayout = 40, kPassA = 44, kPassB = 46,
                             kColliders = 48, kSkinTable = 60, kPinnedRest = 64, kFreeRest = 68,
                             kLinks = 72, kChainStarts = 76, kSurfaceWeights = 80, kPackets = 84,
                             kColliderTable = 88, kDefinition = 96, kParameters = 112;
inline constexpr std::size_t kOldHeaderBytes = 96, kHeaderBytes = 160;
inline constexpr std::size_t kFullWeightBytes = 272, kSeparableWeightBytes = 144;
}  // namespace nuno

// Rope header.
namespace himo {
inline constexpr std::size_t kVersion = 4, kFrameBone = 8, kStrands = 16, kVertices = 20,
                             kSegments = 24, kSkinCount = 28, kPassA = 32, kPassB = 34,
                             kColliders = 36, kStrandTable = 40, kRestVertices = 44,
                             kSegmentTable = 48, kSkinTable = 52, kPackets = 56,
                             kColliderTable = 60, kDefinition = 64, kParameters = 80;
inline constexpr std::size_t kOldHeaderBytes = 64, kHeaderBytes = 128;
}  // namespace himo

inline constexpr std::size_t kPacketEntryBytes = 16;
inline constexpr std::size_t kColliderEntryBytes = 96;
inline constexpr std::size_t kSoftBodyParameterBytes = 48;
inline constexpr std::uint32_t kMaxPacketsPerPass = 128;
inline constexpr std::uint32_t kMaxBlobColliders = 16;

enum class SoftBodyBlobKind { kNone, kRawCloth, kPreparedCloth, kRawRope, kPreparedRope };

// A prepared address field (null for 0).
inline const std::uint8_t* BlobAddress(const void* base, std::size_t offset) {
  return static_cast<const std::uint8_t*>(
      GameAddressToPointer(ReadLeField<std::uint32_t>(base, offset)));
}

// By the first four bytes (a blob shorter than 4 bytes is none).
SoftBodyBlobKind ClassifySoftBodyBlob(const void* blob, std::size_t bytes);

// True when the four version characters sort below the reference, compared as signed bytes.
bool SoftBodyVersionBefore(const std::uint8_t* version, const char* reference);

// Whether a raw "NUNO" or "HIMO" blob of `bytes` bytes holds together: every table inside it,
// packet and collider counts within bounds, strip blocks whole, point, link, chain, skinning
// and surface indexes in range, and the parameter block (when the version has one) usable.
bool CheckSoftBodyBlob(const void* blob, std::size_t bytes);

// A usable parameter block: substeps at least 1 and a finite step rate above 0.
bool CheckSoftBodyParameters(const std::uint8_t* parameters);

// Checks and prepares a raw blob in place and returns it; null (nothing changed) for anything
// else, also a blob that is prepared already, fails the checks or lies outside the game space.
void* PrepareSoftBodyBlob(void* blob, std::size_t bytes);

// The blob's parameter block and definition header, or null for a version before "0210".
const std::uint8_t* SoftBodyBlobParameters(const std::uint8_t* blob);
const std::uint8_t* SoftBodyBlobDefinition(const std::uint8_t* blob);
// Collider entries of a prepared blob and their count; packet entries of a pass (0 A, 1 B).
const std::uint8_t* SoftBodyBlobColliders(const std::uint8_t* blob, std::uint32_t* count);
const std::uint8_t* SoftBodyBlobPackets(const std::uint8_t* blob, int pass, std::uint32_t* count);
// A packet entry's strip block, vertex count and point-index list.
const std::uint8_t* StripBlock(const std::uint8_t* entry);
std::uint32_t StripVertexCount(const std::uint8_t* block);
const std::uint8_t* StripIndexes(const std::uint8_t* entry);
