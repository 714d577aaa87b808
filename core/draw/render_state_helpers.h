// The shared vocabulary of drawing on the device: the seven global vertex declarations, the
// cached declaration and stream setters, the inclusive scissor rectangle, the vertex-shader
// constant registers and their uploads, the fixed state groups that passes start from, the
// stage texture cache and the screen-space quad.
#pragma once
#include <cstdint>

#include "core/math3d.h"
#include "platform/d3d9/d3d9.h"

struct TextureSet;

extern IDirect3DVertexDeclaration9 *g_DeclWorldColor, *g_DeclWorldNormalColorUv,
    *g_DeclWorldColorUv, *g_DeclScreenColorUv, *g_DeclScreenColor, *g_DeclScreenUv, *g_DeclScreen;

// Creates on `device` the declarations that do not exist yet; nothing without a device. The
// application passes its own device, which may not be the global one yet at start-up.
void CreateVertexDeclarations(IDirect3DDevice9* device);
// Releases all seven and clears them, then sets no declaration on `device` when there is one.
void ReleaseVertexDeclarations(IDirect3DDevice9* device);

// Set the declaration / stream 0 only when it differs from the device's current one (a
// change of stride alone is not seen); the device's result, 0 when nothing was set.
HRESULT SetVertexDeclarationCached(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* decl);
HRESULT SetStreamSourceCached(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer,
                              UINT stride);

// Scissor rectangle {left, top, right + 1, bottom + 1} on the global device.
void SetScissorRectInclusive(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom);

// Copies `length` bytes; the blocks may overlap. Returns `length`.
std::uint32_t MoveMemoryBlock(void* destination, const void* source, std::uint32_t length);

// The float4 registers every vertex shader reads. Matrices go up transposed, four registers.
enum ShaderRegister : UINT {
  kRegViewDepthRow = 8,       // third column of the view matrix
  kRegViewProjection = 10,    // c10-c13
  kRegShadowProjection = 14,  // c14-c17: light view x light projection x texture matrix
  kRegLightVectors = 18,      // c18-c20
  kRegLightColours = 21,      // c21-c23
  kRegAmbient = 24,           // ambient rgb, alpha multiplier in w
  kRegShadowFade = 25,        // clip depth to shadow fade colour: x scale, y bias
  kRegModelFog = 26,          // written by no operation
  kRegObjectMatrices = 30,    // matrix i at c30 + 4i, i < 4
  kRegStageColours = 66,      // c66, c67
  kRegStageFog = 68,          // near clamp, 1/255, bias, scale
  kRegTextureOffset = 70,     // xy texture offset, w alpha multiplier
  kRegPositionOffset = 71,
  kRegEffectColour = 75,
  kRegSwayBlock = 80,  // c80-c93
};

// Constant uploads, all on g_Device. The view's three matrices (view, projection, product)
// are those of a ViewTransform or a camera's embedded one.
void UploadViewShaderConstants(const ViewTransform* view);
void UploadLightSetConstants(const LightSet* lightSet);
void SetVertexShaderMatrix(int index, const Mat4& matrix);
void SetShaderAmbientFromLightPreset(int preset, float alpha);
void SetShaderColourFromLightPreset(std::uint32_t flags, int preset, float alpha);
void SetViewFogShaderConstants(int view);

// What drawing takes of the views, the cameras and the lights of render/: a view's fog, the
// camera in use and a camera's eye, the upload of a camera's shader constants, and the stage
// light presets. render/ sets them at start-up; without them a fog is all 0 (black), the
// camera is 0 with its eye at the origin, no camera constants are uploaded and a preset is 0.
struct ViewFog {
  float nearDistance = 0, farDistance = 0, bias = 0, scale = 0;
  std::uint8_t r = 0, g = 0, b = 0;
};
struct ViewValueHooks {
  void (*fog)(int view, ViewFog* out) = nullptr;
  std::int32_t (*currentCamera)() = nullptr;
  void (*cameraEye)(int camera, Vec4* out) = nullptr;
  void (*uploadCameraConstants)(int camera) = nullptr;
  void (*lightPresetDirection)(Vec4* out, int preset) = nullptr;
  void (*lightPresetColour)(std::uint32_t flags, Vec4* out, int preset) = nullptr;
};
void SetViewValueHooks(const ViewValueHooks& hooks);
ViewFog GetViewFogValues(int view);
std::int32_t GetCurrentViewCamera();
void GetViewCameraEye(int camera, Vec4* out);
void UploadCameraShaderConstants(int camera);

// State groups: each sets exactly its states, in its order, and restores nothing.
void SetAlphaTestedBlendStates(DWORD alphaRef);
void DisableBlendAndStageAlpha();
void DisableAlphaBlending();
DWORD IsFogEnabled();
void SetStandardAlphaBlend();
void SetModulateStagePreset();
void SetDefaultModelStates(int view, int alphaRefZero);
void BeginStageShaderPass(int view);

// Binds texture-set cell (group, frame) to stage 0 unless the set's bound cell is that pair;
// a switch of set forgets the set's bound cell first. Group -1 (0xFFFF), a group past the
// entries in use or a frame past the entry's frames unbinds stage 0 and forgets the cell.
// Returns 1.
int SelectTextureSetCell(TextureSet* set, int group, int frame);

// The stage texture list (the stage's table and its count) and its bind cache.
extern IDirect3DTexture9** g_StageTextures;
extern std::uint32_t g_StageTextureCount;
void ResetStageTextureCache();
// Binds texture i of the list to stage 0 unless it is bound already; an index past the list
// does nothing.
void BindStageTexture(std::uint32_t index);
// Frees the stage's texture-registry ids [0x1680, 0x2280) and [0x2A80, 0x2B00).
void FreeStageTextureIds();

// A screen-space rectangle: texture corners, pixel corners, colour, a word the draw does not
// read, depth, and a texture-set cell.
struct ScreenQuad {
  float leftU, topV, rightU, bottomV;
  std::int32_t left, top, right, bottom;
  std::uint32_t colour;
  std::uint32_t unused;
  float depth;
  std::int16_t group, frame;
};
static_assert(sizeof(ScreenQuad) == 48);

// A fan of four 28-byte vertices (z = depth, rhw = 1 / depth) with no vertex shader.
void DrawScreenQuad(const ScreenQuad* quad);
void DrawTexturedQuad(const ScreenQuad* quad);
// The quad's texture-set cell, then the quad.
void DrawTextureSetQuad(const ScreenQuad* quad, std::uint32_t unused, TextureSet* set);
