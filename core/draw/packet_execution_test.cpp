/*
 * Checks the packet executor from the outside: packet blocks are built in game memory, linked into
 * a tag chain and walked, and the tests then look at what reached the device and at the executor's
 * own view of itself. Block helpers return game addresses. RunBlocks appends those addresses to
 * whatever AppendBlock has already queued and then walks the list. Recorded draws add up over
 * several runs until ClearDraws, while render states start from the defaults again with each
 * chain. The first tests cover translation of registers and primitives into Direct3D calls, the
 * last ones the limits that keep a malformed or looping list finite.
 */
#include "core/draw/packet_execution.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/draw/gs_textures.h"
#include "core/draw/packet_test_fixture.h"
#include "platform/testing/debug_output_capture.h"

namespace packet_testing {
namespace {

using platform::d3d9::DrawState;

// Eight register numbers, one per nibble and read from the lowest: 0, 6, 8, 1, 3, 5, 3, 5.
// Sprite() writes its values in exactly this order, so the two must change together.
constexpr std::uint64_t kSpriteRegs = 0x53531860;
constexpr std::uint32_t kTexId = 0x123;

// Adds block builders for this executor's tests and short access to the state recorded with a
// draw.
class PacketExecution : public ExecutorTest {
 protected:
  // A complete block of the UI's textured sprite (header, state packet, tag, sprite).
  std::uint32_t SpriteBlock(std::uint32_t low, std::uint32_t high, std::int32_t x, std::int32_t y,
                            std::uint32_t depth, std::uint32_t blend = kBlendAlpha) {
    // The size must match the header: one quadword of VIF codes plus the 9 counted ones is 10 x 16
    // = 160 bytes.
    return Built(160, [&](std::uint8_t* p) {
      BuildVifDirectHeader(p, 9, true);
      BuildTexturedSpritePacket(p + 16, low, high, x, y, depth, 32, 16, 0, 0, 32, 16, blend, 0, 64,
                                64, false, true);
    });
  }
  std::uint32_t FlatRectBlock(std::int32_t x, std::int32_t y, std::uint32_t depth,
                              std::uint32_t blend, std::uint32_t rgba = 0x80406080) {
    // One header quadword plus 7 counted ones is 128 bytes. The colour is patched in afterwards,
    // 88 bytes into the packet, so the offset depends on the layout BuildFlatRectPacket writes;
    // just the low four bytes, R G B A, are replaced.
    return Built(128, [&](std::uint8_t* p) {
      BuildVifDirectHeader(p, 7, true);
      BuildFlatRectPacket(p + 16, x, y, depth, 20, 10, blend);
      std::memcpy(p + 16 + 80 + 8, &rgba, 4);
    });
  }
  // The sprite's eight register values (PRIM, TEX0_1, CLAMP_1, RGBAQ, UV, XYZ2, UV, XYZ2).
  static Words& Sprite(Words& w, std::uint32_t prim, std::uint64_t tex0, std::uint32_t rgba,
                       std::uint64_t a, std::uint64_t b) {
    // Eight 64-bit values fill four quadwords. The colour value carries 1.0f (0x3F800000) in its
    // upper half as Q, and both corners share this one colour.
    return w.Value(prim)
        .Value(tex0)
        .Value(0)
        .Value(0x3F80000000000000ull | rgba)
        .Value(Uv(0.25f, 0.5f))
        .Value(a)
        .Value(Uv(0.75f, 1.0f))
        .Value(b);
  }
  // The index is not checked here, so a test should assert the number of draws before it asks for
  // the state of one.
  const DrawState& StateOf(std::size_t draw) const { return *Draws()[draw].state; }
  DWORD DrawRs(std::size_t draw, D3DRENDERSTATETYPE s) const {
    return StateOf(draw).RenderState(s);
  }
};

// Registering a GS texture does not yet make it findable by its id; executing the marker in an
// IMAGE payload does. The sprite behind the marker must stay undrawn in both runs, which the final
// count of zero draws proves.
TEST_F(PacketExecution, ImageBindsItsUploadMarkerAndEndsThePayloadAWrongMarkerNothing) {
  IDirect3DTexture9* t = NewTexture();
  t->AddRef();
  auto* record = reinterpret_cast<GsTexture*>(Scratch::Get().Take(sizeof(GsTexture)));
  TextureArray textures = NewTextureArray(1);
  textures[0] = t;
  g_TextureRegistry.RegisterGsTexture(record, textures, 1, 0x2300);
  const UploadMarker marker = record->marker;
  ASSERT_EQ(marker.magic, kUploadMarkerMagic);
  ASSERT_EQ(g_TextureRegistry.Find(0x2300, 0), nullptr);

  // IMAGE tag, marker, then a sprite the payload never reaches.
  auto block = [&](std::uint32_t magic) {
    Words w;
    // The header counts 7 quadwords: the IMAGE tag, the marker, the second tag and a sprite of
    // four. The sprite is therefore inside the counted data, and its absence comes from the IMAGE
    // handling and not from the count.
    w.Header(7).Tag(0, true, 2, 0, 0).Quad(magic, marker.id, marker.hashSlot, marker.entry);
    Sprite(w.Tag(1, true, 1, 8, kSpriteRegs), 0x146, 0, 0x80808080, Xyz(0, 0), Xyz(8, 8));
    return w.Place();
  };
  // The wrong magic goes first, because the right one leaves the texture bound and the null check
  // would then prove nothing.
  RunBlocks({block(kUploadMarkerMagic ^ 1)});
  EXPECT_EQ(g_TextureRegistry.Find(0x2300, 0), nullptr);
  RunBlocks({block(kUploadMarkerMagic)});
  EXPECT_EQ(g_TextureRegistry.Find(0x2300, 0), t);
  EXPECT_EQ(device->DrawCallCount(), 0u);
}

TEST_F(PacketExecution, ReglistSpritesTakeFourQuadwordsALoopAndDrawOneSpriteALoop) {
  IDirect3DTexture9* t = Registered(kTexId);
  Words w;
  // The count is tag, three sprites of 4 quadwords, tag, one sprite: 18 in all. Eight 64-bit
  // registers a loop make 4 quadwords.
  w.Header(1 + 12 + 1 + 4).Tag(3, true, 1, 8, kSpriteRegs);
  for (int i = 0; i < 3; ++i)
    Sprite(w, 0x156, kTexId, 0x40302010 + i, Xyz(10 * i, 20, 0), Xyz(10 * i + 8, 28, 0));
  // A second tag right after the third sprite: read only if each loop took 4 quadwords.
  Sprite(w.Tag(1, true, 1, 8, kSpriteRegs), 0x156, kTexId, 0x80808080, Xyz(100, 100),
         Xyz(132, 116));
  RunBlocks({w.Place()});

  ASSERT_EQ(Draws().size(), 4u);
  for (std::size_t d = 0; d < 4; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(Draws()[d].call.type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(Draws()[d].call.primitiveCount, 2u);
    EXPECT_EQ(Draws()[d].call.stride, 28u);
    EXPECT_EQ(StateOf(d).textures[0], t);
    EXPECT_EQ(StateOf(d).declaration, g_DeclScreenColorUv);
    EXPECT_EQ(StateOf(d).StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE2X));
  }
  // The sprite quad: A, (B.x, A.y), (A.x, B.y), B; both corners take the sprite's colour,
  // R G B A bytes becoming ARGB.
  const auto v = VerticesOf<ScreenVertex>(1);
  ASSERT_EQ(v.size(), 4u);
  const float xs[4] = {10, 18, 10, 18}, ys[4] = {20, 20, 28, 28};
  const float us[4] = {0.25f, 0.75f, 0.25f, 0.75f}, vs[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, xs[i]);
    EXPECT_EQ(v[i].y, ys[i]);
    EXPECT_EQ(v[i].z, 1.0f);
    EXPECT_EQ(v[i].rhw, 1.0f);
    // Sprite 1 was given 0x40302011, that is R 0x11, G 0x20, B 0x30, A 0x40, which reordered as
    // ARGB is 0x40112030.
    EXPECT_EQ(v[i].colour, 0x40112030u);
    EXPECT_EQ(v[i].u, us[i]);
    EXPECT_EQ(v[i].v, vs[i]);
  }
  EXPECT_EQ(VerticesOf<ScreenVertex>(3)[3].x, 132.0f);
}

// PRIM and the texture word, then n vertices of RGBAQ, UV, XYZ2, one vertex a loop.
std::uint32_t StripBlock(std::uint32_t prim, std::uint32_t n) {
  Words w;
  // The descriptor 0x06 names register 6 first and then 0, so the texture word precedes PRIM. The
  // 3n values that follow are 64 bits wide and the count rounds up to whole quadwords: 26 vertices
  // give 78 values, 39 quadwords, and a header count of 42.
  w.Header(3 + (3 * n + 1) / 2).Tag(1, true, 1, 2, 0x06).Value(kTexId).Value(prim);
  w.Tag(n, true, 1, 3, 0x531);
  for (std::uint32_t i = 0; i < n; ++i)
    w.Value(0x80000000u | i).Value(Uv(0.0f, static_cast<float>(i))).Value(Xyz(10 * i, i));
  return w.Place();
}

// Long strips are drawn piece by piece as their vertices arrive, one draw per triangle or quad, so
// their length is not bound by the ten positions at which a line strip is cut off.
TEST_F(PacketExecution, FanOf26VerticesDrawsTwentyFourTrianglesQuadStripOf50TwentyFourQuads) {
  Registered(kTexId);
  // The low three bits of PRIM select the shape: 0x15D ends in 5, a fan, and 26 vertices give 26 -
  // 2 = 24 triangles.
  RunBlocks({StripBlock(0x15D, 26)});
  ASSERT_EQ(Draws().size(), 24u);
  for (std::size_t d = 0; d < 24; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(Draws()[d].call.type, D3DPT_TRIANGLEFAN);
    EXPECT_EQ(Draws()[d].call.primitiveCount, 1u);
    const auto v = VerticesOf<ScreenVertex>(d);
    // The centre stays; the last vertex moves down with its colour and coordinates.
    EXPECT_EQ(v[0].x, 0.0f);
    // Triangle d consists of the centre and vertices d + 1 and d + 2. Vertex i has x = 10i, v = i
    // and red = i, so each attribute shows which vertex it came from; triangle 23 ends on vertex
    // 25.
    EXPECT_EQ(v[1].x, 10.0f * (d + 1));
    EXPECT_EQ(v[1].colour, 0x80000000u | (d + 1) << 16);
    EXPECT_EQ(v[1].v, static_cast<float>(d + 1));
    EXPECT_EQ(v[2].x, 10.0f * (d + 2));
  }

  device->ClearDraws();
  // Type 7 in the low bits is handled as a quad strip that advances by two vertices: quad d uses
  // vertices 2d to 2d + 3, so 50 vertices give (50 - 2) / 2 = 24 quads.
  RunBlocks({StripBlock(0x15F, 50)});
  ASSERT_EQ(Draws().size(), 24u);
  for (std::size_t d = 0; d < 24; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(Draws()[d].call.type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(Draws()[d].call.primitiveCount, 2u);
    const auto v = VerticesOf<ScreenVertex>(d);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(v[i].y, static_cast<float>(2 * d + i));
  }
}

TEST_F(PacketExecution, UntexturedSpriteUnbindsStageZeroSelectsDiffuseAndDoublesAlpha) {
  Registered(0);  // a texture under id 0 must not be bound for texture word 0
  // Something has to be bound beforehand, otherwise a null stage 0 after the draw would not show
  // that the executor unbound it.
  device->SetTexture(0, NewTexture());
  RunBlocks({FlatRectBlock(30, 40, 0, kBlendAlpha, 0x20406080)});
  ASSERT_EQ(Draws().size(), 1u);
  const DrawState& s = StateOf(0);
  EXPECT_EQ(s.textures[0], nullptr);
  EXPECT_EQ(s.StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG2));
  EXPECT_EQ(s.StageState(0, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_DIFFUSE));
  // With no texture, the first alpha argument is the texture factor, set to all ones. MODULATE2X
  // then yields 1 x vertex alpha x 2, so 0x20 comes out as 0x40 and 0x80 saturates to opaque.
  EXPECT_EQ(s.StageState(0, D3DTSS_ALPHAARG1), D3DTA_TFACTOR);
  EXPECT_EQ(s.StageState(0, D3DTSS_ALPHAARG2), static_cast<DWORD>(D3DTA_DIFFUSE));
  EXPECT_EQ(s.StageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_MODULATE2X));
  EXPECT_EQ(s.RenderState(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
  EXPECT_EQ(s.declaration, g_DeclScreenColor);
  EXPECT_EQ(Draws()[0].call.stride, 20u);
  const auto v = VerticesOf<ScreenColourVertex>(0);
  EXPECT_EQ(v[0].x, 30.0f);
  EXPECT_EQ(v[3].y, 50.0f);
  // The vertex keeps the packet's alpha of 0x20; the doubling happens in the texture stage and not
  // in the vertex data.
  EXPECT_EQ(v[0].colour, 0x20806040u);
  // The textured declaration is back for what follows.
  IDirect3DVertexDeclaration9* decl = nullptr;
  // GetVertexDeclaration adds a reference, which the Release below gives back.
  device->GetVertexDeclaration(&decl);
  EXPECT_EQ(decl, g_DeclScreenColorUv);
  if (decl) decl->Release();
}

TEST_F(PacketExecution, BlendModesOfTheStatePacketAreAppliedByTheNextBlendedPrimitive) {
  struct Case {
    std::uint32_t blend;
    DWORD enable, op, source, destination;
  };
  const Case cases[] = {
      {kBlendAdditive, TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {kBlendAlpha, TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {kBlendSubtractive, TRUE, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {kBlendNone, FALSE, 0, 0, 0},
  };
  // One chain per mode. The draws accumulate, so draw i belongs to case i, and as a chain starts
  // without a known applied mode, the states of each case have to be sent afresh.
  for (const Case& c : cases) RunBlocks({FlatRectBlock(0, 0, 0, c.blend)});
  ASSERT_EQ(Draws().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(DrawRs(i, D3DRS_ALPHABLENDENABLE), cases[i].enable);
    // With blending off the operation and factors have no effect, so whatever they hold is not
    // checked.
    if (!cases[i].enable) continue;
    EXPECT_EQ(DrawRs(i, D3DRS_BLENDOP), cases[i].op);
    EXPECT_EQ(DrawRs(i, D3DRS_SRCBLEND), cases[i].source);
    EXPECT_EQ(DrawRs(i, D3DRS_DESTBLEND), cases[i].destination);
  }
}

// Separates the selected mode, changed by the ALPHA register, from the applied one, changed when a
// blended primitive is drawn.
TEST_F(PacketExecution, AlphaZeroKeepsTheModeLowZeroWithHighSetTurnsBlendingOffAtTheNextPrimitive) {
  auto alphaThenSprite = [&](std::uint64_t alpha, bool sprite) {
    Words w;
    // A tag and one address-data quadword make 2; the sprite adds its own tag and 4 quadwords,
    // giving 7.
    w.Header(sprite ? 7 : 2).Tag(1, true, 0, 1, 0xE).Ad(0x42, alpha);
    if (sprite) Sprite(w.Tag(1, true, 1, 8, kSpriteRegs), 0x146, 0, 0x80808080, 0, Xyz(4, 4));
    return w.Place();
  };
  RunBlocks({FlatRectBlock(0, 0, 0, kBlendAdditive), alphaThenSprite(0, true)});
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(DrawRs(1, D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
  EXPECT_EQ(DrawRs(1, D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ONE));
  // An unknown low word keeps the selection as well.
  RunBlocks({alphaThenSprite(0x99, false)});
  // The additive mode was chosen in the previous chain, so the selection outlives a chain although
  // the applied mode is forgotten at the start of the next.
  EXPECT_EQ(GetGsExecutorView().selectedBlend, kGsBlendAdditive);

  // Low 0 with a high word selects no blending, which waits for a blended primitive.
  RunBlocks({FlatRectBlock(0, 0, 0, kBlendAdditive), alphaThenSprite(0x8000000000ull, false)});
  EXPECT_EQ(GetGsExecutorView().selectedBlend, kGsBlendNone);
  EXPECT_EQ(GetGsExecutorView().appliedBlend, kGsBlendAdditive);
  // No primitive followed the register write, so the device still blends additively while the
  // selection already says none.
  EXPECT_EQ(Rs(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
  device->ClearDraws();
  Words w;
  w.Header(5);
  Sprite(w.Tag(1, true, 1, 8, kSpriteRegs), 0x146, 0, 0x80808080, 0, Xyz(4, 4));
  // The sprite block placed above comes last in the list, since RunBlocks appends it behind these
  // two. Draw 0 is the additive rectangle and draw 1 the sprite that finally switches blending
  // off.
  AppendBlock(FlatRectBlock(0, 0, 0, kBlendAdditive));
  AppendBlock(alphaThenSprite(0x8000000000ull, false));
  RunBlocks({w.Place()});
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(DrawRs(1, D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
}

TEST_F(PacketExecution, TestNeverWithFailKeepFrameTurnsDepthOffAndKeepsTheAlphaFunction) {
  Words w;
  // 0x405 has bit 0 (test enabled), comparison 2 in bits 1 to 3 (less) and reference 0x40 from bit
  // 4. 0x1001 is enabled with comparison 0 (never) and failure mode 1, so every pixel fails but
  // still writes colour without depth. That is expressed by turning depth off, and the alpha
  // function must stay, as "never" would discard the pixels.
  w.Header(3).Tag(2, true, 0, 1, 0xE).Ad(0x47, 0x405).Ad(0x48, 0x1001);
  RunBlocks({w.Place()});
  EXPECT_EQ(Rs(D3DRS_ZENABLE), static_cast<DWORD>(FALSE));
  EXPECT_EQ(Rs(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
  EXPECT_EQ(Rs(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_LESS));
  EXPECT_EQ(Rs(D3DRS_ALPHAREF), 0x40u);

  // Each comparison's Direct3D function, with the reference and depth testing on.
  const D3DCMPFUNC functions[8] = {D3DCMP_NEVER,     D3DCMP_ALWAYS,  D3DCMP_LESS,
                                   D3DCMP_LESSEQUAL, D3DCMP_EQUAL,   D3DCMP_GREATEREQUAL,
                                   D3DCMP_GREATER,   D3DCMP_NOTEQUAL};
  for (std::uint32_t c = 0; c < 8; ++c) {
    // The failure bits are zero here, so comparison 0 really becomes D3DCMP_NEVER, and the first
    // call must also turn depth testing on again after the case above.
    ApplyGsTestRegister(1 | c << 1 | (0x10 + c) << 4, 0);
    EXPECT_EQ(Rs(D3DRS_ALPHAFUNC), static_cast<DWORD>(functions[c])) << c;
    EXPECT_EQ(Rs(D3DRS_ALPHAREF), 0x10 + c);
    EXPECT_EQ(Rs(D3DRS_ZENABLE), static_cast<DWORD>(TRUE));
  }
  ApplyGsTestRegister(0x404, 0);  // alpha test off: nothing else changes
  EXPECT_EQ(Rs(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(FALSE));
  // 0x404 carries reference 0x40 but has bit 0 clear, so the 0x17 from the last loop step, 0x10 +
  // 7, stays.
  EXPECT_EQ(Rs(D3DRS_ALPHAREF), 0x17u);
}

TEST_F(PacketExecution, AnEqualTestIsNotAppliedAgainUntilTheStatesAreReset) {
  ApplyGsTestRegister(0x405, 0);
  EXPECT_EQ(Rs(D3DRS_ALPHAREF), 0x40u);
  // Changes the device behind the executor's back: a value of 7 that survives shows that the equal
  // register was skipped, and a return to 0x40 would show that it was applied again.
  device->SetRenderState(D3DRS_ALPHAREF, 7);
  ApplyGsTestRegister(0x405, 0);
  ApplyGsTestRegister(0, 0);  // zero is never applied
  EXPECT_EQ(Rs(D3DRS_ALPHAREF), 7u);
  // The reset must clear the remembered register along with the device states; otherwise the next
  // 0x405 would be skipped and the reference would stay 0.
  ResetPacketRenderStates();
  EXPECT_EQ(Rs(D3DRS_ALPHAREF), 0u);
  ApplyGsTestRegister(0x405, 0);
  EXPECT_EQ(Rs(D3DRS_ALPHAREF), 0x40u);
}

// A texture word of low 10 and high 0 stands for the background movie. The textured quad is
// stretched over the whole 640 x 480 back buffer, whereas a sprite with the same word keeps its
// own rectangle.
TEST_F(PacketExecution, MovieQuadDrawsNothingWithoutAMovieAndCoversTheBackBufferUpsideDown) {
  const std::uint32_t quad = Built(224, [](std::uint8_t* p) {
    BuildVifDirectHeader(p, 13, true);
    BuildTexturedQuadPacket(p + 16, 10, 0, 100, 50, 0x100, 64, 32, 0, 0, 16, 16, kBlendNone, 0, 16,
                            16, false);
  });
  const std::uint32_t sprite = SpriteBlock(10, 0, 100, 50, 0x100);
  RunBlocks({quad, sprite});
  // Neither primitive falls back to an untextured draw when no movie is open.
  EXPECT_EQ(device->DrawCallCount(), 0u);

  // A session that plays nothing: the background shows its texture over its extents.
  MovieBackground& movie = *GetMovieBackground();
  IDirect3DTexture9* t = NewTexture();
  auto* session = new MovieSession();
  session->frameTexture = t;
  session->uExtent = 0.625f;
  session->vExtent = 0.75f;
  movie.player.session = session;
  movie.open = 1;
  movie.frameRequest = 1;
  RunBlocks({quad, sprite});
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(movie.texture, t) << "the frame was taken on request";
  EXPECT_EQ(movie.frameRequest, 0u);
  const DrawState& s = StateOf(0);
  EXPECT_EQ(s.textures[0], t);
  EXPECT_EQ(s.SamplerState(0, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(s.SamplerState(0, D3DSAMP_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(s.SamplerState(0, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
  const float z = 1.0f - 256.0f * kGsDepthFactor;
  // The quad was built at (100, 50) with size 64 x 32, and none of that survives except the depth
  // of 256. V runs from vExtent at the top to 0 at the bottom, which flips the picture.
  const ScreenVertex expected[4] = {{0, 0, z, 1, 0x80808080, 0, 0.75f},
                                    {640, 0, z, 1, 0x80808080, 0.625f, 0.75f},
                                    {0, 480, z, 1, 0x80808080, 0, 0},
                                    {640, 480, z, 1, 0x80808080, 0.625f, 0}};
  auto v = VerticesOf<ScreenVertex>(0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Compares bytes, so the colour and the exact float bits have to match, depth included.
    EXPECT_EQ(std::memcmp(&v[i], &expected[i], sizeof(ScreenVertex)), 0)
        << v[i].x << " " << v[i].y << " " << v[i].u << " " << v[i].v;
  }
  // The sprite keeps its corners.
  v = VerticesOf<ScreenVertex>(1);
  EXPECT_EQ(v[0].x, 100.0f);
  // The sprite is flipped as well: its top edge takes vExtent and its bottom edge 0.
  EXPECT_EQ(v[0].v, 0.75f);
  EXPECT_EQ(v[3].x, 132.0f);
  EXPECT_EQ(v[3].y, 66.0f);
  EXPECT_EQ(v[3].u, 0.625f);
  EXPECT_EQ(v[3].v, 0.0f);
  // After the movie the sampler wraps again.
  DWORD address = 0;
  device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
  EXPECT_EQ(address, static_cast<DWORD>(D3DTADDRESS_WRAP));
  // Without a request the shown texture is taken all the same: it changes with each frame.
  movie.texture = nullptr;
  RunBlocks({quad});
  EXPECT_EQ(movie.texture, t);
  ASSERT_FALSE(Draws().empty());
  EXPECT_EQ(Draws().back().state->textures[0], t);
}

TEST_F(PacketExecution, DepthIsOneMinusZTimesTheFactor) {
  RunBlocks({FlatRectBlock(0, 0, 0, kBlendNone), FlatRectBlock(0, 0, 0xFFFF, kBlendNone)});
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(VerticesOf<ScreenColourVertex>(0)[0].z, 1.0f);
  // 1 - 65535 x the factor is 2^-32: nearer than anything else, yet not the near plane.
  const float nearest = VerticesOf<ScreenColourVertex>(1)[0].z;
  // The expected value is computed in double, as floats just below 1 are 2^-24 apart and a product
  // rounded to single precision would lose a difference of 2^-32.
  EXPECT_EQ(nearest, static_cast<float>(1.0 - 65535.0 * static_cast<double>(kGsDepthFactor)));
  EXPECT_EQ(nearest, std::ldexp(1.0f, -32));
}

TEST_F(PacketExecution, ScissorCornersAreInclusiveAndTex1ChoosesTheFilters) {
  Words w;
  // Xyz() merely packs two 16-bit fields here: left 10 and right 99, followed by top 20 and bottom
  // 199. A RECT excludes its right and bottom edges, so these become 100 and 200.
  w.Header(3).Tag(2, true, 0, 1, 0xE).Ad(0x40, Xyz(10, 99) | 20ull << 32 | 199ull << 48);
  w.Ad(0x14, 0);
  draw_testing::g_textureFilter = D3DTEXF_ANISOTROPIC;
  RunBlocks({w.Place()});
  RECT r{};
  device->GetScissorRect(&r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 200);
  DWORD min = 0, mag = 0;
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &min);
  device->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag);
  // The configured filter reaches minification; magnification stays linear even when the setting
  // is anisotropic.
  EXPECT_EQ(min, static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
  EXPECT_EQ(mag, static_cast<DWORD>(D3DTEXF_LINEAR));

  draw_testing::g_textureFilter = D3DTEXF_LINEAR;
  Words second;
  second.Header(2).Tag(1, true, 0, 1, 0xE).Ad(0x15, 0);
  RunBlocks({second.Place()});
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &min);
  EXPECT_EQ(min, static_cast<DWORD>(D3DTEXF_LINEAR));
}

// The high half of the texture word, 2, picks the bank, and the selector set to 1 picks entry
// [2][1] within it. The draw then goes through the same stage setup as a registered texture.
TEST_F(PacketExecution, BankSpriteShowsTheSelectedTextureOfItsBank) {
  IDirect3DTexture9* t = NewTexture();
  t->AddRef();  // the bank's reference
  AllocTextureBank(2, 3);
  GetTextureBanks()->textures[2][1] = t;
  SetTextureBankSelector(2, 3, 1);
  RunBlocks({SpriteBlock(3, 2, 5, 6, 0, kBlendAdditive)});
  ASSERT_EQ(Draws().size(), 1u);
  const DrawState& s = StateOf(0);
  EXPECT_EQ(s.textures[0], t);
  EXPECT_EQ(s.StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE2X));
  EXPECT_EQ(s.StageState(0, D3DTSS_ALPHAARG1), D3DTA_TEXTURE);
  EXPECT_EQ(s.declaration, g_DeclScreenColorUv);
  EXPECT_EQ(VerticesOf<ScreenVertex>(0)[3].x, 37.0f);
}

TEST_F(PacketExecution, EachChainStartsFromTheDefaultStateSet) {
  // Spoils render states, stage 1 and the vertex declaration first, so that the defaults found at
  // the end must have been written by the chain itself.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTexture(1, NewTexture());
  device->SetVertexDeclaration(g_DeclScreenColor);
  RunBlocks({FlatRectBlock(0, 0, 0, kBlendAdditive)});
  EXPECT_EQ(GetGsExecutorView().appliedBlend, kGsBlendAdditive);
  Run();  // only the end tag
  // An unknown applied mode matches no selection, so the next blended primitive sends its states
  // instead of relying on those of an earlier chain.
  EXPECT_EQ(GetGsExecutorView().appliedBlend, kGsBlendUnknown);
  EXPECT_EQ(Rs(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(Rs(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESSEQUAL));
  EXPECT_EQ(Rs(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER));
  EXPECT_EQ(Rs(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
  const auto& st = device->State();
  EXPECT_EQ(st.stageStates[1][D3DTSS_COLOROP], static_cast<DWORD>(D3DTOP_DISABLE));
  EXPECT_EQ(st.textures[1], nullptr);
  EXPECT_EQ(st.declaration, g_DeclScreenColorUv);
  EXPECT_EQ(st.vertexShader, nullptr);
}

TEST_F(PacketExecution, PathContextsAreTenRecordsOfNineWords) {
  // The records lie back to back, so neighbouring pointers differ by 9 elements. Valid indices are
  // 0 to 9; those on either side give null.
  for (int n = 0; n < 9; ++n) EXPECT_EQ(GetGsPathContext(n + 1) - GetGsPathContext(n), 9);
  EXPECT_EQ(GetGsPathContext(-1), nullptr);
  EXPECT_EQ(GetGsPathContext(10), nullptr);
  EXPECT_EQ(GetGsPathContext(9)[8], 0u);
}

// --- the bounded walk

TEST_F(PacketExecution, PositionsColoursAndCoordinatesPastTheTenthAreDropped) {
  Words w;
  w.Header(2 + 1 + 8 + 1 + 8 + 1 + 8).Tag(1, true, 0, 1, 0xE).Ad(0, 2);  // line strip
  // In this register-list format a register count of 0 means 16, so a loop holds 16 values, or 8
  // quadwords, as the header's sum assumes.
  w.Tag(1, false, 1, 0, 0x1111111111111111ull);                          // 16 colours
  for (std::uint32_t i = 0; i < 16; ++i) w.Value(0x80000000u | i);
  w.Tag(1, false, 1, 0, 0x3333333333333333ull);  // 16 coordinates
  for (std::uint32_t i = 0; i < 16; ++i) w.Value(Uv(1.0f, 1.0f));
  w.Tag(1, true, 1, 0, 0x5555555555555555ull);  // 16 positions
  for (std::int32_t i = 0; i < 16; ++i) w.Value(Xyz(i, 2 * i));
  RunBlocks({w.Place()});
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].call.type, D3DPT_LINESTRIP);
  EXPECT_EQ(Draws()[0].call.primitiveCount, 9u);
  const auto v = VerticesOf<ScreenVertex>(0);
  ASSERT_EQ(v.size(), 10u);
  for (std::uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(v[i].x, static_cast<float>(i));
    EXPECT_EQ(v[i].colour, 0x80000000u | i << 16);
    EXPECT_EQ(v[i].u, 0.0f);  // a line strip has no coordinates
  }
}

TEST_F(PacketExecution, PackedTagWithNoRegistersReadsNothing) {
  Words w;
  // Unlike in the register-list format, a count of 0 means no registers here. Read as 16, the five
  // loops would claim 80 quadwords and swallow the sprite's tag; read as none, the next quadword
  // is that tag.
  w.Header(6).Tag(5, false, 0, 0, 0xE);
  Sprite(w.Tag(1, true, 1, 8, kSpriteRegs), 0x146, 0, 0x80808080, 0, Xyz(4, 4));
  RunBlocks({w.Place()});
  EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(PacketExecution, ReadingStopsAtTheDirectCountInsideATagAndTheWalkGoesOnBehindIt) {
  // A cnt packet whose DIRECT count covers the tag, one sprite and half of a second one; the
  // next tag follows the counted data.
  const std::uint32_t flat = FlatRectBlock(0, 0, 0, kBlendNone);
  Words w;
  // The chain tag claims 200 quadwords but DIRECT counts 7: a GIF tag, a sprite of 4 and 2 more.
  // The walk continues behind those 7, where the ref tag lies, so the 200 does not decide the next
  // position.
  w.Quad(0x10000000 | 200, 0, 0, 0).Quad(0, 0, 0, 0x50000000 | 7);
  w.Tag(2, true, 1, 8, kSpriteRegs);
  Sprite(w, 0x146, 0, 0x80808080, 0, Xyz(4, 4));
  // This half sprite holds PRIM, texture, clamp and colour but no positions, so it can draw
  // nothing.
  w.Value(0x146).Value(0).Value(0).Value(0x80808080);
  w.Quad(0x30000000 | 7, flat, 0, 0).Quad(0x70000000, 0, 0, 0);
  ExecutePacketChain(nullptr, w.Place() + 0);
  ASSERT_EQ(Draws().size(), 2u);
  // The cnt, ref and end tags.
  EXPECT_EQ(GetGsExecutorView().tagsWalked, 3u);
}

TEST_F(PacketExecution, ABlockOrPayloadOutsideTheSpaceEndsItsPayload) {
  const auto outside = static_cast<std::uint32_t>(GameSpaceUsedBytes() + 4096);
  AppendRefPacket(list, outside, 4);
  // The second address lies just below 4 GiB, and adding 64 bytes in 32 bits would wrap to 0x30,
  // so a plain end comparison could take it for a valid range.
  AppendRefPacket(list, 0xFFFFFFF0u, 4);
  // A payload that counts past the end of the space: its sprite inside is drawn.
  auto* edge = static_cast<std::uint8_t*>(AllocGameSpace(4096, 16));
  ASSERT_NE(edge, nullptr);
  Words w;
  // The header counts 200 quadwords and the tag three sprites, yet 96 bytes hold just the header,
  // the tag and one sprite.
  w.Header(200).Tag(3, true, 1, 8, kSpriteRegs);
  Sprite(w, 0x146, 0, 0x80808080, 0, Xyz(4, 4));
  ASSERT_EQ(w.w.size() * 4, 96u);
  std::memcpy(edge + 4096 - 96, w.w.data(), 96);
  AppendRefPacket(list, GameAddress(edge + 4096 - 96), 6);
  AppendBlock(FlatRectBlock(0, 0, 0, kBlendNone));
  Run();
  EXPECT_EQ(Draws().size(), 2u);
  // Four refs and the end tag: a bad block costs its own payload and the walk carries on to the
  // rectangle behind it.
  EXPECT_EQ(GetGsExecutorView().tagsWalked, 5u);

  // A tag outside the space ends the walk.
  Words chain;
  chain.Quad(0x20000000, outside, 0, 0);
  ExecutePacketChain(nullptr, chain.Place());
  // The tag that points outside is counted; its target is never read as a tag.
  EXPECT_EQ(GetGsExecutorView().tagsWalked, 1u);
}

TEST_F(PacketExecution, AChainThatLoopsStopsAfter28800TagsWithOneLineAFrame) {
  Words w;
  w.Quad(0x20000000, 0, 0, 0);
  const std::uint32_t tag = w.Place();
  std::uint32_t* words = GamePointer<std::uint32_t>(tag);
  // The address is known only after placing the tag, so the link to itself is patched in
  // afterwards.
  words[1] = tag;  // next: itself
  // The second pass shows that the tag count and the one-line message start anew with each walk.
  for (int frame = 0; frame < 2; ++frame) {
    platform::testing::CaptureDebugOutput();
    ExecutePacketChain(nullptr, tag);
    const std::string out = platform::testing::GetCapturedDebugOutput();
    EXPECT_EQ(GetGsExecutorView().tagsWalked, kMaxChainTags);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("28800"), std::string::npos) << out;
  }
}

TEST_F(PacketExecution, AFullListOf28800TagsIsWalkedWhole) {
  std::uint8_t* big = Scratch::Get().Take(kPacketBufferBytes);
  PacketList full{};
  InitPacketList(&full, GameAddress(big), kPacketBufferBytes);
  Words empty;
  empty.Header(0);
  const std::uint32_t block = empty.Place();
  // One ref fewer than the limit leaves room for the end tag, so the list holds exactly
  // kMaxChainTags tags and the limit proves to be inclusive.
  for (std::uint32_t i = 0; i + 1 < kMaxChainTags; ++i) AppendRefPacket(&full, block, 1);
  const std::uint32_t flat = FlatRectBlock(0, 0, 0, kBlendNone);
  // Steps back over one 16-byte tag so that the next append replaces it and the total stays the
  // same. The single draw then proves that the last ref was reached.
  full.cursor -= 16;  // the last ref draws
  AppendRefPacket(&full, flat, 7);
  TerminatePacketList(&full);
  EXPECT_FALSE(full.overflowed);
  platform::testing::CaptureDebugOutput();
  ExecutePacketChain(nullptr, full.start);
  EXPECT_EQ(platform::testing::GetCapturedDebugOutput(), "");
  EXPECT_EQ(GetGsExecutorView().tagsWalked, kMaxChainTags);
  EXPECT_EQ(Draws().size(), 1u);
}

// The tag limit alone would still allow thousands of huge blocks, so the words read are limited
// too, again with a single line of output when the limit is hit.
TEST_F(PacketExecution, TheWorkOfAListIsBounded) {
  // Blocks of 65,535 quadwords of empty GIF tags: a few of them use up the list's reading.
  std::uint8_t* block = Scratch::Get().Take(16 + 0xFFFF * 16);
  BuildVifDirectHeader(block, 0xFFFF, true);
  // The same block is referenced 40 times, which must exceed the reading limit, or the end tag
  // would finish the walk first.
  for (int i = 0; i < 40; ++i) AppendRefPacket(list, block, 1);
  platform::testing::CaptureDebugOutput();
  Run();
  const std::string out = platform::testing::GetCapturedDebugOutput();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  const std::uint32_t perBlock = 4 + 0xFFFF * 4;  // VIF codes and GIF data
  // A block costs 4 + 65,535 x 4 = 262,144 words. The division gives the blocks that fit whole,
  // and the added one is the tag at which the limit stops the walk.
  EXPECT_EQ(GetGsExecutorView().tagsWalked, kMaxChainWords / perBlock + 1);
}

}  // namespace
}  // namespace packet_testing
