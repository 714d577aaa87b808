// Soft-body drawing: each packet of a blob is a triangle strip in a default-pool vertex buffer
// (position, normal, colour, one texture coordinate: 36 bytes) whose colours and texture
// coordinates come from the blob and whose positions and normals are rewritten from the
// simulation after each visible update. Buffers go with the device: released on its loss,
// made and filled again on its reset.
#pragma once
#include <cstdint>

#include "scene/soft_body_records.h"

struct TextureSet;

inline constexpr std::uint32_t kSoftBodyVertexBytes = 36;
inline constexpr DWORD kSoftBodyVertexFormat =
    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The strip of a packet entry of `owner`, its buffer filled with zero positions and normals and
// the block's colours and texture coordinates (no buffer for fewer than 3 vertices or without a
// device). 1, or 0 when the buffer cannot be made (the strip then draws nothing).
int CreateSoftBodyStrip(SoftBodyStrip* strip, const std::uint8_t* entry, const SoftBodyHeader* owner);
void ReleaseSoftBodyStrip(SoftBodyStrip* strip);

// One strip object per packet entry of both passes, from `pool`; the lists' strips and their
// buffers go back.
void CreateSoftBodyStrips(SoftBodyHeader* body, Pool* pool);
void FreeSoftBodyStrips(SoftBodyHeader* body);

// Positions and normals of the points the strip's index list names (owner's points).
void WriteStripVertices(const SoftBodyHeader* body, SoftBodyStrip* strip);
void WriteSoftBodyStrips(const SoftBodyHeader* body);

// Draws a list under the frame bone's world matrix; returns the texture cells it bound.
int DrawSoftBodyStrips(const SoftBodyHeader* body, const SoftBodyStripList& list, TextureSet* set);
// Bits 6-7 of the entry's byte 8: 01 culls clockwise, the others cull nothing. Sets the device's
// cull mode when the bits differ from `last`; returns them.
std::uint32_t SetStripCullMode(const std::uint8_t* entry, std::uint32_t last);
void DrawSoftBodyStrip(const SoftBodyStrip* strip);

// Device loss and reset: every live strip's buffer.
void ReleaseSoftBodyStripBuffers();
void RestoreSoftBodyStripBuffers();
std::uint32_t LiveSoftBodyStripCount();
