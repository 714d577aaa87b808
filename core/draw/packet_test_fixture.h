// Tests of packet execution and primitive batches: the call-log state device with draw
// recording as the global device and the registry's, the vertex declarations, the global
// texture registry on a small pool, scratch memory of the game address space for lists and
// blocks, and a writer of raw packet words.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "audio/movie_background.h"
#include "core/draw/draw_test_fixture.h"
#include "core/draw/packet_builders.h"
#include "core/draw/packet_execution.h"
#include "core/draw/packet_lists.h"
#include "core/draw/texture_banks.h"
#include "core/draw/texture_registry.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"

namespace packet_testing {

// Game-space memory taken once for the program; each test hands it out again from the start.
class Scratch {
 public:
  static constexpr std::uint32_t kBytes = 2u << 20;
  static Scratch& Get() {
    static Scratch s;
    return s;
  }
  void Reset() {
    std::memset(base_, 0, used_);
    used_ = 0;
  }
  // `bytes` zeroed bytes at a 16-byte boundary.
  std::uint8_t* Take(std::uint32_t bytes) {
    const std::uint32_t at = (used_ + 15) & ~15u;
    EXPECT_LE(at + bytes, kBytes) << "test scratch exhausted";
    used_ = at + bytes;
    return base_ + at;
  }
  std::uint32_t Address(const void* p) const { return GameAddress(p); }

 private:
  Scratch() {
    base_ = static_cast<std::uint8_t*>(AllocGameSpace(kBytes, 16));
    if (!base_) std::abort();
  }
  std::uint8_t* base_ = nullptr;
  std::uint32_t used_ = 0;
};

// Raw 32-bit words of packets, copied into scratch memory when placed.
struct Words {
  std::vector<std::uint32_t> w;
  Words& Add(std::initializer_list<std::uint32_t> words) {
    w.insert(w.end(), words);
    return *this;
  }
  Words& Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return Add({a, b, c, d});
  }
  Words& Value(std::uint64_t v) {
    return Add({static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)});
  }
  // The block header: FLUSHA, NOP, NOP, DIRECTHL with the quadword count.
  Words& Header(std::uint32_t quadwords) { return Quad(0x13000000, 0, 0, 0x51000000 | quadwords); }
  // A GIF tag.
  Words& Tag(std::uint32_t nloop, bool eop, std::uint32_t flg, std::uint32_t nreg,
             std::uint64_t regs) {
    return Quad(nloop | (eop ? 0x8000u : 0u), flg << 26 | nreg << 28,
                static_cast<std::uint32_t>(regs), static_cast<std::uint32_t>(regs >> 32));
  }
  // One A+D quadword.
  Words& Ad(std::uint32_t address, std::uint64_t value) {
    return Quad(static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32), address,
                0);
  }
  Words& Float(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return Add({v});
  }
  std::uint32_t Quadwords() const { return static_cast<std::uint32_t>(w.size() / 4); }
  // Copies the words into scratch memory; their game address.
  std::uint32_t Place() const {
    std::uint8_t* p = Scratch::Get().Take(static_cast<std::uint32_t>(w.size() * 4 + 16));
    std::memcpy(p, w.data(), w.size() * 4);
    return GameAddress(p);
  }
};

// XYZ2 of a pixel position and depth.
inline std::uint64_t Xyz(std::int32_t x, std::int32_t y, std::uint32_t z = 0) {
  return std::uint64_t{z & 0xFFFF} << 32 | (static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
         (static_cast<std::uint32_t>(x) & 0xFFFF);
}
inline std::uint64_t Uv(float u, float v) {
  std::uint32_t a, b;
  std::memcpy(&a, &u, 4);
  std::memcpy(&b, &v, 4);
  return std::uint64_t{b} << 32 | a;
}

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
struct ScreenColourVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};

class ExecutorTest : public draw_testing::DrawDeviceTest {
 protected:
  void SetUp() override {
    DrawDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Scratch::Get().Reset();
    CreateVertexDeclarations(device);
    static HeapArena heap;
    if (!heap.IsCreated()) {
      ASSERT_EQ(heap.Create(8u << 20, 0), 1);
    }
    ASSERT_EQ(g_TextureRegistry.Init(kTextureSlotCapacity, 0, kUploadEntryCapacity, 0, &heap.pool,
                                     &heap.pool),
              1);
    CreateMovieBackground();
    device->SetRecording(true);
    // Each test starts from no blend mode selected.
    SetAlphaBlendFromGs(0, 0x80);
    ResetPacketRenderStates();
    list = &lists[0];
    buffer = Scratch::Get().Take(kListBytes);
    InitPacketList(list, GameAddress(buffer), kListBytes);
    device->calls.clear();
    device->ClearDraws();
    ClearStandIns();
  }
  void TearDown() override {
    DestroyMovieBackground();
    ReleaseTextureBanks();
    for (IDirect3DTexture9* t : owned)
      if (t) t->Release();
    owned.clear();
    g_TextureRegistry.Shutdown();
    DrawDeviceTest::TearDown();
  }

  // A managed 4 x 4 A8R8G8B8 texture, released at the end of the test.
  IDirect3DTexture9* NewTexture() {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    owned.push_back(t);
    return t;
  }
  // A texture registered under `id` (the registry keeps its own reference).
  IDirect3DTexture9* Registered(std::uint32_t id) {
    IDirect3DTexture9* t = NewTexture();
    t->AddRef();
    TextureArray a = NewTextureArray(1);
    a[0] = t;
    g_TextureRegistry.RegisterTextures(a, 1, id);
    return t;
  }

  // Appends a ref packet to the block, terminates the list and executes it.
  void AppendBlock(std::uint32_t address, std::uint32_t quadwords = 1) {
    AppendRefPacket(list, address, quadwords);
  }
  // Terminates and executes the list, which then starts again empty.
  void Run() {
    TerminatePacketList(list);
    ExecutePacketChain(GetGsPathContext(1), list->start);
    ResetPacketList(list);
  }
  void RunBlocks(std::initializer_list<std::uint32_t> blocks) {
    for (std::uint32_t b : blocks) AppendBlock(b);
    Run();
  }
  // A block built by a builder into scratch memory.
  template <class F>
  std::uint32_t Built(std::uint32_t bytes, F build) {
    std::uint8_t* p = Scratch::Get().Take(bytes);
    build(p);
    return GameAddress(p);
  }

  const platform::d3d9::DrawLog& Draws() const { return device->Draws(); }
  template <class V>
  std::vector<V> VerticesOf(std::size_t draw) const {
    auto bytes = Draws().Vertices(Draws()[draw]);
    std::vector<V> v(bytes.size() / sizeof(V));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(V));
    return v;
  }
  DWORD Rs(D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    device->GetRenderState(s, &v);
    return v;
  }

  static constexpr std::uint32_t kListBytes = 16384;
  PacketList lists[1] = {};
  PacketList* list = nullptr;
  std::uint8_t* buffer = nullptr;
  std::vector<IDirect3DTexture9*> owned;
};

}  // namespace packet_testing
