// Blowfish on OpenSSL's cipher core; the byte order and the CBC tail rules are ours.
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level cipher is the only one without a provider
#include <openssl/blowfish.h>

#include <cstring>
#include <type_traits>

#include "libs/callwire/crypto_api.h"
#include "libs/callwire/session_crypto.h"

namespace callwire {
namespace {

// The casts between BlowfishSchedule and BF_KEY depend on these checks: 32-bit words, equal size,
// and 18 subkeys for 16 rounds.
static_assert(std::is_same_v<BF_LONG, std::uint32_t>);
static_assert(sizeof(BF_KEY) == sizeof(BlowfishSchedule));
static_assert(BF_ROUNDS + 2 == 18);

const BF_KEY* AsKey(const BlowfishSchedule* s) { return reinterpret_cast<const BF_KEY*>(s); }

std::uint32_t LoadBe(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
void StoreBe(std::uint32_t v, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

// Only the first 72 bytes of a longer key count, the size of the 18 subkeys of 4 bytes. An empty
// key is refused and leaves the schedule as it was.
bool blowfish_set_key(BlowfishSchedule* schedule, const std::uint8_t* key, std::size_t length) {
  if (!schedule || !key || length == 0) return false;
  if (length > 72) length = 72;
  BF_set_key(reinterpret_cast<BF_KEY*>(schedule), static_cast<int>(length), key);
  return true;
}

void blowfish_ecb_block(const BlowfishSchedule* schedule, const std::uint8_t in[8],
                        std::uint8_t out[8], bool encrypt) {
  // Both halves are loaded before anything is stored, so in and out may be the same block.
  BF_LONG data[2] = {LoadBe(in), LoadBe(in + 4)};
  if (encrypt)
    BF_encrypt(data, AsKey(schedule));
  else
    BF_decrypt(data, AsKey(schedule));
  StoreBe(data[0], out);
  StoreBe(data[1], out + 4);
}

// chain holds the previous cipher block and is updated, so a following call continues the stream.
// When encrypting, a short tail is filled with zeros and written as a whole block: n = 13 writes
// 16 bytes, and out needs that room. When decrypting, n = 13 reads 16 bytes and writes 13.
void blowfish_cbc(const BlowfishSchedule* schedule, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t n, std::uint8_t chain[8], bool encrypt) {
  std::uint8_t block[8];
  for (std::size_t pos = 0; pos < n; pos += 8) {
    const std::size_t take = n - pos < 8 ? n - pos : 8;
    if (encrypt) {
      std::memset(block, 0, sizeof block);
      std::memcpy(block, in + pos, take);
      for (int i = 0; i < 8; ++i) block[i] ^= chain[i];
      blowfish_ecb_block(schedule, block, chain, true);
      std::memcpy(out + pos, chain, 8);
    } else {
      // The cipher block is saved first, because writing out may overwrite it when decrypting in
      // place, and it is needed as the next chain value.
      std::uint8_t cipher[8];
      std::memcpy(cipher, in + pos, 8);
      blowfish_ecb_block(schedule, cipher, block, false);
      for (int i = 0; i < 8; ++i) block[i] ^= chain[i];
      std::memcpy(chain, cipher, 8);
      std::memcpy(out + pos, block, take);
    }
  }
}

}  // namespace callwire
