/*
 * Runs scene scripts, a bytecode of 32-bit words, on a stack of untyped 32-bit slots. Load checks
 * a blob and takes its two entry points, RunInit runs the init part to its end, and each Advance
 * then moves the clock and runs the main part until it waits or finishes. Step carries out one
 * instruction; script calls and natives use frames that PushFrame and PopFrame keep on that same
 * stack. A failed check in a running script goes through Fault, which finishes the script and so
 * stops the loop around Step.
 */
#include "scene/scene_script_vm.h"

#include <climits>

#include "core/byte_fields.h"
#include "core/game_address_space.h"

namespace {

// Instruction lengths in words, opcode included.
constexpr std::uint8_t kLength[kScriptOpcodeCount] = {
    3, 3,                                            // 0-1 moves
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 2-17 arithmetic
    4, 4, 4, 4, 4, 4, 4, 4,                          // 18-25 compares
    2, 2, 2, 2, 2, 2, 2,                             // 26-32 jumps, stack
    3, 3,                                            // 33-34 natives
    2, 2,                                            // 35-36 sp, return
    4, 4, 4, 4, 4, 4,                                // 37-42 bits
    3, 3,                                            // 43-44 conversions
    2, 2, 2, 2, 2,                                   // 45-49 waits
    3, 3,                                            // 50-51 indirect
    2, 2,                                            // 52-53 end, frame
    3, 3,                                            // 54-55 memory
};

// Absolute, not scaled to the operands: 1.0 and 1.000005 compare equal, but near 1000 neighbouring
// floats lie about 0.00006 apart, so there only identical values do.
constexpr float kCompareTolerance = 0.00001f;

struct DataBlock {
  std::uint32_t address;
  std::uint32_t bytes;
};
constexpr int kScriptDataBlocks = 8;
// Shared by all machines in the process; opcodes 54 and 55 reach memory outside the stack only
// through these ranges.
DataBlock g_dataBlocks[kScriptDataBlocks];
int g_dataBlockCount = 0;

inline float AsFloat(std::int32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
inline float AsFloat(std::uint32_t v) { return AsFloat(static_cast<std::int32_t>(v)); }
// Integer opcodes compute in unsigned and come back through here, because signed overflow is
// undefined: 0x7FFFFFFF + 1 becomes INT_MIN.
inline std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
inline std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Truncation toward zero; NaN and values outside i32 give INT_MIN, as the x86 conversion does.
inline std::int32_t TruncateToInt(float f) {
  // The test is negated so that NaN, which fails both comparisons, also takes this path. The upper
  // bound is exclusive because 2147483648 itself does not fit.
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT_MIN;
  return static_cast<std::int32_t>(f);
}

}  // namespace

bool RegisterScriptDataBlock(const void* block, std::size_t bytes) {
  if (!block || bytes == 0 || bytes > UINT32_MAX || g_dataBlockCount == kScriptDataBlocks)
    return false;
  const std::uint32_t address = TryGameAddress(block);
  // The block must have a 32-bit game address, the only form a script word can hold, and that
  // address must map back for its full length.
  if (address == 0 || !GameAddressToPointer(address, bytes)) return false;
  g_dataBlocks[g_dataBlockCount++] = {address, static_cast<std::uint32_t>(bytes)};
  return true;
}

void ForgetScriptDataBlocks() { g_dataBlockCount = 0; }

void* ScriptDataPointer(std::uint32_t address, std::size_t bytes) {
  for (int i = 0; i < g_dataBlockCount; ++i) {
    const DataBlock& b = g_dataBlocks[i];
    // The order matters: subtracting first would wrap for an address below the block, so 0x10
    // against a block at 0x1000 would give offset 0xFFFFF010.
    if (address >= b.address && FieldFits(address - b.address, bytes, b.bytes))
      return GameAddressToPointer(address, bytes);
  }
  return nullptr;
}

// A null function marks an entry as unregistered, which RunNative skips.
EventScriptVm::EventScriptVm() { std::memset(natives_, 0, sizeof natives_); }

void EventScriptVm::SetStack(void* memory, std::uint32_t bytes) {
  stack_ = static_cast<std::int32_t*>(memory);
  // Whole slots only: 10 bytes give 2. Without memory there are 0 slots, so the first push or call
  // faults. The memory is neither cleared nor owned.
  slots_ = memory ? bytes / 4 : 0;
  sp_ = fp_ = 0;
}

bool EventScriptVm::RegisterScriptNative(int group, int index, void* user, ScriptNative function) {
  if (group < 0 || group >= kScriptNativeGroups || index < 0 || index >= kScriptNativesPerGroup)
    return false;
  // Registering the same pair again replaces the earlier function.
  natives_[group * kScriptNativesPerGroup + index] = {function, user};
  return true;
}

void EventScriptVm::SetUserPointer(std::uint32_t index, std::int32_t value) {
  // The index counts from the bottom of the stack, whatever the current frame; one out of range is
  // dropped silently.
  if (index < slots_) stack_[index] = value;
}

int EventScriptVm::Load(const void* blob, std::size_t size) {
  // Reset before the checks, so a refused blob leaves no code behind: with codeBytes_ at 0, the
  // first Step would fault instead of running the previous script.
  state_ = kScriptLoaded;
  started_ = 0;
  code_ = nullptr;
  codeBytes_ = 0;
  fault_ = ScriptFault::kNone;
  // Code offsets are 32-bit: a blob whose code they cannot all reach is no script of ours.
  if (!blob || size < sizeof(ScriptBlobHeader) ||
      size - sizeof(ScriptBlobHeader) > std::uint64_t{UINT32_MAX} - 64)
    return 0;
  const auto header = ReadLeField<ScriptBlobHeader>(blob, 0);
  if (std::memcmp(header.magic, "VEVS", 4) != 0 || std::memcmp(header.version, "0004", 4) != 0)
    return 0;
  // The code is used in place, so the blob must outlive its use here. The entry points are taken
  // unchecked; Step tests every pc before it reads.
  code_ = static_cast<const std::uint8_t*>(blob) + sizeof(ScriptBlobHeader);
  codeBytes_ = static_cast<std::uint32_t>(size - sizeof(ScriptBlobHeader));
  initEntry_ = header.initEntry;
  mainEntry_ = header.mainEntry;
  return 1;
}

void EventScriptVm::Fault(ScriptFault why) {
  state_ = kScriptFinished;
  fault_ = why;
}

// Saves the caller's fp_ and the pc_ of the call instruction itself, then starts the new frame
// above them. With sp_ 5 and fp_ 3, slot 5 gets 3, slot 6 gets the pc, and sp_ and fp_ become 7.
bool EventScriptVm::PushFrame() {
  if (std::int64_t{sp_} + 2 > slots_) {
    Fault(ScriptFault::kStack);
    return false;
  }
  stack_[sp_] = fp_;
  stack_[sp_ + 1] = Wrap(pc_);
  sp_ += 2;
  fp_ = sp_;
  return true;
}

bool EventScriptVm::PopFrame() {
  // No frame to leave: a return in the outermost code changes nothing here, and the script goes on
  // with the next instruction.
  if (fp_ == 0) return true;
  if (fp_ < 2) {
    Fault(ScriptFault::kStack);
    return false;
  }
  // The saved pair lies in ordinary slots that a script can overwrite, so both values are checked
  // before any register changes.
  std::int32_t savedFp = stack_[fp_ - 2];
  std::uint32_t savedPc = U(stack_[fp_ - 1]);
  if (savedFp < 0 || static_cast<std::uint32_t>(savedFp) > slots_) {
    Fault(ScriptFault::kStack);
    return false;
  }
  if (savedPc >= codeBytes_) {
    Fault(ScriptFault::kCode);
    return false;
  }
  pc_ = savedPc;
  // Drops the callee's slots and the saved pair. Arguments pushed before the call stay, for the
  // caller to remove, for example with opcode 35.
  sp_ = fp_ - 2;
  fp_ = savedFp;
  return true;
}

int EventScriptVm::CallNative(std::int32_t group, std::int32_t index) {
  if (!PushFrame()) return 1;
  return RunNative(group, index);
}

int EventScriptVm::RunNative(std::int32_t group, std::int32_t index) {
  // Widened so that a large group cannot overflow. Only the combined index is checked, so an index
  // past its group lands in a following one.
  std::int64_t entry = std::int64_t{group} * kScriptNativesPerGroup + index;
  if (entry < 0 || entry >= kScriptNativeEntries) {
    Fault(ScriptFault::kNativeEntry);
    return 1;
  }
  const NativeEntry& native = natives_[entry];
  // An unregistered native counts as a call that succeeds; returnRegister_ keeps its earlier
  // value.
  if (native.function) {
    bool argumentFault = false;
    // Slots fp_ - 1 and fp_ - 2 hold the saved pc and fp, so the last pushed argument is at fp_ -
    // 3: with fp_ 7, slot 4.
    std::int64_t top = std::int64_t{fp_} - 3;
    ScriptArgs args(stack_, top, top, &argumentFault);
    int ok = native.function(&returnRegister_, args, native.user);
    if (argumentFault) {
      Fault(ScriptFault::kArgument);
      return 1;
    }
    // A native that answers 0 finishes the script without a fault.
    if (!ok) {
      state_ = kScriptFinished;
      return 1;
    }
  }
  return PopFrame() ? 0 : 1;
}

// Returns from the enclosing function on a bad reference, so it only suits void functions such as
// Step, and it must stand inside braces because it declares a variable.
#define SCRIPT_SLOT(var, reference)       \
  std::int32_t* var = GetSlot(reference); \
  if (!var) {                             \
    Fault(ScriptFault::kSlot);            \
    return;                               \
  }

// The three-slot arithmetic forms: [A] = [B] op [C] and [A] = [B] op C.
#define SCRIPT_INT_OP(expr_slot, expr_imm, opcode_slot, opcode_imm) \
  case opcode_slot: {                                               \
    SCRIPT_SLOT(d, A());                                            \
    SCRIPT_SLOT(x, B());                                            \
    SCRIPT_SLOT(y, C());                                            \
    std::int32_t a = *x, b = *y;                                    \
    *d = (expr_slot);                                               \
    break;                                                          \
  }                                                                 \
  case opcode_imm: {                                                \
    SCRIPT_SLOT(d, A());                                            \
    SCRIPT_SLOT(x, B());                                            \
    std::int32_t a = *x, b = Wrap(C());                             \
    *d = (expr_imm);                                                \
    break;                                                          \
  }

void EventScriptVm::Step() {
  // Held in 64 bits so that the bounds sums cannot wrap for a pc near the 32-bit limit. Jumps
  // store their target unchecked; this test catches a bad one on the next step.
  const std::uint64_t pc = pc_;
  if (pc + 4 > codeBytes_) return Fault(ScriptFault::kCode);
  const std::uint8_t* at = code_ + pc;
  const std::uint32_t op = ReadLe32(at);
  if (op >= kScriptOpcodeCount) return Fault(ScriptFault::kOpcode);
  const std::uint32_t length = kLength[op];
  if (pc + 4 * length > codeBytes_) return Fault(ScriptFault::kCode);
  auto A = [at] { return ReadLe32(at + 4); };
  auto B = [at] { return ReadLe32(at + 8); };
  auto C = [at] { return ReadLe32(at + 12); };

  switch (op) {
    case 0: {
      SCRIPT_SLOT(d, A());
      SCRIPT_SLOT(s, B());
      *d = *s;
      break;
    }
    case 1: {
      SCRIPT_SLOT(d, A());
      *d = Wrap(B());
      break;
    }
      // Both operands are copied before the result is written, so the destination may be one of
      // them.
      SCRIPT_INT_OP(Wrap(U(a) + U(b)), Wrap(U(a) + U(b)), 2, 3)
      SCRIPT_INT_OP(ScriptFloatBits(AsFloat(a) + AsFloat(b)),
                    ScriptFloatBits(AsFloat(a) + AsFloat(b)), 4, 5)
      SCRIPT_INT_OP(Wrap(U(a) - U(b)), Wrap(U(a) - U(b)), 6, 7)
      SCRIPT_INT_OP(ScriptFloatBits(AsFloat(a) - AsFloat(b)),
                    ScriptFloatBits(AsFloat(a) - AsFloat(b)), 8, 9)
      SCRIPT_INT_OP(Wrap(U(a) * U(b)), Wrap(U(a) * U(b)), 10, 11)
      SCRIPT_INT_OP(ScriptFloatBits(AsFloat(a) * AsFloat(b)),
                    ScriptFloatBits(AsFloat(a) * AsFloat(b)), 12, 13)
    case 14:
    case 15: {
      SCRIPT_SLOT(d, A());
      SCRIPT_SLOT(x, B());
      std::int32_t divisor;
      if (op == 14) {
        SCRIPT_SLOT(y, C());
        divisor = *y;
      } else {
        divisor = Wrap(C());
      }
      // INT_MIN / -1 would be 2147483648, which does not fit; like division by zero, it is
      // undefined in C++.
      if (divisor == 0 || (*x == INT_MIN && divisor == -1)) return Fault(ScriptFault::kDivision);
      *d = *x / divisor;
      break;
    }
      SCRIPT_INT_OP(ScriptFloatBits(AsFloat(a) / AsFloat(b)),
                    ScriptFloatBits(AsFloat(a) / AsFloat(b)), 16, 17)
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25: {
      // The same bits are read both as integers and as floats; the opcode decides which pair
      // counts. When the test fails, execution falls through to the next instruction.
      SCRIPT_SLOT(x, A());
      SCRIPT_SLOT(y, B());
      const std::int32_t a = *x, b = *y;
      const float fa = AsFloat(a), fb = AsFloat(b);
      bool jump;
      switch (op) {
        case 18:
          jump = a == b;
          break;
        case 19:
          jump = a != b;
          break;
        case 20:
          jump = a >= b;
          break;
        case 21:
          jump = a > b;
          break;
        case 22:
          jump = fa - kCompareTolerance <= fb && fb <= fa + kCompareTolerance;
          break;
        case 23:
          // Written as the negation of opcode 22, so NaN counts as unequal.
          jump = !(fa - kCompareTolerance <= fb && fb <= fa + kCompareTolerance);
          break;
        case 24:
          jump = fa >= fb;
          break;
        default:
          jump = fa > fb;
          break;
      }
      if (jump) {
        pc_ = C();
        return;
      }
      break;
    }
    case 26: {
      SCRIPT_SLOT(t, A());
      pc_ = U(*t);
      return;
    }
    case 27:
      pc_ = A();
      return;
    case 28:
    case 29: {
      std::int32_t value;
      if (op == 28) {
        SCRIPT_SLOT(s, A());
        value = *s;
      } else {
        value = Wrap(A());
      }
      if (U(sp_) >= slots_) return Fault(ScriptFault::kStack);
      stack_[sp_++] = value;
      break;
    }
    case 30: {
      SCRIPT_SLOT(d, A());
      if (sp_ <= 0) return Fault(ScriptFault::kStack);
      --sp_;
      *d = stack_[sp_];
      break;
    }
    case 31: {
      if (!PushFrame()) return;
      SCRIPT_SLOT(t, A());  // in the callee's frame
      pc_ = U(*t);
      return;
    }
    case 32:
      if (!PushFrame()) return;
      pc_ = A();
      return;
    case 33: {
      // The frame comes first because both operands are looked up in it, which is why CallNative,
      // with its ready values, is not used.
      if (!PushFrame()) return;
      SCRIPT_SLOT(g, A());  // group and index in the native's frame
      SCRIPT_SLOT(i, B());
      if (RunNative(*g, *i)) return;
      break;
    }
    case 34:
      if (CallNative(Wrap(A()), Wrap(B()))) return;
      break;
    case 35: {
      std::int64_t n = std::int64_t{sp_} + Wrap(A());
      // The operand is signed: from sp_ 7, -3 gives 4. Growing leaves the new slots with whatever
      // they held.
      if (n < 0 || n > slots_) return Fault(ScriptFault::kStack);
      sp_ = static_cast<std::int32_t>(n);
      break;
    }
    case 36: {
      SCRIPT_SLOT(s, A());
      // Read before PopFrame, which changes the frame the slot was looked up in.
      returnRegister_ = *s;
      if (!PopFrame()) return;
      break;  // past the calling instruction: a call is as long as a return
    }
      SCRIPT_INT_OP(a & b, a & b, 37, 38)
      SCRIPT_INT_OP(a | b, a | b, 39, 40)
      SCRIPT_INT_OP(a ^ b, a ^ b, 41, 42)
    case 43: {
      SCRIPT_SLOT(d, A());
      SCRIPT_SLOT(s, B());
      *d = ScriptFloatBits(static_cast<float>(*s));
      break;
    }
    case 44: {
      SCRIPT_SLOT(d, A());
      SCRIPT_SLOT(s, B());
      *d = TruncateToInt(AsFloat(*s));
      break;
    }
    case 45:
    case 47: {
      SCRIPT_SLOT(s, A());
      // Opcodes 45 and 46 name a time on the clock, 47 and 48 a delay from now: at clock 2.0 an
      // operand of 0.5 gives target 0.5 or 2.5. The pc still moves on, so the script resumes after
      // the wait.
      waitTarget_ = (op == 47 ? clock_ : 0.0f) + AsFloat(*s);
      state_ = kScriptWaiting;
      break;
    }
    case 46:
    case 48:
      waitTarget_ = (op == 48 ? clock_ : 0.0f) + AsFloat(A());
      state_ = kScriptWaiting;
      break;
    case 49: {
      SCRIPT_SLOT(d, A());
      *d = returnRegister_;
      break;
    }
    case 50: {
      SCRIPT_SLOT(d, A());
      SCRIPT_SLOT(r, B());
      // The slot's content is itself a slot reference, in the same form as an operand, and gets
      // the same check.
      SCRIPT_SLOT(s, U(*r));
      *d = *s;
      break;
    }
    case 51: {
      SCRIPT_SLOT(s, A());
      SCRIPT_SLOT(r, B());
      SCRIPT_SLOT(d, U(*r));
      *d = *s;
      break;
    }
    case 52: {
      SCRIPT_SLOT(s, A());
      returnRegister_ = *s;
      state_ = kScriptFinished;
      return;
    }
    case 53: {
      std::uint32_t n = A();
      if (n > slots_) return Fault(ScriptFault::kStack);
      // Puts the frame at slot n, counted from the bottom. RunInit carries fp_ into the main part,
      // so slots the init part sets aside below n stay out of the way of later pushes.
      fp_ = sp_ = static_cast<std::int32_t>(n);
      break;
    }
    case 54: {
      SCRIPT_SLOT(d, A());
      SCRIPT_SLOT(s, B());
      // Looked up on every access, so forgetting the blocks takes effect at once.
      void* p = ScriptDataPointer(U(*s), 4);
      if (!p) return Fault(ScriptFault::kAddress);
      *d = ReadLeField<std::int32_t>(p, 0);
      break;
    }
    case 55: {
      SCRIPT_SLOT(s, A());
      SCRIPT_SLOT(v, B());
      void* p = ScriptDataPointer(U(*s), 4);
      if (!p) return Fault(ScriptFault::kAddress);
      WriteLeField(p, 0, *v);
      break;
    }
  }
  // After a return or a native, pc_ is back at the calling instruction, so this same step moves
  // past the call. Taken jumps and script calls return earlier.
  pc_ += 4 * length;
}

#undef SCRIPT_INT_OP
#undef SCRIPT_SLOT

// A single instruction, without the budget, stop or state checks of RunInit and Advance.
void EventScriptVm::Execute() { Step(); }

void EventScriptVm::RunInit() {
  sp_ = fp_ = returnRegister_ = 0;
  if (started_) return;
  pc_ = initEntry_;
  // Waits set state 2 but do not suspend the init part: it runs until its end.
  std::uint64_t executed = 0;
  while (state_ != kScriptFinished) {
    // A budget of N lets N instructions run and faults before the next.
    if (executed++ == budget_) {
      Fault(ScriptFault::kBudget);
      break;
    }
    // Leaves started_ at 0, so later Advance calls do nothing.
    if (StopRequested()) {
      state_ = kScriptFinished;
      return;
    }
    Step();
  }
  started_ = 1;
  // A script the machine had to stop does not go on into its main part.
  if (fault_ != ScriptFault::kNone) return;
  // The init part ends in the finished state, so it has to be set back to running for Advance to
  // enter the main part.
  state_ = kScriptRunning;
  clock_ = 0.0f;
  sp_ = fp_;
  pc_ = mainEntry_;
}

void EventScriptVm::Advance(float dt) {
  if (!started_ || state_ == kScriptFinished) return;
  clock_ += dt;
  if (state_ == kScriptWaiting) {
    // Time past the target is not credited: if a wait for 2.5 ends at clock 2.6, a following delay
    // of 0.5 runs until 3.1.
    if (waitTarget_ > clock_) return;
    state_ = kScriptRunning;
  }
  std::uint64_t executed = 0;
  // Any wait leaves this loop, even one whose target has already passed, so a wait of 0 still
  // holds the script until the next Advance. The budget starts afresh with each call.
  while (state_ == kScriptRunning) {
    if (executed++ == budget_) return Fault(ScriptFault::kBudget);
    if (StopRequested()) {
      state_ = kScriptFinished;
      return;
    }
    Step();
  }
}
