// libFuzzer target: random blobs through Load, RunInit and a few Advance calls, with natives
// that read their arguments at depths the script chooses. The machine must end such scripts
// itself: no read or write outside the stack, the code or the one data block registered for
// opcodes 54 and 55; the game memory on either side of that block must stay as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/game_address_space.h"
#include "scene/scene_script_vm.h"

namespace {

// Reads as deep as args[0] says; fails on a negative args[-1].
int DeepReader(std::int32_t* result, const ScriptArgs& args, void*) {
  std::int32_t depth = args.Int(0) & 0x3FFF;
  std::int32_t value = args.Int(-depth);
  if (args.Int(-1) < 0) return 0;
  *result = value;
  return 1;
}

// An object command's view: its own arguments start two below the native's.
int CommandReader(std::int32_t* result, const ScriptArgs& args, void*) {
  ScriptArgs own = args.From(-2);
  *result = own.Int(0) + own.Int(-1) + ScriptFloatBits(own.Float(-2));
  return 1;
}

int Fails(std::int32_t*, const ScriptArgs&, void*) { return 0; }

struct Machine {
  Machine() {
    vm.RegisterScriptNative(0, 0, nullptr, DeepReader);
    vm.RegisterScriptNative(1, 0, nullptr, CommandReader);
    vm.RegisterScriptNative(3, 4, nullptr, Fails);
    // A block for opcodes 54 and 55 to find, between two guards they must never reach.
    memory = static_cast<std::uint8_t*>(AllocGameSpace(3 * kBlock, 16));
    std::memset(memory, kGuard, 3 * kBlock);
    RegisterScriptDataBlock(memory + kBlock, kBlock);
    vm.SetInstructionBudget(4096);
  }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kBlock; ++i)
      if (memory[i] != kGuard || memory[2 * kBlock + i] != kGuard) return false;
    return true;
  }
  static constexpr std::size_t kBlock = 256;
  static constexpr std::uint8_t kGuard = 0xA5;
  std::uint8_t* memory = nullptr;
  std::vector<std::int32_t> stack = std::vector<std::int32_t>(kScriptStackBytes / 4);
  EventScriptVm vm;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Machine* machine = new Machine;
  if (size == 0) return 0;
  EventScriptVm& vm = machine->vm;
  std::fill(machine->stack.begin(), machine->stack.end(), 0);
  vm.SetStack(machine->stack.data(), kScriptStackBytes);
  // Bit 0 of the first byte: the bytes as they are, or behind a header the machine accepts.
  std::vector<std::uint8_t> blob;
  if (!(data[0] & 1)) blob.assign({'V', 'E', 'V', 'S', '0', '0', '0', '4'});
  blob.insert(blob.end(), data + 1, data + size);
  vm.Load(blob.data(), blob.size());
  vm.RunInit();
  const float dt = static_cast<float>(data[0] >> 1) / 16.0f;
  for (int i = 0; i < 4; ++i) vm.Advance(dt);
  if (vm.state() == kScriptFinished && vm.fault() == ScriptFault::kNone && vm.started() &&
      vm.pc() >= blob.size())
    __builtin_trap();  // a script that ended itself did so on an instruction of its code
  if (!machine->GuardsIntact()) __builtin_trap();  // a write outside the registered block
  return 0;
}
