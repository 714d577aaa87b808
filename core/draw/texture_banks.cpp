/*
 * Holds four arrays of textures and four selector numbers per bank in one global table, used
 * without a lock. Drawing takes two steps: the word's low half picks a selector, and the number
 * stored there picks the texture in the bank named by the high half. An array must be allocated
 * before textures are put in it, because a length of 0 turns every index away.
 */
#include "core/draw/texture_banks.h"

#include "core/draw/texture_files.h"
#include "core/draw/texture_registry.h"

namespace {
TextureBanks g_textureBanks{};
}

TextureBanks* GetTextureBanks() { return &g_textureBanks; }

void AllocTextureBank(std::uint32_t bank, std::uint32_t n) {
  if (bank >= kTextureBankCount) return;
  // An array still there would be lost: its textures are released first.
  ReleaseTextureArray(g_textureBanks.textures[bank], g_textureBanks.length[bank]);
  g_textureBanks.textures[bank] = NewTextureArray(n);
  // A failed allocation leaves length 0, so the index checks refuse the null array.
  g_textureBanks.length[bank] = g_textureBanks.textures[bank] ? n : 0;
}

void CreateBankTexture(std::uint32_t bank, std::uint32_t index, std::uint32_t size16,
                       const void* data) {
  if (bank >= kTextureBankCount || index >= g_textureBanks.length[bank]) return;
  IDirect3DTexture9*& slot = g_textureBanks.textures[bank][index];
  if (slot) slot->Release();
  // size16 counts units of 16 bytes: 5 means 80 bytes. The call nulls the slot first, so a failed
  // load leaves no released pointer behind.
  CreateTextureFromFileData(data, std::size_t{size16} * 16, &slot, nullptr);
}

void ReleaseTextureBanks() {
  for (std::uint32_t b = 0; b < kTextureBankCount; ++b) {
    ReleaseTextureArray(g_textureBanks.textures[b], g_textureBanks.length[b]);
    g_textureBanks.textures[b] = nullptr;
    g_textureBanks.length[b] = 0;
    for (std::int32_t& s : g_textureBanks.selector[b]) s = 0;
  }
}

void SetTextureBankSelector(std::uint32_t bank, std::uint32_t slot, std::int32_t number) {
  if (bank < kTextureBankCount && slot >= 1 && slot <= kBankSelectorSlots)
    g_textureBanks.selector[bank][slot - 1] = number;
}

std::int32_t GetTextureBankSelector(std::uint32_t bank, std::uint32_t slot) {
  if (bank < kTextureBankCount && slot >= 1 && slot <= kBankSelectorSlots)
    return g_textureBanks.selector[bank][slot - 1];
  return 0;
}

IDirect3DTexture9* GetBankTexture(std::uint32_t bank, std::uint32_t index) {
  if (bank >= kTextureBankCount || index >= g_textureBanks.length[bank]) return nullptr;
  return g_textureBanks.textures[bank][index];
}

IDirect3DTexture9* GetBankTextureOfWord(std::uint32_t low, std::uint32_t high) {
  const std::int32_t selector = GetTextureBankSelector(high, low);
  return selector < 0 ? nullptr : GetBankTexture(high, static_cast<std::uint32_t>(selector));
}

std::uint64_t MakeBankTextureRef(std::uint32_t bank, std::uint32_t slot) {
  // Widened before the shift: bank 1, slot 2 gives 0x100000002.
  return std::uint64_t{bank} << 32 | slot;
}
