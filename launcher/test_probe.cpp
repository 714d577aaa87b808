// Answers GetSystemData from VL3_TEST_PROBE="ok mem tex vsMajor vsMinor psMajor psMinor".
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" bool GetSystemData(std::uint32_t* values) {
  const char* spec = std::getenv("VL3_TEST_PROBE");
  int ok = 0;
  unsigned v[6] = {};
  if (!spec ||
      std::sscanf(spec, "%d %u %u %u %u %u %u", &ok, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 7)
    return false;
  for (int i = 0; i < 6; ++i) values[i] = v[i];
  return ok != 0;
}
