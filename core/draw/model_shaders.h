// The model shader set: characters, horses, weapons, event and scene
// models draw with 21 row shaders (seven blend presets x rigid, two-bone and four-bone
// formats), nine further vertex shaders (variants and render-target casters), four pixel
// shaders and six declarations. A caller selects a blend preset (the lighting row) and a pixel
// preset; render's draw-group drawing (render/model_drawing.h) picks the format column, the
// declaration and, inside a render-target pass, the caster shader. The selections are cached
// in three preset indices; other code binds shaders directly, so model passes start with
// InvalidateShaderPresetCache.
#pragma once
#include <cstdint>

#include "core/draw/model_shader_maths.h"
#include "platform/d3d9/d3d9.h"

inline constexpr int kModelBlendPresetCount = model_shader_maths::kBlendPresetCount;
inline constexpr int kModelVertexFormatCount = model_shader_maths::kVertexFormatCount;
inline constexpr int kModelFurtherShaderCount = model_shader_maths::kFurtherShaderCount;
inline constexpr int kModelPixelShaderCount = model_shader_maths::kPixelShaderCount;
inline constexpr int kModelDeclarationCount = 6;  // three formats, normal and render-target

// Blend presets with a meaning of their own besides the rows 0-6.
inline constexpr int kBlendPresetNone = 8;  // no row selected
inline constexpr int kBlendPresetKeep = 9;  // the blend preset stays

// Creates on g_Device the six declarations (failures ignored), the 21 row shaders, the nine
// further shaders (failures ignored) and the pixel shaders (2 and 3 only with pixel shaders
// 2.0); then no row is current and the three presets are -1. 1, or 0 when a row or pixel
// shader cannot be made (the objects made so far are kept for ReleaseModelShaderSet).
int CreateModelShaderSet();
// Unbinds stream 0 and the index buffer, lets go of every object of the set (unbinding those
// the device still holds) and forgets the presets.
void ReleaseModelShaderSet();

// Bit 1 forgets the blend preset, bit 2 the vertex preset, bit 4 the pixel preset.
void InvalidateShaderPresetCache(std::uint32_t flags);
// Pixel preset 0-4 is applied (0 unbinds the pixel shader); other values leave it. Unless
// keepBlend is non-zero, blend is kBlendPresetKeep or the current preset, blend becomes the
// blend preset and the vertex preset is forgotten; rows 0-6 become current, other values keep
// the row shaders that were current. Returns 1.
int SelectShaderPreset(int blend, int pixel, int keepBlend);
// Vertex preset 0-2 (rigid, two-bone, four-bone) with variant 0-2 (variants count for the
// four-bone preset only): sets the preset's declaration and shader unless the pair is
// current. 1 when it changed, else 0.
int SelectVertexShaderVariant(int vertexPreset, int variant);

// The selection state and the set's objects (null outside the set or when not made).
int GetBlendPreset();
int GetVertexPreset();
int GetPixelPreset();
int GetVertexVariant();
IDirect3DVertexShader9* GetModelRowShader(int blendPreset, int vertexFormat);
IDirect3DVertexShader9* GetModelFurtherShader(int index);
IDirect3DPixelShader9* GetModelPixelShader(int pixelPreset);  // presets 1-4
// 0-2 the normal passes' formats, 3-5 the render-target passes'.
IDirect3DVertexDeclaration9* GetModelDeclaration(int index);

// Registers the set's GLSL programs with the platform (done by CreateModelShaderSet; harmless
// to repeat). Names: "model.vs.<row>.<format>", "model.vs.further.<i>", "model.ps.<preset>".
void RegisterModelShaderPrograms();
