// Internals of the OpenGL device shared by its source files.
#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/resources.h"
#include "platform/d3d9_gl/ffp_shader.h"
#include "platform/d3d9_gl/gl_api.h"
#include "platform/d3d9_gl/gl_device.h"
#include "platform/window/gl_context.h"

namespace platform::d3d9_gl {

// GL names of released objects, deleted by the device on its own thread with its context
// current (an object may die on any thread).
struct GlGarbage {
  std::mutex mutex;
  std::atomic<bool> any{false};  // something waits to be deleted
  std::vector<GLuint> textures, renderbuffers, buffers, queries;
  std::vector<GLsync> syncs;
};

struct GlResource final : d3d9::BackendData {
  explicit GlResource(std::shared_ptr<GlGarbage> b) : bin(std::move(b)) {}
  ~GlResource() override;
  std::shared_ptr<GlGarbage> bin;
  GLuint texture = 0;
  GLuint renderbuffer = 0;
  GLuint buffer = 0;
  std::uint64_t version = 0;  // contentVersion uploaded
  GLsizeiptr bufferSize = 0;
  GLint baseLevel = 0;
};

struct VertexAttrib {
  GLuint location;
  GLint size;  // GL_BGRA for D3DCOLOR
  GLenum type;
  GLboolean normalized;
  GLuint offset;
};

struct VertexLayout {
  std::vector<VertexAttrib> attribs;
  VertexInputs inputs;
  std::uint64_t key = 0;  // equal for equal attribute lists
};

// A vertex-array object: one per layout, buffer, stride and offset within a vertex. Whole
// vertices of a stream offset are passed to the draw as its first or base vertex instead.
struct VaoKey {
  std::uint64_t layout;
  GLuint buffer;
  UINT stride;
  UINT base;
  bool operator==(const VaoKey& o) const {
    return layout == o.layout && buffer == o.buffer && stride == o.stride && base == o.base;
  }
};
struct VaoKeyHash {
  std::size_t operator()(const VaoKey& k) const {
    return std::hash<std::uint64_t>()(k.layout ^ (std::uint64_t(k.buffer) << 32) ^
                                      (std::uint64_t(k.stride) << 16) ^ k.base);
  }
};
struct VertexArray {
  GLuint vao = 0;
  GLuint elements = 0;  // index buffer bound in it
};

// What a sampler object was last given, in OpenGL's terms.
struct SamplerParams {
  GLint minFilter = -1, magFilter = -1, wrapS = -1, wrapT = -1, compare = -1;
  DWORD border = 0, lodBias = 0;  // D3DCOLOR, float bits
  float anisotropy = -1;
  bool borderSet = false, lodBiasSet = false;
};

struct Program {
  GLuint id = 0;
  GLint wvp = -1, worldView = -1, viewport = -1, fog = -1, tfactor = -1, alphaRef = -1,
        fogColor = -1;
  GLint alphaFunc = -1, fogEnable = -1, pointSize = -1, pointScale = -1, vc = -1, pc = -1;
  GLint vcCount = 0, pcCount = 0;
  // Register n of an array at location vc + n (pc + n): a range can be sent alone.
  bool vcRanges = false, pcRanges = false;
  // The constant generation the program's registers hold (GlDevice::Impl::vcGeneration).
  std::uint64_t vcGeneration = 0, pcGeneration = 0;
};

// Zeroed, then filled; every byte is a member, so copies compare and hash alike.
struct ProgramKey {
  const void* vs;
  const void* ps;
  FfpKey ffp;
  std::uint8_t unused[(8 - sizeof(FfpKey) % 8) % 8];
  bool operator==(const ProgramKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(ProgramKey) ==
              2 * sizeof(void*) + sizeof(FfpKey) + sizeof(ProgramKey::unused));
struct ProgramKeyHash {
  std::size_t operator()(const ProgramKey& k) const {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
  }
};

struct Fbo {
  GLuint colorTex, depthTex, depthRb;
  GLint level;
  GLuint fbo;
};

struct GlDevice::Impl {
  std::unique_ptr<GlContext> context;
  std::string error;
  std::shared_ptr<GlGarbage> bin = std::make_shared<GlGarbage>();
  GLuint vao = 0;  // without attributes, for the gamma pass
  GLuint ring = 0;
  GLsizeiptr ringSize = 0, ringOffset = 0;
  GLuint samplers[D3D_MAX_SAMPLERS] = {};
  std::vector<Fbo> fbos;
  std::unordered_map<ProgramKey, Program, ProgramKeyHash> programs;
  const Program* current = nullptr;
  VertexLayout layout;
  std::unordered_map<VaoKey, VertexArray, VaoKeyHash> vaos;
  VaoKey vaoKey{};
  VertexArray* vertexArray = nullptr;  // bound now; null when unknown
  // Texture units as OpenGL has them.
  GLuint unitTextures[D3D_MAX_SAMPLERS] = {};
  GLuint unitSamplers[D3D_MAX_SAMPLERS] = {};
  unsigned activeUnit = 0;
  bool unitsKnown = false;
  unsigned boundStages = 0;  // stages with a texture, as last bound
  SamplerParams samplerParams[D3D_MAX_SAMPLERS];
  // The program for the current state; looked up again only when an input of its key changed.
  Program* keyed = nullptr;
  bool keyedValid = false;
  bool keyedFogTable = false;  // its key reads the projection (table fog)
  std::array<DWORD, 9> keyStates{};
  // Constant registers: the generation moves each time registers change; the range says what
  // changed from the one before.
  std::uint64_t vcGeneration = 1, pcGeneration = 1;
  d3d9::RegisterRange vcChanged, pcChanged;
  DWORD forced = 0;  // GL state disturbed outside draws, re-applied at the next draw
  GlStats stats;
  std::atomic<std::uint64_t> handoffs{0};
  bool batching = true;
  bool multithreaded = false;
  float maxAnisotropy = 0;
  D3DGAMMARAMP appliedGamma{};
  bool gammaApplied = false;
  bool heldForMinimise = false;
  bool madeFullScreen = false;
  bool hasDepth = false;
  bool screenDepth = false;    // the depth range is 0..1 for screen-space vertices
  GLuint activeOcclusion = 0;  // the GL query counting samples now, if any
  // What OpenGL was last given, to send only changes.
  std::array<DWORD, 256> applied{};
  bool appliedHasDepth = false;
  bool appliedValid = false;
  std::array<DWORD, 15> uniformStates{};
  bool uniformStatesValid = false;
  bool reapplyAll = false;
  // Debug switch: after each draw's state is sent, the program's constant registers are read back
  // and compared with the device's; the first difference is said on the error output.
  bool checkConstants = false;
  // Gamma through a last pass when the display refuses ramps.
  bool gammaPass = false;
  bool gammaPassForced = false;
  GLuint gammaProgram = 0, gammaTexture = 0;

  // The pending merged draw: list-type vertices with the state applied when it started.
  struct Batch {
    std::vector<std::uint8_t> bytes;
    UINT stride = 0;
    GLenum mode = 0;
    UINT vertices = 0;
    IDirect3DBaseTexture9* textures[kFfpStages] = {};
    std::uint64_t versions[kFfpStages] = {};
  } batch;
};

// Makes the device's context current on the calling thread and deletes released objects;
// false when the context is gone or held by another thread. Then draws what is still merged.
bool BeginGl(GlDevice* device);
void FlushMerged(GlDevice* device);

// The context for one call of the device, taken before the device lock: from another thread
// that holds it, by waiting for that thread to let go. At the end it is let go when another
// thread waits for it, and between frames on a multithreaded device.
class ContextTurn {
 public:
  explicit ContextTurn(GlDevice* device);
  ~ContextTurn();
  ContextTurn(const ContextTurn&) = delete;
  ContextTurn& operator=(const ContextTurn&) = delete;

 private:
  GlDevice* device_;
};

}  // namespace platform::d3d9_gl
