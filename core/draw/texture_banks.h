// The screen texture banks: four arrays of textures that a screen fills when it opens and
// draws through bank texture words (high word the bank, low word a selector slot 1 to 4),
// changing the selector to show another texture (the current page of an album). Banks,
// slots, selectors and indices out of range give and change nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/draw/gs_textures.h"
#include "platform/d3d9/d3d9.h"

inline constexpr std::uint32_t kTextureBankCount = 4;
inline constexpr std::uint32_t kBankSelectorSlots = 4;  // numbered 1 to 4

struct TextureBanks {
  IDirect3DTexture9** textures[kTextureBankCount];  // null when the bank is empty
  std::uint32_t length[kTextureBankCount];
  std::int32_t selector[kTextureBankCount][kBankSelectorSlots];
};

TextureBanks* GetTextureBanks();
// A zero-filled array of n textures becomes the bank's (a live array is released first).
void AllocTextureBank(std::uint32_t bank, std::uint32_t n);
// The texture of an image file of size16 x 16 bytes into bank[index] (replacing one there).
void CreateBankTexture(std::uint32_t bank, std::uint32_t index, std::uint32_t size16,
                       const void* data);
// Releases every bank's textures and array; clears every selector.
void ReleaseTextureBanks();
void SetTextureBankSelector(std::uint32_t bank, std::uint32_t slot, std::int32_t number);
std::int32_t GetTextureBankSelector(std::uint32_t bank, std::uint32_t slot);
IDirect3DTexture9* GetBankTexture(std::uint32_t bank, std::uint32_t index);
// The texture a sprite with a bank texture word shows: bank[selector(high, low)].
IDirect3DTexture9* GetBankTextureOfWord(std::uint32_t low, std::uint32_t high);
// High word = bank, low word = selector slot.
std::uint64_t MakeBankTextureRef(std::uint32_t bank, std::uint32_t slot);
