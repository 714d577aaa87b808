// Test fixture of the scene object types: a context (heap, second pool, root) in the game
// address space, a registry whose two banks the test fills by hand, the state device as the
// game's device with the model shaders, and command calls with arguments in script order.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/app_view.h"
#include "core/draw/model_shaders.h"
#include "core/draw/render_state_helpers.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/d3d9/test_device.h"
#include "render/model_test_files.h"
#include "render/motion_clips.h"
#include "scene/scene_objects.h"
#include "scene/scene_resource_file.h"
#include "scene/scene_script_vm.h"

namespace scene_staging_testing {

using model_test_files::Bytes;

// A script argument: an integer, or a float's bits.
struct Arg {
  Arg(int v) : bits(v) {}  // NOLINT: arguments read as in a script
  Arg(float v) : bits(ScriptFloatBits(v)) {}
  Arg(double v) : bits(ScriptFloatBits(static_cast<float>(v))) {}
  std::int32_t bits;
};

class SceneStagingTest : public platform::d3d9::testing::DeviceTest {
 protected:
  static constexpr std::uint32_t kUnits = 0x40000;  // 4 MiB each

  void SetUp() override {
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    DeviceTest::SetUp();
    SetGlobalDevice(device);
    CreateVertexDeclarations(device);
    // The game space never takes blocks back: one block serves every test of the program.
    static void* const block = AllocGameSpace(std::size_t{kUnits} * 16 * 4, 4096);
    memory_ = block;
    ASSERT_NE(memory_, nullptr);
    auto* bytes = static_cast<std::uint8_t*>(memory_);
    ASSERT_TRUE(InitPool(&heap, bytes, kUnits));
    ASSERT_TRUE(InitPool(&second, bytes + std::size_t{kUnits} * 16, kUnits));
    ASSERT_TRUE(registry.Init(bytes + std::size_t{kUnits} * 32, kUnits * 2));
    registry.SetCurrentBank(0);
    oldRegistry_ = GetSceneRegistry();
    SetSceneRegistry(&registry);
    root.Init(&heap, &second);
  }

  void TearDown() override {
    ReleaseSceneObjects(&root);
    ReleaseModelShaderSet();
    ReleaseVertexDeclarations(device);
    SetSceneRegistry(oldRegistry_);
    SetSceneObjectHeaps(nullptr, nullptr);
    SetGlobalDevice(nullptr);
    DeviceTest::TearDown();
  }

  SceneObject* Make(std::int32_t type, std::int32_t id, SceneObject* parent = nullptr) {
    SceneObject* o = CreateSceneObject(&root, type);
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    o->id = id;
    EXPECT_TRUE(SceneObject::AttachChild(&root, o, parent));
    return o;
  }

  template <class T>
  T* MakeAs(std::int32_t type, std::int32_t id, SceneObject* parent = nullptr) {
    return static_cast<T*>(Make(type, id, parent));
  }

  // Command with args[0], args[-1], ... as listed; the result register is `result`.
  int Cmd(SceneObject* o, std::int32_t command, std::initializer_list<Arg> args = {}) {
    std::vector<std::int32_t> stack(args.size() + 1, 0);
    std::size_t i = args.size();
    for (const Arg& a : args) stack[i--] = a.bits;
    bool fault = false;
    const auto top = static_cast<std::int64_t>(args.size());
    ScriptArgs view(stack.data(), top, top, &fault);
    result = 0;
    const int r = o->Command(&result, command, view);
    EXPECT_FALSE(fault) << "command " << command << " read past its arguments";
    return r;
  }

  // A resource of the bank, its bytes in the context heap as the loader leaves them.
  RegistryEntry* AddResource(int bank, std::uint32_t id, const Bytes& bytes) {
    auto* data = static_cast<std::uint8_t*>(
        AllocPoolAligned(&heap, 16, std::max<std::size_t>(bytes.size(), 16)));
    EXPECT_NE(data, nullptr);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    auto* entry = static_cast<RegistryEntry*>(
        AllocPoolZeroed(registry.BankPool(bank), sizeof(RegistryEntry)));
    entry->id = id;
    entry->state = kEntryLoaded;
    entry->data = data;
    entry->size = static_cast<std::uint32_t>(bytes.size());
    entry->bankPool = registry.BankPool(bank);
    registry.Insert(bank, entry);
    return entry;
  }

  // A motion resource built as the build-resource native builds it.
  MotionClip* AddClip(int bank, std::uint32_t id, const Bytes& bytes) {
    RegistryEntry* entry = AddResource(bank, id, bytes);
    auto* clip = CreateMotionClip(&heap, static_cast<std::uint8_t*>(entry->data), entry->size);
    EXPECT_NE(clip, nullptr);
    entry->built = clip;
    entry->state = kEntryModelChunk;
    return clip;
  }

  // The preparing bank, where setup commands find their resources.
  int Preparing() const { return registry.OtherBank(); }
  int Playing() const { return registry.CurrentBank(); }

  std::array<float, 4> Constant(UINT reg) {
    std::array<float, 4> v{};
    device->GetVertexShaderConstantF(reg, v.data(), 1);
    return v;
  }

  Pool heap{};
  Pool second{};
  SceneResourceRegistry registry;
  SceneRootObject root;
  std::int32_t result = 0;

 private:
  void* memory_ = nullptr;
  SceneResourceRegistry* oldRegistry_ = nullptr;
};

// A frame clip of `frames` frames, one rotation packet of bone `bone` each.
inline Bytes BoneClip(std::size_t frames, std::uint16_t bone = 0) {
  std::vector<std::vector<model_test_files::PacketSpec>> f(frames);
  for (std::size_t i = 0; i < frames; ++i)
    f[i] = {{bone, 2, {{0.01f * static_cast<float>(i), 0, 0, 0}}}};
  return model_test_files::WriteFrameClip(f);
}

}  // namespace scene_staging_testing
