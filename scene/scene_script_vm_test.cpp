/*
 * Drives the script machine with small scripts built in memory and checks the slots, registers,
 * state and fault they leave behind. A shared fixture owns the stack, the blob and the machine, so
 * a test reads results straight from the stack vector after loading a script and running its init
 * part. Opcode results, compares and bounds come from tables whose rows emit code into an
 * assembler, while calls, natives, waits and loading have tests of their own. Tests of the main
 * part place its entry after the init part's end instruction, then move it with Advance or step it
 * with Execute.
 */
#include "scene/scene_script_vm.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "core/game_address_space.h"
#include "scene/scene_script_assembler.h"

namespace {

using A = ScriptAssembler;

std::int32_t ScriptBits(float f) { return ScriptFloatBits(f); }
const float kScriptNaN = std::numeric_limits<float>::quiet_NaN();

// Declared ahead of its definition because the fixture's constructor registers this word as the
// data block.
std::uint32_t* GameWord();

// The data block table is shared by the whole process and holds 8 entries, so the destructor
// empties it. Without that, blocks would pile up from test to test until registration failed.
class ScriptVmTest : public ::testing::Test {
 protected:
  // Opcodes 54 and 55 reach the first word of GameWord()'s block and nothing else.
  ScriptVmTest() {
    vm.SetStack(stack.data(), kScriptStackBytes);
    EXPECT_TRUE(RegisterScriptDataBlock(GameWord(), 4));
  }
  ~ScriptVmTest() override { ForgetScriptDataBlocks(); }

  // Loads the code with its entries and runs the init part.
  void Start(const A& code, std::uint32_t initEntry = 0, std::uint32_t mainEntry = 0) {
    // The machine runs the blob in place, so it is kept in a member that outlives this call. A
    // local vector would leave later Advance and Execute calls reading freed memory.
    blob = code.Blob(initEntry, mainEntry);
    // A failed ASSERT returns from this helper only: RunInit is skipped, but the calling test goes
    // on to its own checks.
    ASSERT_EQ(vm.Load(blob.data(), blob.size()), 1);
    vm.RunInit();
  }

  std::vector<std::int32_t> stack = std::vector<std::int32_t>(kScriptStackBytes / 4);
  std::vector<std::uint8_t> blob;
  EventScriptVm vm;
};

// --- one row per opcode family: the init part computes into absolute slots, then ends.

struct FamilyRow {
  // One script fragment and the slots it must fill. The fragment leaves out the end instruction,
  // which the test appends.
  const char* name;
  std::function<void(A&)> emit;
  std::vector<std::pair<int, std::int32_t>> expect;  // absolute slot, value
};

// Allocated once and kept for the whole run. It has room for four words, but the fixture registers
// just the first, so the neighbours serve as memory that opcodes 54 and 55 must not reach.
std::uint32_t* GameWord() {
  static auto* word = static_cast<std::uint32_t*>(AllocGameSpace(16, 16));
  return word;
}

// In the arithmetic rows an even opcode takes its last operand from a slot and the odd one after
// it takes an immediate. The operands are chosen so that wrapping, truncation or a swapped operand
// would show in the result.
std::vector<FamilyRow> FamilyRows() {
  return {
      {"moves 0 1",
       [](A& a) {
         a.Op(1, {A::Abs(100), 7});
         a.Op(0, {A::Abs(101), A::Abs(100)});
       },
       {{100, 7}, {101, 7}}},
      {"i32 arithmetic 2 3 6 7 10 11 14 15",
       [](A& a) {
         a.Op(1, {A::Abs(100), INT_MAX});
         a.Op(1, {A::Abs(101), 1});
         a.Op(1, {A::Abs(102), static_cast<std::uint32_t>(-7)});
         a.Op(1, {A::Abs(103), 2});
         // INT_MAX + 1 wraps to INT_MIN, and the multiplication of INT_MAX by 2 below wraps to -2.
         // Overflow in these opcodes is a defined result, not a fault.
         a.Op(2, {A::Abs(110), A::Abs(100), A::Abs(101)});
         a.Op(3, {A::Abs(111), A::Abs(102), 5});
         a.Op(6, {A::Abs(112), A::Abs(102), A::Abs(103)});
         a.Op(7, {A::Abs(113), A::Abs(101), 3});
         a.Op(10, {A::Abs(114), A::Abs(100), A::Abs(103)});
         a.Op(11, {A::Abs(115), A::Abs(102), static_cast<std::uint32_t>(-3)});
         // Division truncates toward zero: -7 / 2 gives -3, not -4, and -7 / -2 on the next line
         // gives 3.
         a.Op(14, {A::Abs(116), A::Abs(102), A::Abs(103)});
         a.Op(15, {A::Abs(117), A::Abs(102), static_cast<std::uint32_t>(-2)});
       },
       {{110, INT_MIN},
        {111, -2},
        {112, -9},
        {113, -2},
        {114, -2},
        {115, 21},
        {116, -3},
        {117, 3}}},
      {"f32 arithmetic 4 5 8 9 12 13 16 17",
       [](A& a) {
         a.Op(1, {A::Abs(100), A::F(1.5f)});
         a.Op(1, {A::Abs(101), A::F(0.25f)});
         // The operands and results here are exact in binary, such as 1.5 + 0.25 = 1.75 and 1.5 /
         // 0.25 = 6, so they can be compared bit for bit.
         a.Op(4, {A::Abs(110), A::Abs(100), A::Abs(101)});
         a.Op(5, {A::Abs(111), A::Abs(100), A::F(2.0f)});
         a.Op(8, {A::Abs(112), A::Abs(100), A::Abs(101)});
         a.Op(9, {A::Abs(113), A::Abs(100), A::F(0.5f)});
         a.Op(12, {A::Abs(114), A::Abs(100), A::Abs(101)});
         a.Op(13, {A::Abs(115), A::Abs(100), A::F(4.0f)});
         a.Op(16, {A::Abs(116), A::Abs(100), A::Abs(101)});
         a.Op(17, {A::Abs(117), A::Abs(100), A::F(0.5f)});
       },
       {{110, ScriptBits(1.75f)},
        {111, ScriptBits(3.5f)},
        {112, ScriptBits(1.25f)},
        {113, ScriptBits(1.0f)},
        {114, ScriptBits(0.375f)},
        {115, ScriptBits(6.0f)},
        {116, ScriptBits(6.0f)},
        {117, ScriptBits(3.0f)}}},
      {"bits 37-42",
       [](A& a) {
         a.Op(1, {A::Abs(100), 0x0F0F});
         a.Op(1, {A::Abs(101), 0x00FF});
         // And, or and xor follow in pairs of slot and immediate forms. For example 0x0F0F and
         // 0x00FF give 0x000F with 37, 0x0FFF with 39 and 0x0FF0 with 41.
         a.Op(37, {A::Abs(110), A::Abs(100), A::Abs(101)});
         a.Op(38, {A::Abs(111), A::Abs(100), 0xFF00});
         a.Op(39, {A::Abs(112), A::Abs(100), A::Abs(101)});
         a.Op(40, {A::Abs(113), A::Abs(100), 0xF000});
         a.Op(41, {A::Abs(114), A::Abs(100), A::Abs(101)});
         a.Op(42, {A::Abs(115), A::Abs(100), 0xFFFF});
       },
       {{110, 0x000F}, {111, 0x0F00}, {112, 0x0FFF}, {113, 0xFF0F}, {114, 0x0FF0}, {115, 0xF0F0}}},
      {"conversions 43 44",
       [](A& a) {
         a.Op(1, {A::Abs(100), static_cast<std::uint32_t>(-7)});
         a.Op(1, {A::Abs(101), A::F(-2.9f)});
         a.Op(1, {A::Abs(102), A::F(kScriptNaN)});
         a.Op(1, {A::Abs(103), A::F(3e9f)});
         a.Op(43, {A::Abs(110), A::Abs(100)});
         // Float to integer also truncates toward zero, so -2.9 becomes -2. NaN and 3e9, which is
         // above INT_MAX, both give INT_MIN instead of ending the script.
         a.Op(44, {A::Abs(111), A::Abs(101)});
         a.Op(44, {A::Abs(112), A::Abs(102)});
         a.Op(44, {A::Abs(113), A::Abs(103)});
       },
       {{110, ScriptBits(-7.0f)}, {111, -2}, {112, INT_MIN}, {113, INT_MIN}}},
      {"indirect slots 50 51",
       [](A& a) {
         // Slot 100 holds a complete operand word naming slot 120, absolute bit included, not the
         // bare number 120. Opcode 50 reads through it and 51 writes through it.
         a.Op(1, {A::Abs(100), A::Abs(120)});
         a.Op(1, {A::Abs(120), 42});
         a.Op(50, {A::Abs(110), A::Abs(100)});
         a.Op(1, {A::Abs(101), 9});
         a.Op(51, {A::Abs(101), A::Abs(100)});
       },
       {{110, 42}, {120, 9}}},
      {"stack 28 29 30 35 53",
       [](A& a) {
         // Moves fp and sp from 0 to 200. The pushes then put 5, 6 and 7 in slots 200 to 202, the
         // sp move by -1 drops the 7, and the two pops return 6 and then 5.
         a.Op(53, {200});
         a.Op(1, {A::Abs(100), 6});
         a.Op(29, {5});
         a.Op(28, {A::Abs(100)});
         a.Op(29, {7});
         a.Op(35, {static_cast<std::uint32_t>(-1)});
         a.Op(30, {A::Abs(110)});
         a.Op(30, {A::Abs(111)});
         // Reserves slots 200 and 201 by moving sp to 202. The pop further down therefore reads
         // slot 201, and since a pop does not clear what it reads, the 8 is expected there as
         // well.
         a.Op(35, {2});
         a.Op(1, {A::Rel(1), 8});  // the second reserved slot, frame-relative
         a.Op(30, {A::Abs(112)});
       },
       {{110, 6}, {111, 5}, {112, 8}, {201, 8}}},
      {"jumps 26 27",
       [](A& a) {
         // The target is not known yet, so a 0 is emitted and operand 0 is patched once the offset
         // after the skipped instruction is known.
         std::size_t j = a.Op(27, {0});
         a.Op(1, {A::Abs(110), 1});
         a.Patch(j, 0, a.Here());
         a.Op(1, {A::Abs(111), 2});
         std::size_t target = a.Op(1, {A::Abs(100), 0});
         // Jumps to the code offset held in slot 100. That offset was patched into the immediate
         // of the move above, which is operand 1 of that instruction.
         a.Op(26, {A::Abs(100)});
         a.Op(1, {A::Abs(112), 3});
         a.Patch(target, 1, a.Here());
         a.Op(1, {A::Abs(113), 4});
       },
       {{110, 0}, {111, 2}, {112, 0}, {113, 4}}},
      {"game memory 54 55",
       [](A& a) {
         a.Op(1, {A::Abs(100), GameAddress(GameWord())});
         a.Op(1, {A::Abs(101), 77});
         // The first operand names the slot holding the game address and the second the slot
         // holding the value. In 54 the destination slot comes first and the address slot second.
         a.Op(55, {A::Abs(100), A::Abs(101)});
         a.Op(54, {A::Abs(110), A::Abs(100)});
       },
       {{110, 77}}},
  };
}

TEST_F(ScriptVmTest, OpcodeFamiliesComputeTheirResults) {
  for (const FamilyRow& row : FamilyRows()) {
    SCOPED_TRACE(row.name);
    // Rows share slot numbers, and some expect 0 to prove that an instruction was skipped, so
    // values from the row before must not remain.
    std::fill(stack.begin(), stack.end(), 0);
    A a;
    row.emit(a);
    a.Op(52, {A::Abs(0)});
    Start(a);
    EXPECT_EQ(vm.fault(), ScriptFault::kNone);
    for (auto [slot, value] : row.expect) EXPECT_EQ(stack[slot], value) << "slot " << slot;
  }
  // Reads the word from outside the machine, so a store and load that agreed with each other on a
  // wrong address would still fail.
  EXPECT_EQ(*GameWord(), 77u);
}

// --- compares 18-25: jump or fall through.

struct CompareRow {
  // Both operands are raw 32-bit slot contents. Rows for the float opcodes 22 to 25 pass bit
  // patterns, the others plain integers.
  std::uint32_t op;
  std::int32_t a, b;
  bool jumps;
};

TEST_F(ScriptVmTest, ComparesJumpOnTheirCondition) {
  const CompareRow rows[] = {
      {18, 3, 3, true},
      {18, 3, 4, false},
      {19, 3, 4, true},
      {19, 3, 3, false},
      {20, -1, -1, true},
      {20, -2, -1, false},
      {21, 0, -1, true},  // signed: -1 is below 0
      {21, -1, 0, false},
      {21, -1, -1, false},
      {22, ScriptBits(1.0f), ScriptBits(1.000009f), true},
      {22, ScriptBits(1.0f), ScriptBits(0.999991f), true},
      {22, ScriptBits(1.0f), ScriptBits(1.00002f), false},
      {22, ScriptBits(kScriptNaN), ScriptBits(1.0f), false},
      {23, ScriptBits(1.0f), ScriptBits(1.000009f), false},
      {23, ScriptBits(1.0f), ScriptBits(1.00002f), true},
      {23, ScriptBits(1.0f), ScriptBits(0.99998f), true},
      {23, ScriptBits(kScriptNaN), ScriptBits(1.0f), true},
      {23, ScriptBits(1.0f), ScriptBits(kScriptNaN), true},
      {24, ScriptBits(2.0f), ScriptBits(2.0f), true},
      {24, ScriptBits(1.0f), ScriptBits(2.0f), false},
      {24, ScriptBits(kScriptNaN), ScriptBits(1.0f), false},
      {25, ScriptBits(3.0f), ScriptBits(2.0f), true},
      {25, ScriptBits(2.0f), ScriptBits(2.0f), false},
      {25, ScriptBits(1.0f), ScriptBits(kScriptNaN), false},
  };
  for (const CompareRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "op " << row.op << " " << row.a << " " << row.b);
    A a;
    a.Op(1, {A::Abs(100), static_cast<std::uint32_t>(row.a)});
    a.Op(1, {A::Abs(101), static_cast<std::uint32_t>(row.b)});
    std::size_t j = a.Op(row.op, {A::Abs(100), A::Abs(101), 0});
    // Both paths write slot 110, 0 when falling through and 1 after the jump, so the stack need
    // not be cleared between rows.
    a.Op(1, {A::Abs(110), 0});
    a.Op(52, {A::Abs(0)});
    a.Patch(j, 2, a.Here());
    a.Op(1, {A::Abs(110), 1});
    a.Op(52, {A::Abs(0)});
    Start(a);
    EXPECT_EQ(stack[110], row.jumps ? 1 : 0);
  }
}

// --- calls and returns

TEST_F(ScriptVmTest, CallAndReturnPassArgumentsAndValue) {
  // With fp at 20 the argument 4 goes to slot 20. The call stores the caller's fp and its own
  // offset in slots 21 and 22 and sets fp to 23, which makes the argument Rel(-3) and the local
  // Rel(0).
  A a;
  a.Op(53, {20});
  a.Op(29, {4});
  std::size_t call = a.Op(32, {0});
  a.Op(49, {A::Abs(110)});
  a.Op(35, {static_cast<std::uint32_t>(-1)});  // the caller drops its argument
  a.Op(0, {A::Abs(111), A::Abs(0)});
  a.Op(52, {A::Abs(0)});
  a.Patch(call, 0, a.Here());
  a.Op(35, {1});                          // a local
  a.Op(11, {A::Rel(0), A::Rel(-3), 10});  // local = argument x 10
  a.Op(1, {A::Abs(112), 1});
  // The operand is resolved while the callee's frame is still in place, giving slot 23 and the
  // value 40. Resolved after the frame was popped, Rel(0) would be slot 20 and return the argument
  // 4.
  a.Op(36, {A::Rel(0)});
  Start(a);
  EXPECT_EQ(vm.fault(), ScriptFault::kNone);
  EXPECT_EQ(stack[110], 40);
  EXPECT_EQ(stack[112], 1);
  EXPECT_EQ(vm.fp(), 20);
  EXPECT_EQ(vm.sp(), 20);  // RunInit leaves sp at the init part's fp
}

TEST_F(ScriptVmTest, CallThroughSlotReadsItsTargetInTheCalleeFrame) {
  A a;
  a.Op(53, {10});
  // Rel(2) is slot 12 in the caller's frame and slot 14 in the callee's (fp 12 after the push).
  std::size_t wrong = a.Op(1, {A::Abs(12), 0});
  // The call writes its two frame words to slots 10 and 11, so both candidate targets survive the
  // push and slot 110 tells which one was taken.
  std::size_t right = a.Op(1, {A::Abs(14), 0});
  a.Op(31, {A::Rel(2)});
  a.Op(52, {A::Abs(0)});
  a.Patch(wrong, 1, a.Here());
  a.Op(1, {A::Abs(110), 2});
  a.Op(52, {A::Abs(0)});
  a.Patch(right, 1, a.Here());
  a.Op(1, {A::Abs(110), 1});
  a.Op(36, {A::Abs(0)});
  Start(a);
  EXPECT_EQ(stack[110], 1);
  EXPECT_EQ(vm.fault(), ScriptFault::kNone);
}

// With fp at 0 there is no frame to pop, so opcode 36 only sets the return register and the next
// instruction runs. The final end instruction then replaces the 99 with the value of its own
// operand, 5.
TEST_F(ScriptVmTest, ReturnAtFrameZeroGoesOn) {
  A a;
  a.Op(1, {A::Abs(100), 99});
  a.Op(36, {A::Abs(100)});
  a.Op(1, {A::Abs(110), 5});
  a.Op(52, {A::Abs(110)});
  Start(a);
  EXPECT_EQ(stack[110], 5);
  EXPECT_EQ(vm.returnRegister(), 5);
}

// --- natives

struct NativeLog {
  // Passed to the native as its user pointer. The test changes the answer between two calls to
  // make the same native succeed and then fail.
  int calls = 0;
  std::int32_t last = 0, before = 0;
  int answer = 1;
  bool readBelow = false;
};

int RecordingNative(std::int32_t* result, const ScriptArgs& args, void* user) {
  auto* log = static_cast<NativeLog*>(user);
  ++log->calls;
  log->last = args.Int(0);
  log->before = args.Int(-1);
  if (log->readBelow) args.Int(-10000);
  // The result is written only on success, so the test can tell that a failed call leaves the
  // return register as it was.
  if (log->answer) *result = log->last + log->before;
  return log->answer;
}

// Nothing is registered at group 5, index 7. Calling it must count as success and leave the 99 set
// just before, which opcode 49 then copies to slot 110.
TEST_F(ScriptVmTest, EmptyNativeSucceedsAndKeepsTheReturnRegister) {
  A a;
  a.Op(52, {A::Abs(0)});
  std::uint32_t main = a.Here();
  a.Op(1, {A::Abs(100), 99});
  a.Op(36, {A::Abs(100)});  // return register 99; at fp 0 this goes on
  std::uint32_t native = a.Here();
  a.Op(34, {5, 7});
  a.Op(49, {A::Abs(110)});
  a.Op(52, {A::Abs(110)});
  blob = a.Blob(0, main);
  ASSERT_EQ(vm.Load(blob.data(), blob.size()), 1);
  vm.RunInit();
  ASSERT_EQ(vm.state(), kScriptRunning);
  EXPECT_EQ(vm.clock(), 0.0f);
  vm.Execute();
  vm.Execute();
  ASSERT_EQ(vm.pc(), native);
  vm.Execute();
  // The instruction is three words long, the opcode and two operands, hence 12 bytes.
  EXPECT_EQ(vm.pc(), native + 12);
  EXPECT_EQ(vm.sp(), 0);  // the native's frame is gone again
  EXPECT_EQ(vm.fp(), 0);
  vm.Advance(0.0f);
  EXPECT_EQ(stack[110], 99);
  EXPECT_EQ(vm.state(), kScriptFinished);
  EXPECT_EQ(vm.fault(), ScriptFault::kNone);
}

TEST_F(ScriptVmTest, NativesGetTheirArgumentsAndAFailureEndsWithTheFramePushed) {
  NativeLog log;
  ASSERT_TRUE(vm.RegisterScriptNative(2, 5, &log, RecordingNative));
  EXPECT_FALSE(vm.RegisterScriptNative(8, 0, &log, RecordingNative));
  // Index 64 must be refused by itself: 0 x 64 + 64 is 64, a valid position that belongs to group
  // 1, index 0.
  EXPECT_FALSE(vm.RegisterScriptNative(0, 64, &log, RecordingNative));
  A a;
  // The main part inherits this fp of 30. Its four pushes fill slots 30 to 33, the native's frame
  // takes 34 and 35, and fp becomes 36, so Rel(-4) and Rel(-3) name the group in slot 32 and the
  // index in slot 33.
  a.Op(53, {30});
  a.Op(52, {A::Abs(0)});
  std::uint32_t main = a.Here();
  a.Op(29, {11});
  a.Op(29, {22});
  a.Op(29, {2});                       // group
  a.Op(29, {5});                       // index
  a.Op(33, {A::Rel(-4), A::Rel(-3)});  // read in the native's frame
  a.Op(49, {A::Abs(110)});
  a.Op(35, {static_cast<std::uint32_t>(-2)});
  std::uint32_t failing = a.Here();
  a.Op(34, {2, 5});
  a.Op(1, {A::Abs(111), 1});
  a.Op(52, {A::Abs(0)});
  blob = a.Blob(0, main);
  ASSERT_EQ(vm.Load(blob.data(), blob.size()), 1);
  vm.RunInit();
  // First call: args[0] is the index pushed last, args[-1] the group.
  vm.Execute();
  vm.Execute();
  vm.Execute();
  vm.Execute();
  vm.Execute();
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.last, 5);
  EXPECT_EQ(log.before, 2);
  vm.Execute();
  EXPECT_EQ(stack[110], 7);
  vm.Execute();
  // The sp move has dropped the group and index, leaving 11 and 22 on top for the second call,
  // which now reports failure.
  log.answer = 0;
  vm.Advance(0.0f);
  EXPECT_EQ(log.calls, 2);
  EXPECT_EQ(log.last, 22);
  EXPECT_EQ(log.before, 11);
  EXPECT_EQ(vm.state(), kScriptFinished);
  EXPECT_EQ(vm.fault(), ScriptFault::kNone);
  // The code offset stays on the failing instruction instead of moving past it, and its frame
  // words remain in slots 32 and 33.
  EXPECT_EQ(vm.pc(), failing);
  EXPECT_EQ(vm.fp(), 34);  // the frame stays pushed over the two arguments
  EXPECT_EQ(vm.sp(), 34);
  EXPECT_EQ(stack[32], 30);
  EXPECT_EQ(static_cast<std::uint32_t>(stack[33]), failing);
  EXPECT_EQ(stack[111], 0);
  EXPECT_EQ(vm.returnRegister(), 7);  // a failed native wrote nothing
}

// --- init and main parts, waits

TEST_F(ScriptVmTest, InitWaitDoesNotSuspendAndMainStartsAtClockZero) {
  A a;
  a.Op(48, {A::F(5.0f)});
  a.Op(1, {A::Abs(110), 1});
  a.Op(52, {A::Abs(0)});
  std::uint32_t main = a.Here();
  a.Op(1, {A::Abs(111), 1});
  // Keeps the machine suspended at clock 0.5, far below 100, which matters because the code has no
  // end instruction after it.
  a.Op(46, {A::F(100.0f)});
  a.Op(1, {A::Abs(112), 1});
  Start(a, 0, main);
  EXPECT_EQ(stack[110], 1);
  EXPECT_TRUE(vm.started());
  EXPECT_EQ(vm.state(), kScriptRunning);
  EXPECT_EQ(vm.clock(), 0.0f);
  EXPECT_EQ(stack[111], 0);
  vm.Advance(0.5f);
  EXPECT_EQ(stack[111], 1);
  EXPECT_EQ(vm.state(), kScriptWaiting);
  EXPECT_EQ(vm.clock(), 0.5f);
  EXPECT_EQ(stack[112], 0);
  // A second RunInit does nothing to a started machine but clear its registers.
  vm.RunInit();
  EXPECT_EQ(vm.state(), kScriptWaiting);
}

TEST_F(ScriptVmTest, WaitsSuspendUntilTheirTarget) {
  A a;
  a.Op(52, {A::Abs(0)});
  std::uint32_t main = a.Here();
  a.Op(46, {A::F(0.5f)});  // absolute, already passed at clock 1.0
  a.Op(1, {A::Abs(110), 1});
  a.Op(48, {A::F(0.5f)});  // relative: clock 1.0 + 0.5
  a.Op(1, {A::Abs(111), 1});
  a.Op(1, {A::Abs(100), A::F(2.0f)});
  a.Op(45, {A::Abs(100)});  // absolute from a slot
  a.Op(1, {A::Abs(112), 1});
  a.Op(1, {A::Abs(101), A::F(1.0f)});
  a.Op(47, {A::Abs(101)});  // relative from a slot
  a.Op(1, {A::Abs(113), 1});
  a.Op(52, {A::Abs(0)});
  Start(a, 0, main);
  vm.Advance(1.0f);
  EXPECT_EQ(vm.state(), kScriptWaiting);
  EXPECT_EQ(stack[110], 0);  // a target below the clock resumes on the next advance
  vm.Advance(0.0f);
  EXPECT_EQ(stack[110], 1);
  EXPECT_EQ(vm.waitTarget(), 1.5f);
  vm.Advance(0.25f);
  EXPECT_EQ(stack[111], 0);
  vm.Advance(0.25f);
  EXPECT_EQ(stack[111], 1);
  EXPECT_EQ(vm.waitTarget(), 2.0f);
  vm.Advance(0.5f);
  EXPECT_EQ(stack[112], 1);
  EXPECT_EQ(vm.waitTarget(), 3.0f);
  vm.Advance(0.75f);
  EXPECT_EQ(stack[113], 0);
  vm.Advance(0.25f);
  EXPECT_EQ(stack[113], 1);
  EXPECT_EQ(vm.state(), kScriptFinished);
  float clock = vm.clock();
  vm.Advance(1.0f);  // a finished machine stays finished and its clock stands
  EXPECT_EQ(vm.clock(), clock);
}

// Until RunInit sets the started flag, Advance must neither run code nor move the state on from
// loaded.
TEST_F(ScriptVmTest, AdvanceBeforeInitDoesNothing) {
  A a;
  a.Op(1, {A::Abs(110), 1});
  a.Op(52, {A::Abs(0)});
  blob = a.Blob(0, 0);
  ASSERT_EQ(vm.Load(blob.data(), blob.size()), 1);
  vm.Advance(1.0f);
  EXPECT_EQ(stack[110], 0);
  EXPECT_EQ(vm.state(), kScriptLoaded);
}

TEST_F(ScriptVmTest, LoadRefusesWrongMagicVersionAndShortBlobs) {
  A a;
  a.Op(52, {A::Abs(0)});
  std::vector<std::uint8_t> good = a.Blob(0, 0);
  std::vector<std::uint8_t> magic = a.Blob(0, 0, "VEVX");
  std::vector<std::uint8_t> version = a.Blob(0, 0, "VEVS", "0003");
  EXPECT_EQ(vm.Load(good.data(), good.size()), 1);
  vm.RunInit();
  EXPECT_TRUE(vm.started());
  EXPECT_EQ(vm.Load(magic.data(), magic.size()), 0);
  // A refused load still discards the script loaded before it, so the flag that RunInit set is
  // cleared.
  EXPECT_FALSE(vm.started());
  EXPECT_EQ(vm.state(), kScriptLoaded);
  EXPECT_EQ(vm.Load(version.data(), version.size()), 0);
  // One byte less than the 20-byte header, with contents that would otherwise be accepted.
  EXPECT_EQ(vm.Load(good.data(), 19), 0);
  EXPECT_EQ(vm.Load(nullptr, 100), 0);
  // A refused blob leaves nothing to run: the machine ends at once.
  vm.RunInit();
  EXPECT_EQ(vm.state(), kScriptFinished);
  vm.Advance(1.0f);
  EXPECT_EQ(vm.state(), kScriptFinished);
}

// --- bounds: every violation ends the script in state 3 with its reason.

int ReadsBelowTheStack(std::int32_t*, const ScriptArgs& args, void*) {
  args.From(-2).Int(-100000);
  return 1;
}

// One fragment that must end the script, and the reason the machine must report.
struct BoundRow {
  const char* name;
  std::function<void(A&)> emit;
  ScriptFault fault;
};

// Many rows sit exactly on a limit, so a check that is off by one lets them through. They rely on
// the test clearing the stack first, since slots they never set are read as 0.
std::vector<BoundRow> BoundRows() {
  const std::uint32_t minus1 = static_cast<std::uint32_t>(-1);
  return {
      {"absolute slot 8192",
       [](A& a) {
         a.Op(1, {A::Abs(8192), 1});
       },
       ScriptFault::kSlot},
      {"absolute slot -1",
       [=](A& a) {
         a.Op(1, {A::Abs(-1), 1});
       },
       ScriptFault::kSlot},
      {"relative slot below 0",
       [](A& a) {
         a.Op(0, {A::Rel(0), A::Rel(-1)});
       },
       ScriptFault::kSlot},
      {"relative slot past the end",
       [](A& a) {
         a.Op(53, {8000});
         // 8000 + 192 is 8192, one past the last slot, although the operand alone would be in
         // range.
         a.Op(1, {A::Rel(192), 1});
       },
       ScriptFault::kSlot},
      {"indirect slot out",
       [](A& a) {
         a.Op(1, {A::Abs(100), A::Abs(9000)});
         // Slot 100 itself is valid. The reference stored in it is not, so the check has to be
         // repeated on the word that was read.
         a.Op(50, {A::Abs(101), A::Abs(100)});
       },
       ScriptFault::kSlot},
      {"push onto a full stack",
       [](A& a) {
         a.Op(53, {8192});
         a.Op(29, {1});
       },
       ScriptFault::kStack},
      {"pop from an empty stack", [](A& a) { a.Op(30, {A::Abs(5)}); }, ScriptFault::kStack},
      {"sp below 0", [=](A& a) { a.Op(35, {minus1}); }, ScriptFault::kStack},
      {"sp past the end", [](A& a) { a.Op(35, {8193}); }, ScriptFault::kStack},
      {"frame past the end", [](A& a) { a.Op(53, {8193}); }, ScriptFault::kStack},
      {"frame pushed onto a full stack",
       [](A& a) {
         // The move itself fits and leaves one free slot, but a frame needs two.
         a.Op(53, {8191});
         a.Op(32, {0});
       },
       ScriptFault::kStack},
      {"return through a frame at 1",
       [](A& a) {
         // A frame's two words lie just below fp, so at fp 1 the first of them would be slot -1.
         a.Op(53, {1});
         a.Op(36, {A::Abs(0)});
       },
       ScriptFault::kStack},
      {"return to a pc outside the code",
       [](A& a) {
         a.Op(53, {10});
         // Slot 9, just below fp, is where a return finds the code offset, and slot 8 is where it
         // finds the caller's fp. This row damages the offset and the next one the fp, each
         // leaving the other word at a valid 0.
         a.Op(1, {A::Abs(9), 0x7FFFFFF0});
         a.Op(36, {A::Abs(0)});
       },
       ScriptFault::kCode},
      {"return to a frame outside the stack",
       [](A& a) {
         a.Op(53, {10});
         a.Op(1, {A::Abs(8), 9000});
         a.Op(36, {A::Abs(0)});
       },
       ScriptFault::kStack},
      {"jump past the code", [](A& a) { a.Op(27, {4096}); }, ScriptFault::kCode},
      {"jump through a slot past the code",
       [=](A& a) {
         a.Op(1, {A::Abs(100), minus1});
         a.Op(26, {A::Abs(100)});
       },
       ScriptFault::kCode},
      {"call past the code", [](A& a) { a.Op(32, {1u << 30}); }, ScriptFault::kCode},
      {"opcode 56",
       [](A& a) {
         a.Op(56, {0, 0, 0});
       },
       ScriptFault::kOpcode},
      {"division by 0",
       [](A& a) {
         a.Op(1, {A::Abs(100), 5});
         a.Op(14, {A::Abs(101), A::Abs(100), A::Abs(102)});
       },
       ScriptFault::kDivision},
      {"immediate division by 0",
       [](A& a) {
         a.Op(15, {A::Abs(101), A::Abs(100), 0});
       },
       ScriptFault::kDivision},
      {"INT_MIN / -1",
       [=](A& a) {
         a.Op(1, {A::Abs(100), 0x80000000u});
         // The quotient would be 2147483648, one more than a 32-bit signed integer holds.
         a.Op(15, {A::Abs(101), A::Abs(100), minus1});
       },
       ScriptFault::kDivision},
      {"native entry of 33 past the table",
       [](A& a) {
         a.Op(29, {8});
         a.Op(29, {0});
         // The pushes fill slots 0 and 1 and the frame puts fp at 4, so group 8 and index 0 are
         // read. 8 x 64 + 0 is 512, one past the last entry.
         a.Op(33, {A::Rel(-4), A::Rel(-3)});
       },
       ScriptFault::kNativeEntry},
      {"native entry of 33 below the table",
       [=](A& a) {
         a.Op(1, {A::Abs(100), minus1});
         // Group -1 with index 0 gives entry -64, so a check against the upper limit alone would
         // miss it.
         a.Op(33, {A::Abs(100), A::Abs(101)});
       },
       ScriptFault::kNativeEntry},
      {"native entry of 34 past the table",
       [](A& a) {
         a.Op(34, {7, 64});
       },
       ScriptFault::kNativeEntry},
      {"native reading outside the stack",
       [](A& a) {
         a.Op(34, {1, 1});
       },
       ScriptFault::kArgument},
      {"read from address 0",
       [](A& a) {
         a.Op(54, {A::Abs(100), A::Abs(101)});
       },
       ScriptFault::kAddress},
      {"read of game memory next to the registered block",
       [](A& a) {
         a.Op(1, {A::Abs(100), GameAddress(GameWord() + 1)});
         a.Op(54, {A::Abs(101), A::Abs(100)});
       },
       ScriptFault::kAddress},
      {"write across the registered block's end",
       [](A& a) {
         // The four bytes start two into the block and end two beyond it, so checking the start
         // address alone is not enough.
         a.Op(1, {A::Abs(100), GameAddress(GameWord()) + 2});
         a.Op(1, {A::Abs(101), 0xFFFFFFFFu});
         a.Op(55, {A::Abs(100), A::Abs(101)});
       },
       ScriptFault::kAddress},
      {"write outside the game address space",
       [](A& a) {
         // Four bytes from here run past the top of the 32-bit range. An end computed in 32 bits
         // would wrap to 2 and look small.
         a.Op(1, {A::Abs(100), 0xFFFFFFFEu});
         a.Op(55, {A::Abs(100), A::Abs(101)});
       },
       ScriptFault::kAddress},
  };
}

TEST_F(ScriptVmTest, EachBoundEndsTheScript) {
  // Registered once before the loop, because natives stay in place when another script is loaded.
  vm.RegisterScriptNative(1, 1, nullptr, ReadsBelowTheStack);
  for (const BoundRow& row : BoundRows()) {
    SCOPED_TRACE(row.name);
    std::fill(stack.begin(), stack.end(), 0);
    A a;
    row.emit(a);
    a.Op(1, {A::Abs(110), 1});  // never reached
    a.Op(52, {A::Abs(0)});
    std::uint32_t main = a.Here();
    a.Op(1, {A::Abs(111), 1});
    a.Op(52, {A::Abs(0)});
    Start(a, 0, main);
    EXPECT_EQ(vm.state(), kScriptFinished);
    EXPECT_EQ(vm.fault(), row.fault);
    EXPECT_EQ(stack[110], 0);
    // The main part of a script the machine stopped never runs.
    vm.Advance(1.0f);
    EXPECT_EQ(stack[111], 0);
    EXPECT_EQ(vm.state(), kScriptFinished);
  }
  // Expects the allocation to start out as zeros. The row that writes across the block's end would
  // have changed the low half of this word.
  EXPECT_EQ(GameWord()[1], 0u);  // the word next to the block was never written
}

TEST_F(ScriptVmTest, OnlyWholeBlocksInsideTheGameAddressSpaceAreRegistered) {
  // Drops the block the fixture registered, so that all 8 entries are free for the count below.
  ForgetScriptDataBlocks();
  std::uint32_t outside = 0;
  EXPECT_FALSE(RegisterScriptDataBlock(nullptr, 4));
  EXPECT_FALSE(RegisterScriptDataBlock(GameWord(), 0));
  EXPECT_FALSE(RegisterScriptDataBlock(&outside, 4));
  EXPECT_EQ(ScriptDataPointer(GameAddress(GameWord()), 4), nullptr);
  // The same four words are registered twice: a duplicate takes an entry of its own instead of
  // being merged.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(RegisterScriptDataBlock(GameWord() + i % 4, 4));
  EXPECT_FALSE(RegisterScriptDataBlock(GameWord(), 4));  // the table is full
  EXPECT_EQ(ScriptDataPointer(GameAddress(GameWord() + 3), 4), GameWord() + 3);
  // The address is inside a block, but 8 bytes from it run past that block's end.
  EXPECT_EQ(ScriptDataPointer(GameAddress(GameWord() + 3), 8), nullptr);
  ForgetScriptDataBlocks();
  EXPECT_EQ(ScriptDataPointer(GameAddress(GameWord() + 3), 4), nullptr);
}

TEST_F(ScriptVmTest, EntriesOutsideTheCodeEndTheScript) {
  A a;
  a.Op(52, {A::Abs(0)});
  Start(a, 0, 8);  // the main entry cuts the only instruction
  // A bad main entry does not show during RunInit. It is found when the first Advance tries to
  // read an instruction there.
  EXPECT_EQ(vm.state(), kScriptRunning);
  vm.Advance(0.0f);
  EXPECT_EQ(vm.state(), kScriptFinished);
  EXPECT_EQ(vm.fault(), ScriptFault::kCode);
  // Adding the 8 bytes of an instruction to this offset in 32 bits would wrap to 4 and seem to lie
  // inside the code.
  Start(a, 0xFFFFFFFCu, 0);
  EXPECT_EQ(vm.fault(), ScriptFault::kCode);
  A cut;
  cut.Word(52);  // an end without its operand
  Start(cut);
  EXPECT_EQ(vm.fault(), ScriptFault::kCode);
}

// The main loop is two instructions long, so the budget of 16777216 allows 8388608 additions,
// which slot 100 counts. The second script loops in its init part, showing that the limit holds
// there too.
TEST_F(ScriptVmTest, AScriptThatNeverWaitsStopsAtTheBudget) {
  A a;
  std::uint32_t main = 0;
  {
    a.Op(52, {A::Abs(0)});
    main = a.Here();
    a.Op(3, {A::Abs(100), A::Abs(100), 1});
    a.Op(27, {main});
  }
  Start(a, 0, main);
  vm.Advance(0.0f);
  EXPECT_EQ(vm.state(), kScriptFinished);
  EXPECT_EQ(vm.fault(), ScriptFault::kBudget);
  EXPECT_EQ(static_cast<std::uint64_t>(stack[100]), kScriptInstructionBudget / 2);

  A loop;
  loop.Op(27, {0});
  Start(loop);
  EXPECT_EQ(vm.state(), kScriptFinished);
  EXPECT_EQ(vm.fault(), ScriptFault::kBudget);
}

TEST_F(ScriptVmTest, SlotsAndUserPointersStayInsideTheStack) {
  EXPECT_EQ(vm.GetSlot(A::Abs(5)), stack.data() + 5);
  EXPECT_EQ(vm.GetSlot(A::Abs(8191)), stack.data() + 8191);
  EXPECT_EQ(vm.GetSlot(A::Abs(8192)), nullptr);
  // fp is 0 here, so a relative index of -1 falls below the stack.
  EXPECT_EQ(vm.GetSlot(A::Rel(-1)), nullptr);
  vm.SetUserPointer(0, 1234);
  vm.SetUserPointer(8192, 1);
  EXPECT_EQ(stack[0], 1234);
  // A machine without a stack has 0 slots, so even slot 0 is refused and a native call fails on
  // pushing its frame, which ends the script.
  EventScriptVm empty;
  EXPECT_EQ(empty.GetSlot(A::Abs(0)), nullptr);
  EXPECT_EQ(empty.CallNative(0, 0), 1);  // no stack: no frame
  EXPECT_EQ(empty.state(), kScriptFinished);
}

}  // namespace
