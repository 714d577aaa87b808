// Vertex and index buffers, declarations and primitive types on OpenGL.
#include "platform/d3d9_gl/gl/gl_fixture.h"

namespace gltest {
namespace {

// Geometry tests that draw small coloured shapes in screen space and read single pixels back. Each
// test starts from a black target with depth testing off, so a channel that reads 0 means nothing
// drew that channel there. Square fills four vertices in caller-owned memory, often a locked
// buffer, and the draw call's base vertex, start vertex or stream offset then picks which square
// appears. Squares in one buffer differ in place and colour, so a wrong offset shows up as the
// wrong pixel lit.
class GlGeometryTest : public GlDeviceTest {
 protected:
  void SetUp() override {
    GlDeviceTest::SetUp();
    // Only the colour target is cleared below, so depth must take no part in whether a shape
    // shows.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  }
  // A pixel-exact square of four screen vertices.
  static void Square(ScreenVertex* v, int x0, int y0, int x1, int y1, D3DCOLOR c) {
    // Direct3D 9 puts pixel centres at whole coordinates, so edges lie half a pixel before them.
    // With x0 = 8 and x1 = 16 the edges are 7.5 and 15.5, which covers pixels 8 to 15.
    float a = x0 - 0.5f, b = y0 - 0.5f, r = x1 - 0.5f, d = y1 - 0.5f;
    // The order is top left, top right, bottom left, bottom right. The four vertices work as a
    // strip as they stand, and as a list through the indices 0, 1, 2, 1, 3, 2.
    v[0] = {a, b, 0.5f, 1, c, 0, 0};
    v[1] = {r, b, 0.5f, 1, c, 1, 0};
    v[2] = {a, d, 0.5f, 1, c, 0, 1};
    v[3] = {r, d, 0.5f, 1, c, 1, 1};
  }
};

TEST_F(GlGeometryTest, IndexedDrawsFromBuffersWithBaseVertexAndUpdates) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(12 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, kScreenFvf,
                                       D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  ASSERT_EQ(device->CreateIndexBuffer(6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                      D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
  ScreenVertex* v = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
  // Three squares side by side, at vertices 0, 4 and 8, each in one primary colour, so a single
  // channel tells which one was drawn.
  Square(v, 0, 0, 8, 8, 0xFFFF0000);
  Square(v + 4, 8, 0, 16, 8, 0xFF00FF00);
  Square(v + 8, 16, 0, 24, 8, 0xFF0000FF);
  vb->Unlock();
  WORD* idx = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
  // Both triangles run clockwise on screen, so the default culling of counter-clockwise faces
  // keeps them.
  const WORD quad[6] = {0, 1, 2, 1, 3, 2};
  std::memcpy(idx, quad, sizeof quad);
  ib->Unlock();
  device->SetFVF(kScreenFvf);
  device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  device->SetIndices(ib);
  // Base vertex 4 is added to each index: 0..3 fetch vertices 4..7.
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2),
            D3D_OK);                                                    // the green square
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 8, 2), D3D_OK);  // the blue one
  platform::Image f = Frame();
  // Vertices 0..3 were never drawn. Red here would mean the base vertex had been ignored.
  EXPECT_EQ(f.Pixel(3, 3)[0], 0);
  EXPECT_EQ(f.Pixel(11, 3)[1], 255);
  EXPECT_EQ(f.Pixel(19, 3)[2], 255);
  // A locked and changed buffer is drawn with its new contents; a stream offset skips vertices.
  ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
  // Only vertices 0..3 are rewritten. The lock does not discard, so the blue square at 8..11 must
  // survive for the draw further down.
  Square(v, 0, 8, 8, 16, 0xFFFFFFFF);
  vb->Unlock();
  device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
  EXPECT_RGB(At(3, 11), 255, 255, 255);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Offset and start vertex add up: four vertices skipped by the stream and four by the draw reach
  // vertex 8. If either were dropped, the green square at vertex 4 would appear, which the check
  // of pixel (11, 3) rules out.
  device->SetStreamSource(0, vb, 4 * sizeof(ScreenVertex), sizeof(ScreenVertex));
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);  // vertices 8..11: blue
  f = Frame();
  EXPECT_EQ(f.Pixel(19, 3)[2], 255);
  EXPECT_EQ(f.Pixel(11, 3)[1], 0);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

// The dynamic-buffer pattern: a discard starts the buffer over, no-overwrite locks append
// behind what is being drawn; each draw sees what its lock wrote and nothing is lost.
TEST_F(GlGeometryTest, DiscardThenAppendDrawsBoth) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  // Direct3D 9 does not allow dynamic buffers in the managed pool, hence the default pool.
  ASSERT_EQ(
      device->CreateVertexBuffer(64 * sizeof(ScreenVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                 kScreenFvf, D3DPOOL_DEFAULT, &vb, nullptr),
      D3D_OK);
  ASSERT_EQ(device->CreateIndexBuffer(64 * sizeof(WORD), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                      D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr),
            D3D_OK);
  device->SetFVF(kScreenFvf);
  device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  device->SetIndices(ib);
  // Writes one 4x4 square into slot `quad` of both buffers: four vertices from 4 * quad and six
  // indices from 6 * quad. Both locks take the same flags, so the two buffers are discarded or
  // appended to together.
  auto append = [&](UINT quad, DWORD flags, int x, D3DCOLOR c) {
    ScreenVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(quad * 4 * sizeof(ScreenVertex), 4 * sizeof(ScreenVertex),
                       reinterpret_cast<void**>(&v), flags),
              D3D_OK);
    Square(v, x, 0, x + 4, 4, c);
    vb->Unlock();
    WORD* idx = nullptr;
    ASSERT_EQ(
        ib->Lock(quad * 6 * sizeof(WORD), 6 * sizeof(WORD), reinterpret_cast<void**>(&idx), flags),
        D3D_OK);
    const WORD q[6] = {0, 1, 2, 1, 3, 2};
    // Indices count from the start of the vertex buffer, so slot 1 holds 4, 5, 6, 5, 7, 6 and its
    // draw keeps base vertex 0.
    for (int i = 0; i < 6; ++i) idx[i] = static_cast<WORD>(q[i] + quad * 4);
    ib->Unlock();
  };
  append(0, D3DLOCK_DISCARD, 0, 0xFFFF0000);
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  append(1, D3DLOCK_NOOVERWRITE, 4, 0xFF00FF00);
  // Slot 1 begins at index 6, and its lowest vertex is 4.
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 6, 2), D3D_OK);
  append(2, D3DLOCK_NOOVERWRITE, 8, 0xFF0000FF);
  // Slot 2 is drawn as a strip from vertex 8, which bypasses the indices written for it.
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 8, 2), D3D_OK);
  // Both earlier quads again, from the same storage.
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 4), D3D_OK);
  platform::Image f = Frame();
  EXPECT_EQ(f.Pixel(1, 1)[0], 255);
  EXPECT_EQ(f.Pixel(5, 1)[1], 255);
  EXPECT_EQ(f.Pixel(9, 1)[2], 255);
  // The three squares end at pixel 11, so this one must still be black.
  EXPECT_EQ(f.Pixel(13, 1)[0], 0);
  // A new discard starts over: the next frame draws what it wrote, at the start.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // The new square goes to x = 20, away from the old ones, so stale contents of slot 0 would show
  // at the left edge instead.
  append(0, D3DLOCK_DISCARD, 20, 0xFFFFFFFF);
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  append(1, D3DLOCK_NOOVERWRITE, 24, 0xFFFFFF00);
  // Stream offsets of whole vertices and of part of one reach the same vertices.
  device->SetStreamSource(0, vb, 4 * sizeof(ScreenVertex), sizeof(ScreenVertex));
  // The stream now starts at slot 1, so start vertex 0 is the first yellow vertex.
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  f = Frame();
  EXPECT_RGB(Rgba({f.Pixel(21, 1)[0], f.Pixel(21, 1)[1], f.Pixel(21, 1)[2], 0}), 255, 255, 255);
  EXPECT_RGB(Rgba({f.Pixel(25, 1)[0], f.Pixel(25, 1)[1], f.Pixel(25, 1)[2], 0}), 255, 255, 0);
  // The red square that slot 0 held before the discard must not come back.
  EXPECT_EQ(f.Pixel(1, 1)[0], 0);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

// Vertices behind a header that is not a whole vertex long: the stream offset stays inside
// the vertex array, and whole vertices of it move the first vertex.
TEST_F(GlGeometryTest, StreamOffsetsInsideAVertex) {
  IDirect3DVertexBuffer9* vb = nullptr;
  constexpr UINT kHeader = 8;
  ASSERT_EQ(device->CreateVertexBuffer(kHeader + 8 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY,
                                       kScreenFvf, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&p), 0), D3D_OK);
  // The first vertex sits 8 bytes in, so no vertex begins at a multiple of the stride.
  auto* v = reinterpret_cast<ScreenVertex*>(p + kHeader);
  ScreenVertex squares[8];
  Square(squares, 0, 0, 4, 4, 0xFFFF0000);
  Square(squares + 4, 8, 0, 12, 4, 0xFF00FF00);
  std::memcpy(v, squares, sizeof squares);
  vb->Unlock();
  device->SetFVF(kScreenFvf);
  device->SetStreamSource(0, vb, kHeader, sizeof(ScreenVertex));
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  // This offset is four whole vertices plus the 8-byte header. The draw still starts at vertex 0
  // and must reach the second square.
  device->SetStreamSource(0, vb, kHeader + 4 * sizeof(ScreenVertex), sizeof(ScreenVertex));
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  platform::Image f = Frame();
  EXPECT_EQ(f.Pixel(1, 1)[0], 255);
  EXPECT_EQ(f.Pixel(9, 1)[1], 255);
  // Pixels 4..7 are the gap between the squares. Green here would mean positions were read from
  // the wrong bytes.
  EXPECT_EQ(f.Pixel(5, 1)[1], 0);
  device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

TEST_F(GlGeometryTest, DeclarationsMapTheirElements) {
  struct V {
    float x, y, z, rhw;
    float u, v;
    D3DCOLOR color;
  };
  // Texture coordinates come before the colour here, the reverse of ScreenVertex, so the colour is
  // right only if the offsets 0, 16 and 24 are taken from the declaration.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
  device->SetVertexDeclaration(decl);
  V v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 0xFF203040},
            {7.5f, -0.5f, 0.5f, 1, 1, 0, 0xFF203040},
            {-0.5f, 7.5f, 0.5f, 1, 0, 1, 0xFF203040},
            {7.5f, 7.5f, 0.5f, 1, 1, 1, 0xFF203040}};
  // No texture is bound, so the vertex colour reaches the target unchanged.
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
  EXPECT_RGB(At(3, 3), 0x20, 0x30, 0x40);
  device->SetVertexDeclaration(nullptr);
  decl->Release();
}

TEST_F(GlGeometryTest, LinesAndPoints) {
  device->SetFVF(kScreenFvf);
  // Lines and points aim at pixel centres, so their coordinates are whole numbers without the
  // half-pixel shift of Square. Three strip vertices give two lines, along y = 20 and then down x
  // = 30.
  ScreenVertex line[3] = {{2, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                          {30, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                          {30, 40, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, line, sizeof(ScreenVertex)), D3D_OK);
  ScreenVertex point = {50, 50, 0.5f, 1, 0xFF00FF00, 0, 0};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(ScreenVertex)), D3D_OK);
  platform::Image f = Frame();
  EXPECT_EQ(f.Pixel(15, 20)[0], 255);
  EXPECT_EQ(f.Pixel(30, 30)[0], 255);
  EXPECT_EQ(f.Pixel(15, 22)[0], 0);
  EXPECT_EQ(f.Pixel(50, 50)[1], 255);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

TEST_F(GlGeometryTest, PointSpritesCarryTheWholeTextureTopLeftFirst) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  // Rows are copied one at a time because the pitch may be larger than the 8 bytes of two texels.
  for (int y = 0; y < 2; ++y)
    std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, texels + 2 * y, 8);
  t->UnlockRect(0);
  device->SetTexture(0, t);
  device->SetFVF(kScreenFvf);
  // Render states carry a DWORD, so the float size is passed as its bit pattern.
  device->SetRenderState(D3DRS_POINTSIZE, platform::d3d9::FloatToDword(8.0f));
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  // Size 8 around 19.5 spans 15.5 to 23.5. The vertex's own texture coordinates are a constant 0,
  // 0, so the four colours can appear only if the sprite generates its own. Pixel 17 gets u = 1.5
  // / 8 = 0.19, the left texel, and pixel 22 gets 0.81, the right one.
  ScreenVertex point = {19.5f, 19.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(ScreenVertex)), D3D_OK);
  platform::Image f = Frame();
  auto rgb = [&](int x, int y) {
    return Rgba{f.Pixel(x, y)[0], f.Pixel(x, y)[1], f.Pixel(x, y)[2], 0};
  };
  EXPECT_RGB(rgb(17, 17), 255, 0, 0);
  EXPECT_RGB(rgb(22, 17), 0, 255, 0);
  EXPECT_RGB(rgb(17, 22), 0, 0, 255);
  EXPECT_RGB(rgb(22, 22), 255, 255, 255);
  EXPECT_RGB(rgb(15, 19), 0, 0, 0);  // eight pixels wide: 16..23
  EXPECT_RGB(rgb(24, 19), 0, 0, 0);
  device->SetTexture(0, nullptr);
  t->Release();
}

}  // namespace
}  // namespace gltest
