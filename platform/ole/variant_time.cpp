/*
 * Converts between calendar fields and an automation date, a double that counts days from
 * 1899-12-30 with the time of day as its fraction. Both directions go through a day number
 * relative to 1970 and shift it by kOleEpoch. Dates outside the years 100 to 9999 are refused with
 * FALSE, and milliseconds are not carried.
 */
#include <cmath>

#include "platform/ole/ole.h"

namespace {

// Days between 1970-01-01 and the given proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so that the leap day falls at the end of one: January and
  // February belong to the year before.
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

const long long kOleEpoch = DaysFromCivil(1899, 12, 30);
constexpr double kMinDate = -657435.0;  // 0100-01-01 counts back from -657434
constexpr double kMaxDate = 2958466.0;  // 10000-01-01, exclusive

}  // namespace

INT SystemTimeToVariantTime(LPSYSTEMTIME st, DOUBLE* date) {
  if (!st || !date) return FALSE;
  // The month is checked ahead of the day because DaysInMonth uses it as an array index.
  if (st->wYear < 100 || st->wYear > 9999 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59)
    return FALSE;
  long long days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kOleEpoch;
  double time = (st->wHour * 3600.0 + st->wMinute * 60.0 + st->wSecond) / 86400.0;
  // Before the epoch the whole part counts back while the fraction still counts forward.
  *date = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
  return TRUE;
}

INT VariantTimeToSystemTime(DOUBLE date, LPSYSTEMTIME st) {
  if (!st || !(date > kMinDate && date < kMaxDate)) return FALSE;
  double whole = std::trunc(date);
  long long days = static_cast<long long>(whole);
  long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds, which become midnight of day 2.
  // The year is tested again below because this can pass the end of 9999.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  long long y;
  unsigned m, d;
  CivilFromDays(days + kOleEpoch, y, m, d);
  if (y < 100 || y > 9999) return FALSE;
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  long long unixDays = days + kOleEpoch;
  // The remainder can be as low as -6, so adding 11 keeps it positive: day 0 gives 4, Thursday,
  // and day -1 gives 3.
  st->wDayOfWeek = static_cast<WORD>(((unixDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st->wHour = static_cast<WORD>(seconds / 3600);
  st->wMinute = static_cast<WORD>(seconds / 60 % 60);
  st->wSecond = static_cast<WORD>(seconds % 60);
  st->wMilliseconds = 0;
  return TRUE;
}
