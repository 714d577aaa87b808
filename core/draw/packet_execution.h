// The display-packet executor: walks a closed list (DMA tags, VIF codes, GIF packets) and
// emulates the GS-style rasteriser the packets address. Register writes update a small state
// (primitive word, texture word, blend mode, alpha test, scissor, filters) and a vertex queue;
// each time the queue holds enough vertices for the primitive type the primitive is drawn at
// once with DrawPrimitiveUP in pre-transformed screen coordinates. Textures come from the
// registry by the texture word, or from the screen texture banks and the movie background for
// reserved words.
//
// Every address in a list is a 32-bit game address, read only where the game address space
// holds all the bytes read. The walk is bounded: a payload ends at its DIRECT count and at the
// end of the space, at most 28,800 tags and 2^23 words of codes and GIF data are read per
// list, and a queue keeps at most ten positions, colours and coordinates.
//
// The executor draws on the texture registry's device (copied when the registry is
// initialised); without an initialised registry a list draws nothing.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// Tags walked per list at most (as many as a full packet buffer holds).
inline constexpr std::uint32_t kMaxChainTags = 460800 / 16;
// 32-bit words of VIF codes and GIF data read per list at most.
inline constexpr std::uint32_t kMaxChainWords = 1u << 23;
inline constexpr std::uint32_t kGsQueueSize = 10;

// Primitive word bits: textured (TME), alpha blending (ABE).
inline constexpr std::uint32_t kGsPrimTextured = 0x10, kGsPrimBlended = 0x40;

// Blend modes selected by ALPHA.
inline constexpr std::uint32_t kGsBlendNone = 0, kGsBlendAdditive = 1, kGsBlendAlpha = 2,
                               kGsBlendSubtractive = 3;
// The applied mode after ResetPacketRenderStates: the next blended primitive applies its mode,
// no blending included (an earlier pass may have left blending on).
inline constexpr std::uint32_t kGsBlendUnknown = 0xFFFFFFFF;

// Depth of a 16-bit packet Z: 1 - Z x this factor (the float with bits 0x37800080), worked
// out exactly and rounded once (0xFFFF gives 2^-32, not 0).
inline constexpr float kGsDepthFactor = 1.5259021893143654e-05f;

// The ten path contexts of nine words (zero at start); null outside 0..9. The application
// marks context 1 as its packet-renderer context and passes it to ExecutePacketChain, which
// does not read it.
std::uint32_t* GetGsPathContext(int n);

// Executes the list whose first tag is at game address `firstTag` (0: nothing).
void ExecutePacketChain(std::uint32_t* context, std::uint32_t firstTag);

// The background movie the executor draws for its reserved texture word: the movies set it
// at start-up. While a movie is open, `lock` holds its frame (brought up to date first) and
// gives its texture and the video's extents in texture coordinates, and `unlock` lets it go;
// `lock` answers false, holding nothing, when no movie is open. Without it nothing is drawn.
struct BackgroundMovieSource {
  bool (*lock)(IDirect3DTexture9** texture, float* u, float* v) = nullptr;
  void (*unlock)() = nullptr;
};
void SetBackgroundMovieSource(const BackgroundMovieSource& source);

// The default state set of a chain; forgets the applied blend mode and TEST value.
void ResetPacketRenderStates();
// Stage-0 operations for TME and blending for ABE of the primitive word's low half.
void ApplyPrimStates(std::uint32_t prim);
void SetBlendModeStates(IDirect3DDevice9* device, std::uint32_t mode);
// Selects the blend mode from an ALPHA value; applied at the next primitive with ABE.
void SetAlphaBlendFromGs(std::uint32_t low, std::uint32_t high);
// Alpha test and depth enable from a TEST value (nothing when equal to the last applied).
void ApplyGsTestRegister(std::uint32_t low, std::uint32_t high);

// What the executor keeps between primitives, for tests.
struct GsExecutorView {
  std::uint64_t prim;
  std::uint64_t tex0;
  std::uint32_t selectedBlend;
  std::uint32_t appliedBlend;
  std::uint64_t appliedTest;
  std::uint32_t tagsWalked;  // by the last chain
  std::uint32_t chains;      // calls of ExecutePacketChain since start
};
GsExecutorView GetGsExecutorView();
