#include "core/draw/render_state_helpers.h"

#include <initializer_list>
#include <vector>

#include "core/app_view.h"

IDirect3DVertexDeclaration9 *g_DeclWorldColor, *g_DeclWorldNormalColorUv, *g_DeclWorldColorUv,
    *g_DeclScreenColorUv, *g_DeclScreenColor, *g_DeclScreenUv, *g_DeclScreen;

namespace {

D3DVERTEXELEMENT9 Element(WORD offset, D3DDECLTYPE type, D3DDECLUSAGE usage) {
  return {0, offset, static_cast<BYTE>(type), D3DDECLMETHOD_DEFAULT, static_cast<BYTE>(usage), 0};
}

void CreateDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9** slot,
                       std::initializer_list<D3DVERTEXELEMENT9> elements) {
  if (*slot || !device) return;
  std::vector<D3DVERTEXELEMENT9> list(elements);
  list.push_back(D3DDECL_END());
  device->CreateVertexDeclaration(list.data(), slot);
}

void ReleaseDeclaration(IDirect3DVertexDeclaration9** slot) {
  if (*slot) (*slot)->Release();
  *slot = nullptr;
}

}  // namespace

void CreateVertexDeclarations(IDirect3DDevice9* d) {
  CreateDeclaration(d, &g_DeclWorldColor,
                    {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                     Element(12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR)});
  CreateDeclaration(d, &g_DeclWorldNormalColorUv,
                    {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                     Element(12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL),
                     Element(24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR),
                     Element(28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD)});
  CreateDeclaration(d, &g_DeclWorldColorUv,
                    {Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                     Element(12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR),
                     Element(16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD)});
  CreateDeclaration(d, &g_DeclScreenColorUv,
                    {Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT),
                     Element(16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR),
                     Element(20, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD)});
  CreateDeclaration(d, &g_DeclScreenColor,
                    {Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT),
                     Element(16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR)});
  CreateDeclaration(d, &g_DeclScreenUv,
                    {Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT),
                     Element(16, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD)});
  CreateDeclaration(d, &g_DeclScreen, {Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT)});
}

void ReleaseVertexDeclarations(IDirect3DDevice9* device) {
  ReleaseDeclaration(&g_DeclScreenColorUv);
  ReleaseDeclaration(&g_DeclScreenColor);
  ReleaseDeclaration(&g_DeclScreenUv);
  ReleaseDeclaration(&g_DeclScreen);
  ReleaseDeclaration(&g_DeclWorldNormalColorUv);
  ReleaseDeclaration(&g_DeclWorldColorUv);
  ReleaseDeclaration(&g_DeclWorldColor);
  if (device) device->SetVertexDeclaration(nullptr);
}

HRESULT SetVertexDeclarationCached(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* decl) {
  IDirect3DVertexDeclaration9* current = nullptr;
  device->GetVertexDeclaration(&current);
  if (current) current->Release();
  if (current == decl) return 0;
  return device->SetVertexDeclaration(decl);
}

HRESULT SetStreamSourceCached(IDirect3DDevice9* device, IDirect3DVertexBuffer9* buffer,
                              UINT stride) {
  IDirect3DVertexBuffer9* current = nullptr;
  UINT offset = 0, currentStride = 0;
  device->GetStreamSource(0, &current, &offset, &currentStride);
  if (current) current->Release();
  if (current == buffer) return 0;
  return device->SetStreamSource(0, buffer, 0, stride);
}

void SetScissorRectInclusive(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom) {
  if (!g_Device) return;
  RECT r{left, top, right + 1, bottom + 1};
  g_Device->SetScissorRect(&r);
}
