/*
 * Exercises the state device through the Direct3D interface and checks the outcome through the Get
 * calls or through the device's inspection methods, such as the dirty bits, the draw log and the
 * counters. The DeviceTest fixture supplies both views, as device and state, and DrawQuad issues
 * its standard draw. Recording is off by default, so a test that reads the draw log switches it on
 * before drawing. The last test needs glibc's mallinfo2 to measure the heap.
 */
#include <malloc.h>

#include <cstring>
#include <thread>

#include "platform/d3d9/test_device.h"

namespace platform::d3d9 {
namespace {

using testing::DeviceTest;
using testing::kScreenFvf;
using testing::ScreenVertex;

TEST_F(DeviceTest, StartsWithTheDocumentedDefaults) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } cases[] = {{D3DRS_ZENABLE, D3DZB_TRUE},
               {D3DRS_CULLMODE, D3DCULL_CCW},
               {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
               {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
               {D3DRS_SRCBLEND, D3DBLEND_ONE},
               {D3DRS_DESTBLEND, D3DBLEND_ZERO},
               {D3DRS_LIGHTING, TRUE},
               {D3DRS_FOGENABLE, FALSE},
               {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
               {D3DRS_COLORWRITEENABLE, 0xF},
               {D3DRS_BLENDOP, D3DBLENDOP_ADD},
               {D3DRS_MULTISAMPLEANTIALIAS, TRUE}};
  for (const Case& c : cases) {
    // The odd starting value exposes a Get that answers D3D_OK without writing its result.
    DWORD v = 0xDEAD;
    ASSERT_EQ(device->GetRenderState(c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << "state " << c.state;
  }
  DWORD v;
  device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_DISABLE));
  // By default a stage reads the coordinate set of its own number. Stage 1 is asked because stage
  // 0 could not tell this rule from a plain zero.
  device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 1u);
  device->GetSamplerState(1, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, DWORD(D3DTEXF_POINT));
  D3DVIEWPORT9 vp;
  device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 640u);
  EXPECT_EQ(vp.Height, 480u);
  EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST_F(DeviceTest, StatesReadBackAndMarkOnlyRealChangesDirty) {
  // Discards the bits left by device creation, so the comparison below sees just the three calls
  // that follow.
  state->TakeDirty();
  ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X), D3D_OK);
  ASSERT_EQ(device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER), D3D_OK);
  // The comparison is exact: a setter that also marks an unrelated group fails here.
  EXPECT_EQ(state->TakeDirty(), DWORD(kDirtyRenderStates | kDirtyStageStates | kDirtySamplers));
  DWORD v;
  device->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(v, DWORD(D3DCULL_NONE));
  device->GetTextureStageState(1, D3DTSS_ALPHAOP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE2X));
  device->GetSamplerState(1, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ(v, DWORD(D3DTADDRESS_BORDER));

  // Setting the same values again changes nothing.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
  float c[4] = {1, 2, 3, 4};
  device->SetVertexShaderConstantF(30, c, 1);
  state->TakeDirty();
  // Register 30 already holds these four floats, so the write must leave no group dirty.
  device->SetVertexShaderConstantF(30, c, 1);
  EXPECT_EQ(state->TakeDirty(), 0u);

  float back[8] = {};
  // Two registers fill eight floats: 0 to 3 come from register 30, and 4 to 7 from register 31,
  // which was not written and reads zero.
  device->GetVertexShaderConstantF(30, back, 2);
  EXPECT_EQ(back[3], 4.0f);
  EXPECT_EQ(back[4], 0.0f);
}

TEST_F(DeviceTest, RejectsStatesOutOfRange) {
  DWORD v;
  EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(300), 1), D3DERR_INVALIDCALL);
  // Stages run from 0 to 7 and the sampler numbers used here from 0 to 15, so 8 and 16 are the
  // first values past the end.
  EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->GetSamplerState(16, D3DSAMP_MINFILTER, &v), D3DERR_INVALIDCALL);
  float c[4] = {};
  // Register 255 alone would fit, but two registers from there end past the 256th. The array holds
  // only one register's worth of floats, so the range has to be refused before the data is read.
  EXPECT_EQ(device->SetVertexShaderConstantF(255, c, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetPixelShaderConstantF(32, c, 1), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, TransformsViewportAndScissorReadBack) {
  D3DMATRIX m{};
  m._11 = 2;
  m._44 = 1;
  m._41 = 7;
  ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &m), D3D_OK);
  D3DMATRIX back{};
  device->GetTransform(D3DTS_VIEW, &back);
  EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0);
  // The world matrix was not set, so it still holds the identity: setting one transform leaves the
  // others alone.
  device->GetTransform(D3DTS_WORLD, &back);
  EXPECT_EQ(back._11, 1.0f);

  D3DVIEWPORT9 vp{10, 20, 300, 200, 0.25f, 0.75f};
  ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
  D3DVIEWPORT9 vb{};
  device->GetViewport(&vb);
  EXPECT_EQ(vb.X, 10u);
  EXPECT_EQ(vb.MinZ, 0.25f);
  // The left edge at 600 plus a width of 100 ends at 700, beyond the 640-pixel target.
  D3DVIEWPORT9 tooWide{600, 0, 100, 100, 0, 1};
  EXPECT_EQ(device->SetViewport(&tooWide), D3DERR_INVALIDCALL);

  RECT r{1, 2, 3, 4};
  device->SetScissorRect(&r);
  RECT rb{};
  device->GetScissorRect(&rb);
  EXPECT_EQ(rb.bottom, 4);
}

TEST_F(DeviceTest, RecordsUserMemoryDrawsWithTheirStateSnapshot) {
  state->SetRecording(true);
  ASSERT_EQ(device->SetFVF(kScreenFvf), D3D_OK);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
            D3D_OK);
  device->SetTexture(0, tex);
  float c[4] = {0.5f, 1, 1, 1};
  // Constants are part of the snapshot too; register 75 is checked below against register 10,
  // which stays zero.
  device->SetVertexShaderConstantF(75, c, 1);
  ASSERT_EQ(DrawQuad(), D3D_OK);

  // Later changes leave the first record alone; an unchanged state shares its snapshot.
  ASSERT_EQ(DrawQuad(5), D3D_OK);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetTexture(0, nullptr);
  ASSERT_EQ(DrawQuad(), D3D_OK);

  const DrawLog& log = state->Draws();
  ASSERT_EQ(log.size(), 3u);
  const DrawRecord& first = log[0];
  EXPECT_EQ(first.call.kind, DrawKind::PrimitiveUP);
  EXPECT_EQ(first.call.type, D3DPT_TRIANGLEFAN);
  EXPECT_EQ(first.call.primitiveCount, 2u);
  // A fan needs two vertices more than it has triangles: 2 + 2 = 4. The log copies that many
  // strides of user memory.
  EXPECT_EQ(first.call.vertexCount, 4u);
  ASSERT_EQ(log.Vertices(first).size(), 4 * sizeof(ScreenVertex));
  ScreenVertex v2;
  // Skips two whole vertices to reach the third. The log hands out raw bytes, so the vertex is
  // copied out rather than read through a cast pointer.
  std::memcpy(&v2, log.Vertices(first).data() + 2 * sizeof(ScreenVertex), sizeof v2);
  EXPECT_EQ(v2.color, 0xFFFF0000u);
  EXPECT_EQ(v2.x, 10.0f);
  EXPECT_EQ(first.state->RenderState(D3DRS_BLENDOP), DWORD(D3DBLENDOP_REVSUBTRACT));
  EXPECT_EQ(first.state->textures[0], tex);
  EXPECT_EQ(first.state->fvf, kScreenFvf);
  EXPECT_EQ(first.state->VertexConstant(75)[0], 0.5f);
  EXPECT_EQ(first.state->VertexConstant(10)[0], 0.0f);
  // This compares pointers, not contents. The second quad differs only in its vertices, which are
  // not state, so both records must share one snapshot.
  EXPECT_EQ(log[1].state, first.state);
  EXPECT_EQ(log[2].state->RenderState(D3DRS_BLENDOP), DWORD(D3DBLENDOP_ADD));
  EXPECT_EQ(log[2].state->textures[0], nullptr);
  // Three fans of two triangles each.
  EXPECT_EQ(log.TotalPrimitives(), 6u);

  state->ClearDraws();
  EXPECT_TRUE(state->Draws().empty());
  tex->Release();
}

TEST_F(DeviceTest, RecordsBufferDrawsAndChecksTheirRanges) {
  state->SetRecording(true);
  IDirect3DVertexBuffer9* vb = nullptr;
  // 96 bytes at a stride of 24 (16 for XYZRHW, 8 for one texture coordinate pair) make exactly
  // four vertices. The 12-byte index buffer below holds six 16-bit indices. The draws that follow
  // probe both limits.
  ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_TEX1,
                                       D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  device->SetStreamSource(0, vb, 0, 24);
  device->SetIndices(ib);

  // A strip of two triangles reads 2 + 2 = 4 vertices, the whole buffer; starting one later runs
  // off the end.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2),
            D3DERR_INVALIDCALL);  // reads 5 of 4 vertices
  // Two list triangles use 2 * 3 = 6 indices, again an exact fit.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 1, 2),
            D3DERR_INVALIDCALL);  // 7 indices
  // The base shifts the declared vertex range 0 to 3 up to 1 to 4, and the buffer ends at 3.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2),
            D3DERR_INVALIDCALL);  // vertex 4
  // Here the range becomes -1 to 2, so the check has to treat the sum as signed.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 4, 0, 2), D3DERR_INVALIDCALL);

  const DrawLog& log = state->Draws();
  // Only the two accepted draws are logged; a refused draw leaves no record.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].call.kind, DrawKind::Primitive);
  EXPECT_EQ(log[0].call.stride, 24u);
  EXPECT_EQ(log[0].state->stream0.buffer, vb);
  // For a buffer draw the log keeps no vertex bytes; the snapshot names the buffer instead.
  EXPECT_TRUE(log.Vertices(log[0]).empty());
  EXPECT_EQ(log[1].call.kind, DrawKind::IndexedPrimitive);
  EXPECT_EQ(log[1].call.numVertices, 4u);
  EXPECT_EQ(log[1].state->indices, ib);

  // A draw from user memory unbinds stream 0, as on Windows.
  ASSERT_EQ(DrawQuad(), D3D_OK);
  // The outputs start out non-null and non-zero, so the checks pass only if the call overwrites
  // them.
  IDirect3DVertexBuffer9* bound = vb;
  UINT offset = 1, stride = 1;
  device->GetStreamSource(0, &bound, &offset, &stride);
  EXPECT_EQ(bound, nullptr);
  EXPECT_EQ(stride, 0u);

  device->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

TEST_F(DeviceTest, RejectsMalformedDraws) {
  state->SetRecording(true);
  ScreenVertex v[4]{};
  // This must come before SetFVF, while the device still has no vertex format.
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]),
            D3DERR_INVALIDCALL);  // no format
  device->SetFVF(kScreenFvf);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 0, v, sizeof v[0]), D3DERR_INVALIDCALL);
  // 7 is one past D3DPT_TRIANGLEFAN, the last primitive type.
  EXPECT_EQ(device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(7), 1, v, sizeof v[0]),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, nullptr, sizeof v[0]),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream
  EXPECT_TRUE(state->Draws().empty());
}

TEST_F(DeviceTest, DeclarationsAndFvfReplaceEachOther) {
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
      {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
  UINT count = 0;
  // A null array asks for the element count alone. The end marker counts, so two elements give 3.
  decl->GetDeclaration(nullptr, &count);
  EXPECT_EQ(count, 3u);
  device->SetFVF(kScreenFvf);
  device->SetVertexDeclaration(decl);
  DWORD fvf = 1;
  device->GetFVF(&fvf);
  EXPECT_EQ(fvf, 0u);
  IDirect3DVertexDeclaration9* back = nullptr;
  device->GetVertexDeclaration(&back);
  EXPECT_EQ(back, decl);
  // GetVertexDeclaration added a reference, which has to be given back.
  back->Release();
  device->SetFVF(kScreenFvf);
  device->GetVertexDeclaration(&back);
  EXPECT_EQ(back, nullptr);

  // 40 lies beyond the last D3DDECLTYPE value, so the declaration is refused at creation rather
  // than at the draw.
  const D3DVERTEXELEMENT9 bad[] = {{0, 0, 40, 0, 0, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* none = nullptr;
  EXPECT_EQ(device->CreateVertexDeclaration(bad, &none), D3DERR_INVALIDCALL);
  decl->Release();
}

TEST_F(DeviceTest, BoundObjectsOutliveTheirLastReleaseUntilUnbound) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
            D3D_OK);
  device->SetTexture(1, tex);
  // The count returned covers the caller's references only. It reaches 0 although the binding
  // still keeps the object alive.
  EXPECT_EQ(tex->Release(), 0u);
  IDirect3DBaseTexture9* bound = nullptr;
  // Reading the binding takes the public count from 0 back to 1, so the Release below returns 0 a
  // second time.
  ASSERT_EQ(device->GetTexture(1, &bound), D3D_OK);
  ASSERT_EQ(bound, tex);
  EXPECT_EQ(bound->GetLevelCount(), 1u);  // still alive
  EXPECT_EQ(bound->Release(), 0u);
  // Unbinding drops the last hold; tex must not be used after this.
  device->SetTexture(1, nullptr);
}

TEST_F(DeviceTest, ObjectsKeepTheDeviceReferenced) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  device->AddRef();
  // AddRef and Release serve to read the count: 1 for the game, 1 for the buffer and 1 just added
  // make 3, then 2.
  EXPECT_EQ(device->Release(), 2u);  // the game's reference and the buffer's
  IDirect3DTexture9* tex = nullptr;
  // Zero levels asks for the full chain: 16, 8, 4, 2 and 1, five levels in all.
  ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
            D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 5u);
  IDirect3DSurface9* level = nullptr;
  // Level 2 halves the 16 pixels twice, to 4.
  ASSERT_EQ(tex->GetSurfaceLevel(2, &level), D3D_OK);
  D3DSURFACE_DESC d;
  level->GetDesc(&d);
  EXPECT_EQ(d.Width, 4u);
  EXPECT_EQ(tex->Release(), 1u);  // the surface holds the texture
  EXPECT_EQ(level->Release(), 0u);
  vb->Release();
}

TEST_F(DeviceTest, SerialisesCallsFromSeveralThreads) {
  state->SetRecording(true);
  device->SetFVF(kScreenFvf);
  auto work = [&] {
    for (int i = 0; i < 500; ++i) {
      // The state change and the draw lock separately, so the other thread may slip in between and
      // a record may carry its ALPHAREF. That is why only totals are checked: 2 * 500 draws.
      device->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(i));
      DrawQuad(static_cast<float>(i));
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Both threads have been joined, so the log can be read without holding Mutex().
  EXPECT_EQ(state->Draws().size(), 1000u);
  EXPECT_EQ(state->DrawCallCount(), 1000u);
}

TEST_F(DeviceTest, FrameCallsCheckTheirOrder) {
  EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  // The refused second call leaves the scene open, as the successful EndScene below shows.
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
            D3D_OK);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(state->PresentCount(), 1u);
  EXPECT_EQ(state->ClearCount(), 1u);
  // With no depth surface bound, a depth clear has nothing to act on and must be refused.
  device->SetDepthStencilSurface(nullptr);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, RenderTargetsResetTheViewportAndCopy) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                  D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  target->GetSurfaceLevel(0, &surface);
  IDirect3DSurface9* back = nullptr;
  // Keeps a reference to the back buffer, so it can be bound again and later serve as the copy's
  // source.
  device->GetRenderTarget(0, &back);
  ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
  D3DVIEWPORT9 vp;
  device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 64u);
  EXPECT_EQ(vp.Height, 32u);
  device->SetRenderTarget(0, back);

  // StretchRect copies the back buffer's pixels into the target.
  auto* bb = static_cast<Surface*>(back);
  // Target pixel (x, y) takes the source pixel under its centre: (10x + 5, 15y + 7).
  bb->Memory().bytes[bb->Memory().pitch * 7 + 5 * 4] = 0x11;
  // This is the source of the target's last pixel: x = 63 gives 635 and y = 31 gives 472. Together
  // with the first pixel it checks both ends of the scaling.
  bb->Memory().bytes[bb->Memory().pitch * 472 + 635 * 4] = 0x22;
  // Although LINEAR is requested, the bytes are expected unblended: the state device takes one
  // source pixel for each target pixel.
  ASSERT_EQ(device->StretchRect(back, nullptr, surface, nullptr, D3DTEXF_LINEAR), D3D_OK);
  auto& tm = static_cast<Surface*>(surface)->Memory();
  EXPECT_EQ(tm.bytes[0], 0x11);
  EXPECT_EQ(tm.bytes[tm.pitch * 31 + 63 * 4], 0x22);
  // A surface cannot be copied onto itself.
  EXPECT_EQ(device->StretchRect(surface, nullptr, surface, nullptr, D3DTEXF_NONE),
            D3DERR_INVALIDCALL);
  surface->Release();
  back->Release();
  target->Release();
}

TEST_F(DeviceTest, OcclusionQueriesAnswerAfterEnd) {
  IDirect3DQuery9* q = nullptr;
  ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
  // A null output only asks whether the query type is supported.
  EXPECT_EQ(device->CreateQuery(D3DQUERYTYPE_VCACHE, nullptr), D3DERR_NOTAVAILABLE);
  DWORD n = 99;
  // Nothing has been issued yet, so there is no result to give; between BEGIN and END the same
  // call is an error instead.
  EXPECT_EQ(q->GetData(&n, 4, D3DGETDATA_FLUSH), S_FALSE);
  state->SetOcclusionSamples(42);
  q->Issue(D3DISSUE_BEGIN);
  EXPECT_EQ(q->GetData(&n, 4, D3DGETDATA_FLUSH), D3DERR_INVALIDCALL);
  q->Issue(D3DISSUE_END);
  EXPECT_EQ(q->GetData(&n, 4, D3DGETDATA_FLUSH), S_OK);
  EXPECT_EQ(n, 42u);
  q->Release();
}

TEST(Direct3DCreate9Test, RefusesOtherVersionsAndUsesTheInstalledFactory) {
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  // Static, so the lambda can count its calls without capturing anything.
  static int calls = 0;
  platform::SetDeviceFactory([]() -> IDirect3D9* {
    ++calls;
    return new StateDirect3D(StateAdapterConfig());
  });
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  // Removed before the first assertion: a failing ASSERT leaves the test at once and would
  // otherwise leave the factory installed for later tests.
  platform::SetDeviceFactory(nullptr);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(d3d->Release(), 0u);
}

}  // namespace
}  // namespace platform::d3d9

namespace platform::d3d9 {
namespace {

// A game's frame on the device the program uses, ten thousand times over: neither the draw
// records nor the heap grow.
TEST_F(DeviceTest, TenThousandFramesOfTwoThousandDrawsKeepMemoryFlat) {
  constexpr int kFrames = 10000, kDraws = 2000;
  ASSERT_FALSE(state->Recording());
  device->SetFVF(kScreenFvf);
  ScreenVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                       {8, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                       {8, 8, 0.5f, 1, 0xFFFFFFFF, 1, 1},
                       {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
  auto frame = [&] {
    for (int i = 0; i < kDraws; ++i) {
      // Alternating the value makes each draw follow a real state change, so an allocation made
      // per change would show up in the heap figures.
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
      device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]);
    }
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  // One frame runs before the first measurement so that one-time allocations are not counted as
  // growth; the loop therefore starts at 1.
  frame();
  std::size_t heapBefore = mallinfo2().uordblks;
  for (int f = 1; f < kFrames; ++f) frame();
  std::size_t heapAfter = mallinfo2().uordblks;
  EXPECT_EQ(state->DrawCallCount(), DWORD(kFrames * kDraws));
  EXPECT_TRUE(state->Draws().empty());
  // The 64 KiB of slack spread over 9,999 frames is under 7 bytes a frame, so even a tiny leak per
  // frame exceeds it.
  EXPECT_LE(heapAfter, heapBefore + 64 * 1024);

  // The same frame with records on keeps every draw: what the program is spared.
  state->SetRecording(true);
  frame();
  // Present does not empty the log: the records stay until ClearDraws.
  EXPECT_EQ(state->Draws().size(), std::size_t(kDraws));
}

}  // namespace
}  // namespace platform::d3d9
