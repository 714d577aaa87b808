// The 58 actions of the scenario program. Each takes the seven operands of an action record of
// the scenario file (outside input): sides, units, groups, timers, variables, bits, entries,
// rows and shots are checked where they are used, and an action with one out of range does
// nothing but print a line naming its opcode.
#pragma once
#include <cstdint>

// Runs action opcode (0..57; others do nothing) with operands[0..6].
void RunScenarioActionHandler(int opcode, const std::uint16_t* operands);

// Tests: sees every action the program runs, before it runs (null: none).
using ScenarioActionTap = void (*)(int opcode, const std::uint16_t* operands);
void SetScenarioActionTap(ScenarioActionTap tap);
