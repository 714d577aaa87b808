#include "platform/d3d9_gl/gl_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/system.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9_gl/gl_translate.h"
#include "platform/d3d9_gl/gl_work.h"
#include "platform/ddraw/graphics_adapter.h"
#include "platform/window/window.h"

namespace platform::d3d9_gl {

using namespace platform::d3d9;

using Guard = std::lock_guard<std::recursive_mutex>;

// How long a thread waits for another to let go of the context. Another thread lets go at
// the end of its call (a multithreaded device between frames): a frame's time in practice.
constexpr std::chrono::milliseconds kContextPatience(5000);

bool BeginGl(GlDevice* device) { return GlWork(device, device->impl()).Begin(); }
void FlushMerged(GlDevice* device) { GlWork(device, device->impl()).FlushBatch(); }

ContextTurn::ContextTurn(GlDevice* device) : device_(device) {
  GlContext* c = device->impl().context.get();
  if (!c || c->IsLost() || c->IsCurrent()) return;
  bool elsewhere = c->Holder() != std::thread::id();
  if (!c->Acquire(kContextPatience)) {
    OutputDebugStringA("OpenGL device: another thread kept the context; the call draws nothing\n");
    return;
  }
  if (elsewhere) ++device->impl().handoffs;
}

ContextTurn::~ContextTurn() {
  GlDevice::Impl& m = device_->impl();
  if (!m.context) return;
  Guard g(device_->Mutex());
  // A multithreaded device holds no context between frames, so whichever thread draws the
  // next one takes it without waiting; inside a frame it goes only to a thread asking for it.
  // A thread calling inside another thread's frame (textures made while the loading screen
  // draws) lets go at once: it may next wait on a lock the frame's thread holds while that
  // thread waits for the context.
  bool letGo = m.context->HandoffWanted() || (m.multithreaded && !device_->InSceneOnThisThread());
  if (letGo) m.context->ReleaseCurrent();
}

// GlDevice ---------------------------------------------------------------------------------

GlDevice::GlDevice(IDirect3D9* parent, const AdapterConfig& config, HWND window, DWORD behavior,
                   const D3DPRESENT_PARAMETERS& params)
    : StateDevice(parent, config, params.hDeviceWindow ? params.hDeviceWindow : window, behavior,
                  params),
      impl_(std::make_unique<Impl>()) {
  KeepTargetsOnGpu();
  Impl& m = *impl_;
  m.multithreaded = (behavior & D3DCREATE_MULTITHREADED) != 0;
  // Debug switch: send every state to OpenGL at every draw, to tell caching faults apart.
  const char* reapply = std::getenv("VL3_GL_REAPPLY_STATE");
  m.reapplyAll = reapply && *reapply && *reapply != '0';
  // Debug switch: read every draw's constants back from OpenGL, to find caching faults.
  const char* check = std::getenv("VL3_GL_CHECK_CONSTANTS");
  m.checkConstants = check && *check && *check != '0';
  m.context = GlContext::Create(params.hDeviceWindow ? params.hDeviceWindow : window, &m.error);
  if (!m.context) return;
  glGenVertexArrays(1, &m.vao);
  glBindVertexArray(m.vao);
  glGenBuffers(1, &m.ring);
  glBindBuffer(GL_ARRAY_BUFFER, m.ring);
  glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);
  m.ringSize = kRingBytes;
  glGenSamplers(D3D_MAX_SAMPLERS, m.samplers);
  // Point sizes come from the programs; sprite coordinates start at the top row, which is
  // OpenGL's lower left in targets kept top row first.
  glEnable(GL_PROGRAM_POINT_SIZE);
  glProvokingVertex(
      GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex, as Direct3D does
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  GLint extensions = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
  for (GLint i = 0; i < extensions; ++i) {
    const char* e =
        reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e && (std::strcmp(e, "GL_EXT_texture_filter_anisotropic") == 0 ||
              std::strcmp(e, "GL_ARB_texture_filter_anisotropic") == 0))
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m.maxAnisotropy);
  }
  // Mesa's software rasterisers shift the texels of a magnified texture when anisotropy is on,
  // where Direct3D filters them with the magnification filter alone: a sprite drawn larger than
  // its picture lost rows. They filter without it.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe")))
    m.maxAnisotropy = 0;
  m.context->SetSwapInterval(params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  // A full-screen device takes the whole desktop; the back buffer is scaled to it.
  if (!params.Windowed) m.madeFullScreen = SetWindowFullScreen(m.context->window(), TRUE) != FALSE;
  if (m.multithreaded) m.context->ReleaseCurrent();
}

GlDevice::~GlDevice() {
  Impl& m = *impl_;
  if (m.context && m.context->Acquire(kContextPatience)) {
    for (auto& [key, p] : m.programs)
      if (p.id) glDeleteProgram(p.id);
    for (const Fbo& f : m.fbos) glDeleteFramebuffers(1, &f.fbo);
    for (auto& [key, va] : m.vaos) glDeleteVertexArrays(1, &va.vao);
    glDeleteSamplers(D3D_MAX_SAMPLERS, m.samplers);
    if (m.gammaProgram) glDeleteProgram(m.gammaProgram);
    if (m.gammaTexture) glDeleteTextures(1, &m.gammaTexture);
    glDeleteBuffers(1, &m.ring);
    glDeleteVertexArrays(1, &m.vao);
    GlWork(this, m).Collect();
  }
  if (m.madeFullScreen && m.context && IsWindow(m.context->window()))
    SetWindowFullScreen(m.context->window(), FALSE);
  // Objects that outlive the device leave their names to the context, which goes now.
  m.context.reset();
}

bool GlDevice::Ready() const { return impl_->context != nullptr; }
GlContext* GlDevice::Context() { return impl_->context.get(); }
const std::string& GlDevice::Error() const { return impl_->error; }

GlStats GlDevice::Stats() {
  Guard g(Mutex());
  GlStats s = impl_->stats;
  s.contextHandoffs = impl_->handoffs.load();
  return s;
}

void GlDevice::ForceGammaPass(bool on) {
  Guard g(Mutex());
  impl_->gammaPassForced = on;
  impl_->gammaApplied = false;
}

void GlDevice::SetBatching(bool on) {
  ContextTurn turn(this);
  Guard g(Mutex());
  GlWork w(this, *impl_);
  if (w.Begin()) w.FlushBatch();
  impl_->batching = on;
}

// The calls that draw hold the context for their thread first (ContextTurn).
HRESULT GlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD stencil) {
  ContextTurn turn(this);
  return StateDevice::Clear(count, rects, flags, color, z, stencil);
}

HRESULT GlDevice::Present(const RECT* src, const RECT* dst, HWND window, const void* region) {
  ContextTurn turn(this);
  return StateDevice::Present(src, dst, window, region);
}

HRESULT GlDevice::StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                              const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) {
  ContextTurn turn(this);
  return StateDevice::StretchRect(src, srcRect, dst, dstRect, filter);
}

HRESULT GlDevice::Reset(D3DPRESENT_PARAMETERS* params) {
  ContextTurn turn(this);
  return StateDevice::Reset(params);
}

HRESULT GlDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  ContextTurn turn(this);
  return StateDevice::DrawPrimitive(type, startVertex, primitiveCount);
}

HRESULT GlDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                       UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                       UINT primitiveCount) {
  ContextTurn turn(this);
  return StateDevice::DrawIndexedPrimitive(type, baseVertexIndex, minVertexIndex, numVertices,
                                           startIndex, primitiveCount);
}

HRESULT GlDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                  UINT stride) {
  ContextTurn turn(this);
  return StateDevice::DrawPrimitiveUP(type, primitiveCount, vertices, stride);
}

void GlDevice::OnDraw(const DrawCall& call) {
  GlWork w(this, *impl_);
  if (w.Begin()) w.OnDraw(call);
}

void GlDevice::OnClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                       DWORD stencil) {
  Impl& m = *impl_;
  GlWork w(this, m);
  if (!w.Begin()) return;
  w.FlushBatch();
  w.BindTargets();
  // Direct3D clears what the viewport covers; OpenGL what the scissor lets through.
  const D3DVIEWPORT9& v = State().viewport;
  RECT vp{LONG(v.X), LONG(v.Y), LONG(v.X + v.Width), LONG(v.Y + v.Height)};
  if (State().renderStates[D3DRS_SCISSORTESTENABLE]) {
    const RECT& s = State().scissor;
    vp = {std::max(vp.left, s.left), std::max(vp.top, s.top), std::min(vp.right, s.right),
          std::min(vp.bottom, s.bottom)};
  }
  float c[4];
  ColourOf(color, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClearDepth(z);
  glClearStencil(static_cast<GLint>(stencil));
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFFFFFFFF);
  GLbitfield mask = (flags & D3DCLEAR_TARGET ? GL_COLOR_BUFFER_BIT : 0);
  if (m.hasDepth)
    mask |= (flags & D3DCLEAR_ZBUFFER ? GL_DEPTH_BUFFER_BIT : 0) |
            (flags & D3DCLEAR_STENCIL ? GL_STENCIL_BUFFER_BIT : 0);
  glEnable(GL_SCISSOR_TEST);
  auto clearRect = [&](RECT r) {
    r = {std::max(r.left, vp.left), std::max(r.top, vp.top), std::min(r.right, vp.right),
         std::min(r.bottom, vp.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return;
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(mask);
  };
  if (count == 0) clearRect(vp);
  for (DWORD i = 0; i < count; ++i) clearRect({rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
  m.forced |= kDirtyRenderStates | kDirtyTargets;
}

HRESULT GlDevice::OnPresent() {
  Impl& m = *impl_;
  if (!m.context || m.context->IsLost()) return D3DERR_DEVICELOST;
  // A full-screen device loses its screen while its window is minimised.
  if (!PresentParameters().Windowed && IsIconic(m.context->window())) {
    HoldLost(true);
    m.heldForMinimise = true;
    return D3DERR_DEVICELOST;
  }
  GlWork w(this, m);
  if (!w.Begin()) return D3D_OK;  // another thread kept the context: this frame is not shown
  w.FlushBatch();
  Surface* bb = BackBuffer();
  GLuint fbo = w.FramebufferOf(bb, nullptr);
  SIZE size = m.context->DrawableSize();
  GLint bw = static_cast<GLint>(bb->Desc().Width), bh = static_cast<GLint>(bb->Desc().Height);
  const D3DGAMMARAMP& ramp = State().gamma;
  if (!m.gammaApplied || std::memcmp(&ramp, &m.appliedGamma, sizeof ramp) != 0) {
    bool identity = true;
    for (int i = 0; i < 256 && identity; ++i)
      identity = ramp.red[i] == i * 257 && ramp.green[i] == i * 257 && ramp.blue[i] == i * 257;
    // The display's own ramp when the system lets us; a last pass through the ramp if not.
    bool bySystem = !m.gammaPassForced &&
                    (identity && !m.gammaApplied ? true
                                                 : SetWindowGammaRamp(m.context->window(), ramp.red,
                                                                      ramp.green, ramp.blue));
    m.gammaPass = !identity && !bySystem;
    if (m.gammaPass) w.UploadGammaRamp(ramp);
    m.appliedGamma = ramp;
    m.gammaApplied = true;
  }
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const RECT shown = FitWithAspect({bw, bh}, size);
  if (shown.left > 0 || shown.top > 0 || shown.right < size.cx || shown.bottom < size.cy) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (m.gammaPass) {
    w.DrawGammaPass(bb, shown, size);
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The one flip: targets hold the top row first, the window's framebuffer the bottom row.
    bool oneToOne = shown.right - shown.left == bw && shown.bottom - shown.top == bh;
    glBlitFramebuffer(0, 0, bw, bh, shown.left, size.cy - shown.top, shown.right,
                      size.cy - shown.bottom, GL_COLOR_BUFFER_BIT,
                      oneToOne ? GL_NEAREST : GL_LINEAR);
  }
  bool swapped = m.context->Swap();
  m.forced |= kDirtyTargets | kDirtyRenderStates | (m.gammaPass ? DWORD(kDirtyAll) : DWORD(0));
  return swapped ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT GlDevice::TestCooperativeLevel() {
  {
    Guard g(Mutex());
    Impl& m = *impl_;
    if (m.heldForMinimise && m.context && !IsIconic(m.context->window())) {
      // The screen is back: the device can be reset from now on.
      HoldLost(false);
      m.heldForMinimise = false;
      StateDevice::TestCooperativeLevel();
    }
    if (m.context && m.context->IsLost() && !IsLost()) LoseDevice();
  }
  return StateDevice::TestCooperativeLevel();
}

void GlDevice::OnStretchRect(Surface* src, const RECT* sr, Surface* dst, const RECT* dr,
                             D3DTEXTUREFILTERTYPE filter) {
  Impl& m = *impl_;
  GlWork w(this, m);
  if (!w.Begin()) return;
  w.FlushBatch();
  if (IsDepthFormat(src->Desc().Format) || IsDepthFormat(dst->Desc().Format)) return;
  GLuint from = w.FramebufferOf(src, nullptr);
  GLuint to = w.FramebufferOf(dst, nullptr);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(sr->left, sr->top, sr->right, sr->bottom, dr->left, dr->top, dr->right,
                    dr->bottom, GL_COLOR_BUFFER_BIT,
                    filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
  m.forced |= kDirtyTargets | kDirtyRenderStates;
}

void GlDevice::OnReset() {
  Impl& m = *impl_;
  GlWork w(this, m);
  if (!w.Begin()) return;
  m.batch.bytes.clear();
  m.batch.vertices = 0;
  m.forced |= kDirtyAll;
  m.current = nullptr;
  m.keyedValid = false;
  m.context->SetSwapInterval(
      PresentParameters().PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  BOOL fullScreen = !PresentParameters().Windowed;
  if ((IsWindowFullScreen(m.context->window()) != FALSE) != (fullScreen != FALSE)) {
    SetWindowFullScreen(m.context->window(), fullScreen);
    m.madeFullScreen = fullScreen;
  }
}

bool GlDevice::ReadSurface(IDirect3DSurface9* surface, Image* image) {
  ContextTurn turn(this);
  Guard g(Mutex());
  auto* s = static_cast<Surface*>(surface);
  if (!s || !image || !(s->Desc().Usage & D3DUSAGE_RENDERTARGET)) return false;
  Impl& m = *impl_;
  GlWork w(this, m);
  if (!w.Begin()) return false;
  w.FlushBatch();
  glBindFramebuffer(GL_FRAMEBUFFER, w.FramebufferOf(s, nullptr));
  image->width = static_cast<int>(s->Desc().Width);
  image->height = static_cast<int>(s->Desc().Height);
  image->rgba.resize(static_cast<std::size_t>(image->width) * image->height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, image->width, image->height, GL_RGBA, GL_UNSIGNED_BYTE, image->rgba.data());
  m.forced |= kDirtyTargets;
  return glGetError() == GL_NO_ERROR;
}

bool GlDevice::ReadTargetPixels(IDirect3DSurface9* surface, std::vector<std::uint32_t>* argb) {
  Image image;
  if (!argb || !ReadSurface(surface, &image)) return false;
  // Targets without alpha read as opaque.
  const D3DFORMAT format = static_cast<Surface*>(surface)->Desc().Format;
  const bool opaque = format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
                      format == D3DFMT_X1R5G5B5 || format == D3DFMT_R8G8B8;
  argb->resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (std::size_t i = 0; i < argb->size(); ++i) {
    const std::uint8_t* p = image.rgba.data() + 4 * i;
    const std::uint32_t a = opaque ? 0xFFu : p[3];
    (*argb)[i] = a << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  }
  return true;
}

bool GlDevice::SaveBackBufferPng(const std::string& path, std::string* error) {
  Image image;
  if (!ReadSurface(BackBuffer(), &image)) {
    if (error) *error = "the back buffer cannot be read";
    return false;
  }
  return WritePng(path, image, error);
}

RECT FitWithAspect(SIZE image, SIZE screen) {
  if (image.cx <= 0 || image.cy <= 0 || screen.cx <= 0 || screen.cy <= 0) return {0, 0, 0, 0};
  const long long iw = image.cx, ih = image.cy, sw = screen.cx, sh = screen.cy;
  long long w = sw, h = sh;
  // Rounded to the nearest pixel; the bars split what is left, the odd pixel going right or down.
  if (iw * sh > ih * sw)
    h = std::max(1LL, (sw * ih * 2 + iw) / (iw * 2));
  else
    w = std::max(1LL, (sh * iw * 2 + ih) / (ih * 2));
  const LONG left = static_cast<LONG>((sw - w) / 2), top = static_cast<LONG>((sh - h) / 2);
  return {left, top, left + static_cast<LONG>(w), top + static_cast<LONG>(h)};
}

// Direct3D ---------------------------------------------------------------------------------

HRESULT GlDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                                 IDirect3DDevice9** device) {
  HRESULT hr =
      StateDirect3D::CreateDevice(adapter, type, focusWindow, behaviorFlags, params, device);
  if (FAILED(hr)) return hr;
  auto* gl = static_cast<GlDevice*>(static_cast<StateDevice*>(*device));
  if (!gl->Ready()) {
    OutputDebugStringA(("OpenGL device: " + gl->Error() + "\n").c_str());
    (*device)->Release();
    *device = nullptr;
    return D3DERR_NOTAVAILABLE;
  }
  return D3D_OK;
}

StateDevice* GlDirect3D::NewDevice(HWND window, DWORD behavior,
                                   const D3DPRESENT_PARAMETERS& params) {
  return new GlDevice(this, Config(), window, behavior, params);
}

AdapterConfig GlAdapterConfig() {
  AdapterConfig c = StateAdapterConfig();
  GraphicsAdapterInfo info = QueryGraphicsAdapter();
  if (info.videoMemoryMb) c.textureMemory = std::min<std::uint32_t>(info.videoMemoryMb, 4095) << 20;
  DisplayMode desk = DesktopDisplayMode();
  if (desk.width > 0 && desk.height > 0)
    c.desktop = {UINT(desk.width), UINT(desk.height), UINT(std::max(desk.refreshRate, 0)),
                 D3DFMT_X8R8G8B8};
  std::vector<DisplayMode> modes = ListDisplayModes();
  if (!modes.empty()) {
    c.modes.clear();
    for (const DisplayMode& d : modes)
      c.modes.push_back(
          {UINT(d.width), UINT(d.height), UINT(std::max(d.refreshRate, 0)), D3DFMT_X8R8G8B8});
  }
  c.multisampleMask = 0;  // the back buffer is drawn without multisampling
  // The window covers the desktop at its own mode, so any back buffer can be shown on it.
  c.anyFullScreenSize = true;
  return c;
}

}  // namespace platform::d3d9_gl

namespace platform {

bool UseOpenGLDevice() {
  if (!HasDisplay()) {
    SetDeviceFactory(nullptr);
    return false;
  }
  SetDeviceFactory(
      []() -> IDirect3D9* { return new d3d9_gl::GlDirect3D(d3d9_gl::GlAdapterConfig()); });
  return true;
}

}  // namespace platform
