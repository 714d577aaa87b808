/*
 * Reads the header image of a sound bank with bounds checks against the sizes given.
 * FindSoundEntry turns a sound id into an entry offset, SoundLayersFit checks the layer records
 * behind it, ReadSoundLayer unpacks one, and SoundLayerFits holds its ranges against the body
 * image.
 */
#include "audio/sound_bank_image.h"

#include <cstring>

#include "core/byte_fields.h"

bool ReadSoundBankHeader(const std::uint8_t* image, std::uint32_t size, SoundBankHeader* out) {
  if (!image || size < sizeof(SoundBankHeader)) return false;
  out->flags = image[0];
  out->priority = image[1];
  out->soundCount = ReadLe16(image + 2);
  out->notRead = ReadLe32(image + 4);
  return true;
}

// 0 means no such sound; it cannot be a real entry, as the bank header sits at that offset.
std::uint32_t FindSoundEntry(const std::uint8_t* image, std::uint32_t size, std::uint32_t id) {
  SoundBankHeader h;
  if (!ReadSoundBankHeader(image, size, &h) || id >= h.soundCount) return 0;
  // 64-bit, so a large id cannot wrap the table offset past the check.
  const std::uint64_t slot = sizeof(SoundBankHeader) + std::uint64_t{id} * 4;
  if (!FieldFits(slot, 4, size)) return 0;
  const std::uint32_t entry = ReadLe32(image + slot);
  if (entry == 0 || !FieldFits(entry, kSoundEntryHeaderBytes, size)) return 0;
  return entry;
}

bool SoundLayersFit(std::uint32_t size, std::uint32_t entry, std::uint32_t layers) {
  return FieldFits(std::uint64_t{entry} + kSoundEntryHeaderBytes,
                   std::uint64_t{layers} * kSoundLayerBytes, size);
}

// Checks no bounds itself, so SoundLayersFit must have passed for the record first.
SoundLayerRecord ReadSoundLayer(const std::uint8_t* record) {
  SoundLayerRecord r;
  r.formatWord = ReadLe32(record);
  r.notRead4 = ReadLe32(record + 4);
  r.volume = static_cast<std::int16_t>(ReadLe16(record + 8));
  r.notRead10 = static_cast<std::int16_t>(ReadLe16(record + 10));
  r.dataOffset = ReadLe32(record + 12);
  r.dataLength = ReadLe32(record + 16);
  r.loopStart = ReadLe32(record + 20);
  r.loopLength = ReadLe32(record + 24);
  std::memcpy(r.notRead28, record + 28, sizeof r.notRead28);
  return r;
}

// The loop is checked apart from the data: in a body of 200, offset 100 with length 80 fits, but
// loop start 50 with loop length 60 ends at 210 and fails.
bool SoundLayerFits(const SoundLayerRecord& layer, std::uint32_t bodySize) {
  const std::uint64_t start = layer.dataOffset;
  if (!FieldFits(start, layer.dataLength, bodySize)) return false;
  // The loop-point refill reads the loop region cyclically.
  return layer.loopStart == 0 || layer.loopLength == 0 ||
         FieldFits(start + layer.loopStart, layer.loopLength, bodySize);
}
