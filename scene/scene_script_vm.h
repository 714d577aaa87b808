// The scene-script machine: a register-less machine whose operands all name 32-bit slots of one
// stack. A script has an init part, run to its end at once while its scene is prepared, and a
// main part that runs across frames and suspends itself on timed waits. Everything a script does
// to the world goes through the natives its script context registers.
//
// Scripts come from the scene resource file, so the machine trusts nothing in them: every slot,
// push, pop, frame, code offset, native entry and game address is checked, and a script that
// breaks a bound ends (state 3) the way a failed native ends it. A script that never waits cannot
// hang a frame either: the init part and each advance stop after kScriptInstructionBudget
// instructions, ending the script.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A script blob as stored: this header, then the code as 32-bit words. Code offsets (entries,
// jump and call targets) count bytes from the end of the header.
struct ScriptBlobHeader {
  char magic[4];    // "VEVS"
  char version[4];  // "0004"
  std::uint32_t unused;
  std::uint32_t initEntry;
  std::uint32_t mainEntry;
};
static_assert(sizeof(ScriptBlobHeader) == 20);
static_assert(offsetof(ScriptBlobHeader, initEntry) == 12);
static_assert(offsetof(ScriptBlobHeader, mainEntry) == 16);

inline constexpr std::uint32_t kScriptStackBytes = 0x8000;  // 8192 slots
inline constexpr int kScriptNativeGroups = 8;
inline constexpr int kScriptNativesPerGroup = 64;
inline constexpr int kScriptNativeEntries = kScriptNativeGroups * kScriptNativesPerGroup;
inline constexpr int kScriptOpcodeCount = 56;
inline constexpr std::uint64_t kScriptInstructionBudget = std::uint64_t{1} << 24;

enum ScriptState : std::int32_t {
  kScriptLoaded = 0,
  kScriptRunning = 1,
  kScriptWaiting = 2,
  kScriptFinished = 3,
};

// Why the machine ended a script itself (kNone when the script ended or failed a native).
enum class ScriptFault : std::int32_t {
  kNone,
  kOpcode,       // an opcode above 55
  kCode,         // pc, a jump, call or return target outside the code, or cut instruction
  kSlot,         // a slot reference outside the stack
  kStack,        // a push, pop, sp or fp move, or a frame outside the stack
  kDivision,     // integer division by 0, or INT_MIN / -1
  kNativeEntry,  // a native entry outside the 512-entry table
  kArgument,     // a native read an argument outside the stack
  kAddress,      // opcode 54/55 named no 4 bytes of a registered data block
  kBudget,       // too many instructions without a wait
};

// The blocks opcodes 54 and 55 may read and write (the records the scene driver hands a
// script, such as the one slot 0 names); any other address ends the script. Registered and
// forgotten only while no script runs on another thread. False when the block is empty, lies
// outside the game address space or the table (8 blocks) is full.
bool RegisterScriptDataBlock(const void* block, std::size_t bytes);
void ForgetScriptDataBlocks();
// The registered block holding `bytes` bytes at game address `address`; null when none does.
void* ScriptDataPointer(std::uint32_t address, std::size_t bytes);

// The arguments of a native: [0] is the value pushed last before the call, [-1] the one
// before it, and so on. Reads are bounded to the stack below the call's frame; a read outside
// gives 0 and marks the view, and the machine then ends the script as for a failed native.
class ScriptArgs {
 public:
  ScriptArgs(const std::int32_t* stack, std::int64_t top, std::int64_t limit, bool* fault)
      : stack_(stack), top_(top), limit_(limit), fault_(fault) {}

  std::int32_t Int(int i) const {
    std::int64_t index = top_ + i;
    if (index < 0 || index > limit_) {
      *fault_ = true;
      return 0;
    }
    return stack_[index];
  }
  std::uint32_t Word(int i) const { return static_cast<std::uint32_t>(Int(i)); }
  float Float(int i) const {
    std::int32_t v = Int(i);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  // The view whose [0] is this view's [i] (same bounds).
  ScriptArgs From(int i) const { return ScriptArgs(stack_, top_ + i, limit_, fault_); }
  bool Faulted() const { return *fault_; }

 private:
  const std::int32_t* stack_;
  std::int64_t top_;    // stack index of [0]
  std::int64_t limit_;  // highest readable stack index
  bool* fault_;
};

// A native: writes its result (if any) through `result` (the machine's return register) and
// returns non-zero for success; 0 ends the calling script.
using ScriptNative = int (*)(std::int32_t* result, const ScriptArgs& args, void* user);

inline std::int32_t ScriptFloatBits(float f) {
  std::int32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

class EventScriptVm {
 public:
  EventScriptVm();
  EventScriptVm(const EventScriptVm&) = delete;
  EventScriptVm& operator=(const EventScriptVm&) = delete;

  // The slot array (the context takes kScriptStackBytes from its heap); bytes / 4 slots.
  void SetStack(void* memory, std::uint32_t bytes);
  // Stores the native at group x 64 + index. False (nothing stored) outside the table.
  bool RegisterScriptNative(int group, int index, void* user, ScriptNative function);
  // Stores a value into the absolute slot `index`; ignored outside the stack.
  void SetUserPointer(std::uint32_t index, std::int32_t value);

  // Takes a blob of `size` bytes, used in place and never modified. 1 when it has the magic and
  // version, else 0. Always resets the state to 0, clears the started flag and the blob first.
  int Load(const void* blob, std::size_t size);
  // Runs the init part to its end (waits do not suspend it), then readies the main part with
  // the clock at 0. Nothing once started.
  void RunInit();
  // One tick of the main part: the clock moves by dt seconds; runs until a wait or the end.
  void Advance(float dt);
  // One instruction.
  void Execute();
  void Stop() { state_ = kScriptFinished; }
  // Instructions the init part, and each advance, may run (kScriptInstructionBudget unless set;
  // the fuzz target keeps it small).
  void SetInstructionBudget(std::uint64_t instructions) { budget_ = instructions; }
  // A word another thread may raise to end the script between two instructions (the init
  // part and an advance alike); null for none.
  void SetStopRequest(const std::atomic<std::int32_t>* stop) { stop_ = stop; }

  // The slot an operand word names, or null outside the stack. Bits 0-30 are a signed 31-bit
  // index; bit 31 makes it absolute rather than relative to fp.
  std::int32_t* GetSlot(std::uint32_t reference) {
    std::int32_t index = static_cast<std::int32_t>(reference << 1) >> 1;
    std::int64_t i = (reference & 0x80000000u) ? index : std::int64_t{fp_} + index;
    if (i < 0 || i >= slots_) return nullptr;
    return stack_ + i;
  }
  // Frame words at sp (caller's fp, then the calling instruction's code offset); fp = sp.
  // False, ending the script, when the frame does not fit.
  bool PushFrame();
  // Back to the calling instruction and frame; nothing at fp 0. False, ending the script, when
  // the frame words name no frame or no instruction of the code.
  bool PopFrame();
  // Runs native group x 64 + index with the frame pushed. 1 on failure (the script has ended
  // and the frame stays pushed), 0 on success (the frame is popped again).
  int CallNative(std::int32_t group, std::int32_t index);

  std::int32_t state() const { return state_; }
  bool started() const { return started_ != 0; }
  ScriptFault fault() const { return fault_; }
  std::int32_t returnRegister() const { return returnRegister_; }
  std::int32_t sp() const { return sp_; }
  std::int32_t fp() const { return fp_; }
  std::uint32_t pc() const { return pc_; }  // code offset
  float clock() const { return clock_; }
  float waitTarget() const { return waitTarget_; }
  const std::int32_t* stack() const { return stack_; }
  std::uint32_t stackSlots() const { return slots_; }

 private:
  struct NativeEntry {
    ScriptNative function;
    void* user;
  };

  void Step();
  void Fault(ScriptFault why);
  bool StopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed) != 0; }
  int RunNative(std::int32_t group, std::int32_t index);  // CallNative with the frame pushed

  std::int32_t* stack_ = nullptr;
  std::uint32_t slots_ = 0;
  std::int32_t returnRegister_ = 0;
  std::int32_t sp_ = 0;
  std::int32_t fp_ = 0;
  std::int32_t state_ = kScriptLoaded;
  const std::uint8_t* code_ = nullptr;  // blob + 20, null when no blob is loaded
  std::uint32_t codeBytes_ = 0;
  std::uint32_t pc_ = 0;
  std::uint32_t initEntry_ = 0;
  std::uint32_t mainEntry_ = 0;
  float clock_ = 0;
  float waitTarget_ = 0;
  std::int32_t started_ = 0;
  ScriptFault fault_ = ScriptFault::kNone;
  std::uint64_t budget_ = kScriptInstructionBudget;
  const std::atomic<std::int32_t>* stop_ = nullptr;
  NativeEntry natives_[kScriptNativeEntries];
};
