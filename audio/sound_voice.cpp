// One sound's voices: wave formats of the layers, their buffers, playing and the loop-point
// refill.
#include <algorithm>
#include <cstring>

#include "audio/sound_bank_image.h"
#include "audio/sound_driver.h"

// Bit 0 of the word selects block coding, bits 1-3 hold the channel count, bits 4-30 the rate and
// bit 31 the 16-bit flag. With (48000 << 4) | 2 | 0x80000000 the result is one channel of 16-bit
// PCM at 48000 Hz, 2 bytes a block and 96000 bytes a second.
void MakeLayerWaveFormat(std::uint32_t formatWord, WAVEFORMATEXTENSIBLE* format) {
  *format = WAVEFORMATEXTENSIBLE{};
  WAVEFORMATEX& f = format->Format;
  const WORD channels = static_cast<WORD>((formatWord >> 1) & 7);
  const DWORD rate = (formatWord >> 4) & 0x7FFFFFF;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  // Bit 0 counts only for up to two channels; above that it is ignored and the layer is described
  // as plain samples.
  if (channels <= 2 && (formatWord & 1)) {
    // 36-byte blocks of 64 four-bit samples per channel.
    f.wFormatTag = WAVE_FORMAT_BLOCK_ADPCM;
    f.nBlockAlign = static_cast<WORD>(36 * channels);
    // The product is formed in 64 bits because a 27-bit rate times 72 overflows 32. One channel at
    // 22050 Hz gives 793800 / 64, stored as 12403.
    f.nAvgBytesPerSec = static_cast<DWORD>(std::uint64_t{36} * channels * rate / 64);
    f.wBitsPerSample = 4;
    f.cbSize = 2;
    format->Samples.wSamplesPerBlock = 64;
    return;
  }
  f.wFormatTag = channels > 2 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
  // For more than two channels this 2 is provisional: CreateBuffer replaces it with the full size
  // of the extension.
  f.cbSize = channels > 2 ? 2 : 0;
  f.wBitsPerSample = (formatWord & 0x80000000u) ? 16 : 8;
  f.nBlockAlign = static_cast<WORD>(f.wBitsPerSample * channels / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
}

// Copies the wanted format into the voice and creates a buffer from that copy. On failure `buffer`
// is null and the error is returned, which Setup uses to decide on a second try.
HRESULT SoundVoice::CreateBuffer(IDirectSound8* directSound, const WAVEFORMATEXTENSIBLE& wanted,
                                 std::uint32_t length, bool want3d) {
  switch (wanted.Format.wFormatTag) {
    case WAVE_FORMAT_PCM:
      std::memcpy(&format, &wanted, sizeof(WAVEFORMATEX));
      break;
    case WAVE_FORMAT_EXTENSIBLE:
      format = wanted;
      format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
      format.Samples.wValidBitsPerSample = format.Format.wBitsPerSample;
      format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
      // Only four and six channels get a speaker mask here; other counts keep the zero from
      // MakeLayerWaveFormat.
      if (format.Format.nChannels == 4) format.dwChannelMask = KSAUDIO_SPEAKER_QUAD;
      if (format.Format.nChannels == 6) format.dwChannelMask = KSAUDIO_SPEAKER_5POINT1;
      break;
    case WAVE_FORMAT_BLOCK_ADPCM:
      // The mixer decodes block-coded data itself.
      std::memcpy(&format, &wanted, sizeof(WAVEFORMATEX) + 2);
      break;
  }
  // DirectSound accepts 3D control only on mono buffers, so a 3D request for more channels quietly
  // yields an ordinary buffer.
  const bool use3d = want3d && format.Format.nChannels == 1;
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                    use3d ? DSBCAPS_LOCDEFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D
                          : DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE,
                    length,
                    0,
                    &format.Format,
                    GUID_NULL};
  HRESULT hr = directSound->CreateSoundBuffer(&desc, &buffer, nullptr);
  if (FAILED(hr)) {
    buffer = nullptr;
    return hr;
  }
  bufferSize = length;
  // A failed query here does not fail the call. Setup clears `buffer3d` beforehand, so it then
  // stays null and the layer plays without 3D parameters.
  if (use3d) {
    IDirectSoundBuffer8* b8 = nullptr;
    if (SUCCEEDED(buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)))) {
      b8->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3d));
      b8->Release();
    }
  }
  return DS_OK;
}

// Stores the shared settings in the head voice, then walks the nextLayer chain, pairing layer i
// with record i of the entry. The chain's length decides how many records are read, so the entry
// must hold at least that many.
HRESULT SoundVoice::Setup(IDirectSound8* directSound, const SoundBankSlot& bank,
                          std::uint8_t bankSlot, std::uint8_t subBankIndex, std::uint8_t id,
                          std::uint16_t voiceTag, std::int32_t volume, std::int32_t pitchValue,
                          std::uint16_t voicePriority, SoundEmitter* voiceEmitter, bool want3d,
                          const std::uint8_t* entry) {
  tag = voiceTag;
  flags = 0;
  keyOnVolume = volume;
  pitch = pitchValue;
  slot = bankSlot;
  subBank = subBankIndex;
  soundId = id;
  emitter = voiceEmitter;
  if (emitter) ++emitter->useCount;
  priority = voicePriority;

  SoundVoice* layer = this;
  for (std::uint32_t i = 0; layer; ++i, layer = layer->nextLayer) {
    const SoundLayerRecord record =
        ReadSoundLayer(entry + kSoundEntryHeaderBytes + i * kSoundLayerBytes);
    WAVEFORMATEXTENSIBLE wanted;
    MakeLayerWaveFormat(record.formatWord, &wanted);
    layer->dataOffset = record.dataOffset;
    layer->dataLength = record.dataLength;
    layer->loopStart = record.loopStart;
    layer->loopLength = record.loopLength;
    // A reused voice still owns the buffers of its previous sound. Both pointers are cleared so
    // that the tests below see only what this call created.
    if (layer->buffer3d) layer->buffer3d->Release();
    if (layer->buffer) layer->buffer->Release();
    layer->buffer3d = nullptr;
    layer->buffer = nullptr;
    // A refused 3D buffer is tried again as an ordinary one. The second result is dropped, so the
    // check after it goes by the pointer.
    if (FAILED(layer->CreateBuffer(directSound, wanted, record.dataLength, want3d)) && want3d)
      layer->CreateBuffer(directSound, wanted, record.dataLength, false);
    if (!layer->buffer) return E_FAIL;

    if (layer->buffer3d) {
      // Only the head carries the emitter: further layers play with 3D processing off.
      if (layer->emitter)
        layer->buffer3d->SetAllParameters(&layer->emitter->params, DS3D_IMMEDIATE);
      else
        layer->buffer3d->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE);
    }
    if (!bank.body) return E_FAIL;
    layer->FillFromBank(bank.body);
    // This points into the bank's body, not into a copy, so the body must stay loaded while Refill
    // can run. With dataOffset 4096 and loopStart 1000 it is body + 5096.
    layer->loopRegion = record.loopStart != 0 && record.loopLength != 0
                            ? bank.body + record.dataOffset + record.loopStart
                            : nullptr;
    layer->layerVolume = record.volume;
  }
  return DS_OK;
}

// Locks the whole buffer from offset 0, which gives a single span and leaves p2 unused. A failed
// lock is not reported to Setup.
void SoundVoice::FillFromBank(const std::uint8_t* body) {
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) return;
  // Clearing first leaves zeros, not stale memory, in whatever part of the buffer lies beyond the
  // layer's data.
  std::memset(p1, 0, n1);
  std::memcpy(p1, body + dataOffset, std::min<std::uint32_t>(dataLength, n1));
  buffer->Unlock(p1, n1, p2, n2);
}

HRESULT SoundVoice::Play() {
  for (SoundVoice* layer = this; layer; layer = layer->nextLayer) {
    // Looping depends on the length alone. A loop that starts at 0 repeats the whole buffer
    // through DirectSound and needs no refill.
    DWORD playFlags = layer->loopLength != 0 ? DSBPLAY_LOOPING : 0;
    // The last layer decides. Without a loop region there is nothing to refill from.
    refill = layer->loopStart != 0 && layer->loopLength != 0;
    if (refill) lastRefillPosition = loopPosition = 0;
    DWORD playPriority = 0;
    DSBCAPS caps{sizeof(DSBCAPS), 0, 0, 0, 0};
    // DirectSound takes a priority and the terminate flag only for buffers created with deferred
    // location, which CreateBuffer requests just for 3D ones.
    if (SUCCEEDED(layer->buffer->GetCaps(&caps)) && (caps.dwFlags & DSBCAPS_LOCDEFER)) {
      playPriority = priority;
      playFlags |= DSBPLAY_TERMINATEBY_PRIORITY;
    }
    const HRESULT hr = layer->buffer->Play(0, playPriority, playFlags);
    if (FAILED(hr)) return hr;
  }
  return DS_OK;
}

// Replaces the bytes played since the last call with loop data, so it has to run repeatedly while
// the sound plays, at least once per pass of the buffer.
void SoundVoice::Refill() {
  // A zero loopLength must not get past this point: the copy loop below would never advance.
  if (!refill || loopStart == 0 || loopLength == 0 || !loopRegion || !buffer) return;
  DWORD play = 0, write = 0;
  if (FAILED(buffer->GetCurrentPosition(&play, &write))) return;
  const std::uint32_t last = lastRefillPosition;
  std::uint32_t n;
  // Last 1000 and play 5000 give 4000 bytes. In a 10000-byte buffer, last 9000, play 1000 and
  // write 2000 mean play has wrapped, giving 2000. If last and play are both 9500 and write has
  // wrapped to 200, nothing new was played and the call returns.
  if (last < play)
    n = play - last;
  else if (last < write || play > write)
    return;
  else
    n = bufferSize - last + play;
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // Returning here leaves lastRefillPosition alone, so the next call covers this span too.
  if (FAILED(buffer->Lock(last, n, &p1, &n1, &p2, &n2, 0))) return;
  // The played part takes the loop region's bytes in turn, so the next pass plays the loop.
  auto fill = [&](void* at, DWORD bytes) {
    auto* out = static_cast<std::uint8_t*>(at);
    // With loopLength 1000, loopPosition 900 and 300 bytes to fill, the first turn copies 100 and
    // wraps, the second copies 200 from the start, and loopPosition ends at 200.
    while (bytes > 0) {
      const std::uint32_t k = std::min<std::uint32_t>(bytes, loopLength - loopPosition);
      std::memcpy(out, loopRegion + loopPosition, k);
      out += k;
      bytes -= k;
      loopPosition += k;
      if (loopPosition >= loopLength) loopPosition = 0;
    }
  };
  fill(p1, n1);
  if (p2) fill(p2, n2);
  lastRefillPosition = play;
  buffer->Unlock(p1, n1, p2, n2);
}
