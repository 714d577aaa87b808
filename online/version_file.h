// The client's version: the version file PL.dat in the installation folder, or, in the registry
// form, the DWORD values of the product key's subkey "PL".
#pragma once
#include <cstdint>
#include <vector>

#include "online/profile_store.h"
#include "online/service_methods.h"

// The minor version from ".\PL.dat" (section "PL", key "0"); 0 when the file or key is missing.
int ReadClientVersion();

// Registry form: with all, one entry (title code, the value's name as a number, the value) for
// each DWORD value of "PL"; without, one entry (title code, 0, the value named "0").
void ListRegistryProductEntries(const ProfileStore& store, std::int32_t titleCode, bool all,
                                std::vector<ProductEntry>& out);
