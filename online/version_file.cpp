/*
 * Reads product versions as integers from section "PL", either key "0" of a local file or the
 * values of a given store, which it lists as ProductEntry records.
 */
#include "online/version_file.h"

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kVersionSection = "PL";
constexpr const char* kVersionKey = "0";

}  // namespace

int ReadClientVersion() {
  return ProfileStore(".\\PL.dat", nullptr).ReadInt(kVersionSection, kVersionKey, 0);
}

void ListRegistryProductEntries(const ProfileStore& store, std::int32_t titleCode, bool all,
                                std::vector<ProductEntry>& out) {
  if (!all) {
    out.push_back({titleCode, 0, store.ReadInt(kVersionSection, kVersionKey, 0)});
    return;
  }
  std::string name;
  // The loop has no step of its own: EnumIntValues has to move index on and return false at the
  // end.
  for (DWORD index = 0; store.EnumIntValues(kVersionSection, name, index);) {
    out.push_back({titleCode, static_cast<std::int32_t>(std::strtol(name.c_str(), nullptr, 10)),
                   store.ReadInt(kVersionSection, name.c_str(), 0)});
  }
}
