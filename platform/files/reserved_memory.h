// Address space reserved up front and backed with memory piece by piece: the game keeps all
// memory that its 32-bit address fields can name in one such range.
#pragma once
#include <cstddef>

namespace platform {

// Reserves `bytes` of address space with no memory behind it (no access); null on failure.
void* ReserveAddressRange(std::size_t bytes);
// Makes [start, start + bytes) of a reserved range readable and writable, zero-filled where
// it was never used; false on failure.
bool CommitAddressRange(void* start, std::size_t bytes);
// Gives the memory of the whole pages inside [start, start + bytes) back to the system; they
// stay usable and read as zero afterwards.
void DiscardAddressRange(void* start, std::size_t bytes);

}  // namespace platform
