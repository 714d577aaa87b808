/*
 * Draws text with a built-in 5x7 bitmap font behind the ID3DXFont interface. D3DXCreateFontA turns
 * the wanted height into a whole-number scale and has Init paint the glyphs into one managed
 * texture. DrawTextA splits the text into lines, places them in the rectangle and builds two
 * textured triangles for each visible character, which Draw sends to the device in a single call.
 * Init must have succeeded before any text is drawn, since Draw binds the texture it makes.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/d3dx/d3dx9core.h"

namespace {

// The glyph sheet has 16 x 6 = 96 cells for 95 glyphs and measures 96 x 48 texels. A cell is one
// texel wider and taller than a glyph, which keeps neighbouring characters and lines apart.
constexpr int kCellW = 6, kCellH = 8, kColumns = 16, kRows = 6;

// 5x7 glyphs of ' ' .. '~', one byte per row, bit 4 the leftmost pixel.
constexpr BYTE kGlyphs[95][7] = {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},
                                 {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00}, {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},
                                 {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},
                                 {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},
                                 {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},
                                 {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},
                                 {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},
                                 {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},
                                 {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
                                 {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
                                 {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
                                 {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
                                 {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
                                 {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},
                                 {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},
                                 {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},
                                 {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11},
                                 {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},
                                 {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},
                                 {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},
                                 {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},
                                 {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},
                                 {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},
                                 {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
                                 {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},
                                 {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},
                                 {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
                                 {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},
                                 {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},
                                 {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},
                                 {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},
                                 {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},
                                 {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F},
                                 {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}, {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E},
                                 {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}, {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E},
                                 {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}, {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E},
                                 {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E},
                                 {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}, {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12},
                                 {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11},
                                 {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}, {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E},
                                 {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}, {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01},
                                 {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}, {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E},
                                 {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}, {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D},
                                 {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A},
                                 {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}, {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E},
                                 {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}, {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},
                                 {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},
                                 {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}};

// Member order and sizes must match the FVF set in Draw: a transformed position with rhw, a
// diffuse colour and one pair of texture coordinates, 28 bytes in all.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

// The destructor is private, so an owner gives the object up with Release. The font holds a
// reference on the device for its whole life, and one on the texture once Init has created it.
class BitmapFont final : public platform::UnknownOnly<ID3DXFont> {
 public:
  BitmapFont(IDirect3DDevice9* device, int scale) : device_(device), scale_(scale) { device_->AddRef(); }

  // Glyph c goes to column c % 16 and row c / 16 of the sheet. 'A' is glyph 65 - 32 = 33, so its
  // cell starts at texel (6, 16). If locking fails, the texture stays in texture_ and the
  // destructor releases it.
  HRESULT Init() {
    constexpr UINT w = kColumns * kCellW, h = kRows * kCellH;
    HRESULT hr = device_->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr);
    if (FAILED(hr)) return hr;
    D3DLOCKED_RECT lr;
    if (FAILED(hr = texture_->LockRect(0, &lr, nullptr, 0))) return hr;
    for (int c = 0; c < 95; ++c) {
      int cx = (c % kColumns) * kCellW, cy = (c / kColumns) * kCellH;
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x) {
          // Shifting 0x10 right by x walks the glyph row from left to right. Set pixels are opaque
          // white and the others white with zero alpha. Multiplied by the vertex colour in Draw,
          // the first take on that colour and the second leave the target as it was.
          DWORD px = (kGlyphs[c][y] & (0x10 >> x)) ? 0xFFFFFFFFu : 0x00FFFFFFu;
          // Rows are stepped by the locked pitch, which may be larger than 96 * 4 bytes.
          std::memcpy(static_cast<BYTE*>(lr.pBits) + (cy + y) * lr.Pitch + (cx + x) * 4, &px, 4);
        }
    }
    return texture_->UnlockRect(0);
  }

  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = device_;
    // The caller receives a reference of its own and has to release it.
    device_->AddRef();
    return D3D_OK;
  }
  // The glyph texture is managed: it survives a device reset untouched.
  HRESULT OnLostDevice() override { return D3D_OK; }
  HRESULT OnResetDevice() override { return D3D_OK; }

  // Returns the height of the text in pixels, or 0 without a text or rectangle. Lines break only
  // at '\n'; nothing is wrapped or clipped to the rectangle. The format bits that matter are the
  // ones tested below, and the sprite argument is ignored.
  INT DrawTextA(ID3DXSprite*, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override {
    if (!text || !rect) return 0;
    // A negative count means a null-terminated text. Otherwise exactly count bytes are taken, with
    // no search for a terminator.
    std::size_t n = count < 0 ? std::strlen(text) : static_cast<std::size_t>(count);
    // The views point into the caller's text and are used only during this call.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The loop takes one step beyond the last character so that the final line is stored too, and
    // i == n is tested first so that text[n] is not read. "ab\nc" gives "ab" and "c"; an empty
    // text gives one empty line, and a trailing '\n' adds one.
    for (std::size_t i = 0; i <= n; ++i)
      if (i == n || text[i] == '\n') {
        lines.emplace_back(text + start, i - start);
        start = i + 1;
      }
    const int cw = kCellW * scale_, ch = kCellH * scale_;
    std::size_t widest = 0;
    for (auto l : lines) widest = std::max(widest, l.size());
    const int height = static_cast<int>(lines.size()) * ch;
    // Measuring moves only the right and bottom edges and draws nothing. At scale 2, "ab\nc"
    // measures 2 * 12 = 24 by 2 * 16 = 32 pixels.
    if (format & DT_CALCRECT) {
      rect->right = rect->left + static_cast<LONG>(widest) * cw;
      rect->bottom = rect->top + height;
      return height;
    }
    // All lines are placed as one block, and DT_BOTTOM wins over DT_VCENTER. Between 0 and 100, a
    // block 16 high starts at 84 for the bottom and at 42 for the centre.
    LONG y = rect->top;
    if (format & DT_BOTTOM)
      y = rect->bottom - height;
    else if (format & DT_VCENTER)
      y = (rect->top + rect->bottom - height) / 2;
    std::vector<Vertex> v;
    for (auto line : lines) {
      // Each line is aligned on its own width, and DT_RIGHT wins over DT_CENTER.
      LONG w = static_cast<LONG>(line.size()) * cw, x = rect->left;
      if (format & DT_RIGHT)
        x = rect->right - w;
      else if (format & DT_CENTER)
        x = (rect->left + rect->right - w) / 2;
      for (char c : line) {
        // The casts keep bytes above 127 from comparing as negative numbers. These bytes and
        // control characters are drawn as '?', so g stays within 0..94.
        int g = (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127) ? c - 32 : '?' - 32;
        // For 'A' (g = 33) the cell starts at u0 = 6 / 96 and v0 = 16 / 48.
        float u0 = float((g % kColumns) * kCellW) / (kColumns * kCellW),
              v0 = float((g / kColumns) * kCellH) / (kRows * kCellH);
        float u1 = u0 + float(kCellW) / (kColumns * kCellW), v1 = v0 + float(kCellH) / (kRows * kCellH);
        // Direct3D 9 puts pixel centres on whole coordinates. The shift by half a pixel makes
        // texel edges fall between pixel centres; without it, point sampling would land right on
        // those edges.
        float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x0 + cw, y1 = y0 + ch;
        Vertex q[6] = {{x0, y0, 0, 1, color, u0, v0}, {x1, y0, 0, 1, color, u1, v0}, {x1, y1, 0, 1, color, u1, v1},
                       {x0, y0, 0, 1, color, u0, v0}, {x1, y1, 0, 1, color, u1, v1}, {x0, y1, 0, 1, color, u0, v1}};
        // A space adds no triangles but still advances x. A text of spaces alone leaves v empty,
        // and Draw is skipped.
        if (c != ' ') v.insert(v.end(), q, q + 6);
        x += cw;
      }
      y += ch;
    }
    if (!v.empty()) Draw(v);
    return height;
  }

 private:
  // texture_ is still null when CreateTexture failed in Init.
  ~BitmapFont() override {
    if (texture_) texture_->Release();
    device_->Release();
  }

  // Works in a fixed order: save, set, draw, restore. A state that is newly changed here must also
  // be saved and restored, or it would leak into the caller's rendering.
  void Draw(const std::vector<Vertex>& v) {
    // The font leaves the device's states as it found them.
    static constexpr D3DRENDERSTATETYPE kStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,        D3DRS_DESTBLEND,
                                                     D3DRS_BLENDOP,          D3DRS_ALPHATESTENABLE, D3DRS_ZENABLE,
                                                     D3DRS_CULLMODE,         D3DRS_FOGENABLE,       D3DRS_LIGHTING};
    static constexpr D3DTEXTURESTAGESTATETYPE kStage[] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                                          D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    static constexpr D3DSAMPLERSTATETYPE kSampler[] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER};
    std::array<DWORD, std::size(kStates)> rs{};
    std::array<DWORD, std::size(kStage)> ts{};
    std::array<DWORD, std::size(kSampler)> ss{};
    DWORD stage1 = 0, fvf = 0;
    for (std::size_t i = 0; i < rs.size(); ++i) device_->GetRenderState(kStates[i], &rs[i]);
    for (std::size_t i = 0; i < ts.size(); ++i) device_->GetTextureStageState(0, kStage[i], &ts[i]);
    for (std::size_t i = 0; i < ss.size(); ++i) device_->GetSamplerState(0, kSampler[i], &ss[i]);
    device_->GetTextureStageState(1, D3DTSS_COLOROP, &stage1);
    device_->GetFVF(&fvf);
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DBaseTexture9* tex = nullptr;
    // These getters add a reference to what they return, so the caller's objects stay alive while
    // the font's settings replace them. The loop at the end gives the references back.
    device_->GetVertexDeclaration(&decl);
    device_->GetVertexShader(&vs);
    device_->GetPixelShader(&ps);
    device_->GetTexture(0, &tex);

    // The values follow the order of kStates, so both lists have to be edited together. They
    // select ordinary alpha blending with no alpha test, depth test, culling, fog or lighting.
    const DWORD set[] = {
        TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, FALSE, FALSE, D3DCULL_NONE, FALSE, FALSE};
    for (std::size_t i = 0; i < rs.size(); ++i) device_->SetRenderState(kStates[i], set[i]);
    // Colour and alpha are both texture times vertex colour, in the order of kStage.
    const DWORD stage[] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                           D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
    for (std::size_t i = 0; i < ts.size(); ++i) device_->SetTextureStageState(0, kStage[i], stage[i]);
    // Disabling stage 1 ends the texture cascade, so a second texture of the caller cannot tint
    // the text.
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // The scale is a whole number, so point sampling turns each texel into a sharp block of scale
    // x scale pixels.
    const DWORD sampler[] = {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE};
    for (std::size_t i = 0; i < ss.size(); ++i) device_->SetSamplerState(0, kSampler[i], sampler[i]);
    // The vertices are already in screen space and go through the fixed-function pipeline, so the
    // caller's shaders have to be unset.
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device_->SetTexture(0, texture_);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(Vertex));

    for (std::size_t i = 0; i < rs.size(); ++i) device_->SetRenderState(kStates[i], rs[i]);
    for (std::size_t i = 0; i < ts.size(); ++i) device_->SetTextureStageState(0, kStage[i], ts[i]);
    for (std::size_t i = 0; i < ss.size(); ++i) device_->SetSamplerState(0, kSampler[i], ss[i]);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, stage1);
    // Setting an FVF and setting a declaration replace each other, so only one is restored. The
    // declaration comes first because it can describe layouts that an FVF code cannot.
    if (decl)
      device_->SetVertexDeclaration(decl);
    else
      device_->SetFVF(fvf);
    device_->SetVertexShader(vs);
    device_->SetPixelShader(ps);
    device_->SetTexture(0, tex);
    // Released only after the Set calls above, when the device holds its own references again.
    for (IUnknown* o : {static_cast<IUnknown*>(decl), static_cast<IUnknown*>(vs), static_cast<IUnknown*>(ps),
                        static_cast<IUnknown*>(tex)})
      if (o) o->Release();
  }

  IDirect3DDevice9* device_;
  IDirect3DTexture9* texture_ = nullptr;
  // Screen pixels per glyph texel, at least 1.
  int scale_;
};

}  // namespace

// Only the height shapes the font; the unnamed parameters are ignored. After the argument check, a
// failure leaves *font null.
HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT, UINT, UINT, BOOL, DWORD, DWORD, DWORD, DWORD,
                        LPCSTR, ID3DXFont** font) {
  if (!device || !font) return D3DERR_INVALIDCALL;
  *font = nullptr;
  int pixels = std::abs(height);
  // Rounds to the nearest multiple of the 8-pixel cell, but not below one. A height of 20 gives
  // (20 + 4) / 8 = 3 and cells 24 pixels high; 0 gives 1. The sign is dropped, so -12 and 12 both
  // give 2.
  int scale = std::max(1, (pixels + kCellH / 2) / kCellH);
  auto* f = new BitmapFont(device, scale);
  HRESULT hr = f->Init();
  if (FAILED(hr)) {
    // Dropping the only reference also gives back the device reference and whatever texture Init
    // had made.
    f->Release();
    return hr;
  }
  *font = f;
  return D3D_OK;
}
