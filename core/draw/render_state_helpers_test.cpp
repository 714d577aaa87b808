#include "core/draw/render_state_helpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d9/test_device.h"

namespace {

using platform::d3d9::testing::DeviceTest;

// (offset, type, usage) of each element before the end marker.
std::vector<std::vector<int>> Layout(IDirect3DVertexDeclaration9* decl) {
  D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
  UINT count = MAXD3DDECLLENGTH + 1;
  EXPECT_EQ(decl->GetDeclaration(elements, &count), D3D_OK);
  std::vector<std::vector<int>> out;
  for (UINT i = 0; i + 1 < count; ++i)
    out.push_back({elements[i].Offset, elements[i].Type, elements[i].Usage});
  return out;
}

class VertexDeclarations : public DeviceTest {
 protected:
  void TearDown() override {
    ReleaseVertexDeclarations(device);
    DeviceTest::TearDown();
  }
};

TEST_F(VertexDeclarations, SevenLayoutsMadeOnceAndReleasedTogether) {
  CreateVertexDeclarations(nullptr);  // no device: nothing to make them on
  EXPECT_EQ(g_DeclScreen, nullptr);
  CreateVertexDeclarations(device);
  IDirect3DVertexDeclaration9* const all[] = {
      g_DeclWorldColor,  g_DeclWorldNormalColorUv, g_DeclWorldColorUv, g_DeclScreenColorUv,
      g_DeclScreenColor, g_DeclScreenUv,           g_DeclScreen};
  for (IDirect3DVertexDeclaration9* decl : all) ASSERT_NE(decl, nullptr);
  EXPECT_EQ(Layout(g_DeclWorldNormalColorUv),
            (std::vector<std::vector<int>>{{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
                                           {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL},
                                           {24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR},
                                           {28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD}}));
  EXPECT_EQ(Layout(g_DeclScreenColorUv),
            (std::vector<std::vector<int>>{{0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT},
                                           {16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR},
                                           {20, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD}}));

  // Existing declarations are kept.
  CreateVertexDeclarations(device);
  EXPECT_EQ(g_DeclWorldColor, all[0]);
  EXPECT_EQ(g_DeclScreen, all[6]);

  device->SetVertexDeclaration(g_DeclScreenUv);
  ReleaseVertexDeclarations(device);
  EXPECT_EQ(g_DeclWorldColor, nullptr);
  EXPECT_EQ(g_DeclScreenUv, nullptr);
  IDirect3DVertexDeclaration9* current = nullptr;
  device->GetVertexDeclaration(&current);
  EXPECT_EQ(current, nullptr);
}

TEST_F(VertexDeclarations, CachedStreamSourceSeesTheBufferButNotTheStride) {
  IDirect3DVertexBuffer9 *a = nullptr, *b = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, &a, nullptr), D3D_OK);
  ASSERT_EQ(device->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
  auto stream = [&] {
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0, stride = 0;
    device->GetStreamSource(0, &buffer, &offset, &stride);
    if (buffer) buffer->Release();
    return std::pair{buffer, stride};
  };
  SetStreamSourceCached(device, a, 16);
  SetStreamSourceCached(device, a, 24);
  EXPECT_EQ(stream(), std::pair(a, 16u));
  SetStreamSourceCached(device, b, 24);
  EXPECT_EQ(stream(), std::pair(b, 24u));
  SetStreamSourceCached(device, nullptr, 0);
  EXPECT_EQ(stream().first, nullptr);
  a->Release();
  b->Release();
}

}  // namespace
