// The 38 conditions a scenario condition tree's leaves name. Each answers a 2-bit player mask:
// 3 true, 0 false, or for conditions about players the players for which it holds.
#pragma once
#include <cstdint>

// Condition id with its nine operands; ids from 38 on are false.
int EvaluateScenarioCondition(int id, const std::uint16_t* operands);
bool HasRecheckHandler(int id);  // ids 33..37
bool HasStartHandler(int id);    // 2, 3, 4, 6, 8, 22, 26, 27, 28, 31, 32
// 0 <, 1 <=, 2 ==, 3 >=, 4 >; others false.
bool CompareScenarioValue(int value, int operand, int op);
