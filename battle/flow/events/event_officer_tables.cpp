/*
 * Turns a script selector and an officer number into a track or motion index through four fixed
 * rows of 48 entries. The motion lookup is the track lookup with its flag narrowed to a mount
 * class of 0 or 1.
 */
#include "battle/flow/events/event_officer_tables.h"

#include <cstdint>

namespace {

constexpr int kOfficers = 48;
constexpr std::uint8_t kEventOfficerTables[4][kOfficers] = {
    {0,  2,  2,  4,  6,  8,  10, 12, 6,  14, 16, 18, 2,  20, 18, 18, 18, 18, 18, 0, 10, 10, 2, 16,
     0,  10, 0,  22, 2,  24, 26, 6,  28, 2,  30, 32, 34, 20, 20, 36, 38, 40, 4, 10, 10, 0,  2, 0},
    {42, 42, 42, 44, 44, 44, 44, 44, 44, 44, 44, 44, 42, 46, 44, 44, 44, 44, 44, 42, 44, 44, 42, 44,
     42, 44, 42, 44, 42, 48, 44, 44, 50, 42, 44, 52, 44, 46, 46, 54, 56, 42, 44, 44, 44, 42, 42, 0},
    {58, 58, 60, 58, 60, 58, 58, 58, 58, 62, 58, 58, 60, 62, 58, 58, 60, 60, 58, 58, 58, 60, 58, 58,
     58, 60, 58, 58, 58, 58, 62, 60, 60, 58, 58, 60, 60, 62, 62, 58, 58, 62, 58, 58, 58, 58, 58, 0},
    {64, 64, 64, 64, 64, 64, 64, 64, 64, 66, 64, 68, 68, 66, 68, 68, 64, 68, 68, 64, 64, 64, 64, 64,
     64, 64, 64, 68, 64, 64, 66, 64, 64, 64, 64, 68, 66, 66, 66, 64, 64, 66, 64, 66, 64, 64, 64, 0}};

int Row(int row, int officer) {
  // The range test runs before the indexing, so officer -1 or 48 gives 0. Officer 3 in row 1 gives
  // 44.
  return officer >= 0 && officer < kOfficers ? kEventOfficerTables[row][officer] : 0;
}

}  // namespace

int SelectOfficerTrack(int selector, int officer, int mountClass) {
  switch (selector) {
    case 0:
    case 3:
      if (mountClass == 2) return 70;
      return Row(mountClass == 1 ? 1 : 0, officer);
    case 1:
      return Row(2, officer);
    case 2:
      return Row(3, officer);
    default:
      return selector;
  }
}

int SelectOfficerMotion(int selector, int officer, int flag) {
  // A flag other than 1 becomes class 0, so selectors 0 and 3 cannot give 70 here.
  return SelectOfficerTrack(selector, officer, flag == 1 ? 1 : 0);
}
