// Multi-word numbers for the key agreement; the modular power runs on OpenSSL's
// constant-time Montgomery routine.
#include <openssl/bn.h>

#include <memory>
#include <vector>

#include "libs/callwire/crypto_api.h"
#include "libs/callwire/session_crypto.h"

namespace callwire {

// Generated once for this project; the service's key exchange must use the same prime.
const std::uint32_t DhModulus[kDhWords] = {
    0x8CBD35D7, 0xF63EDB82, 0xC3A42437, 0xD68A6D1E, 0xF3B2DC12, 0xC7D96691, 0xEEA6A605, 0x3EA8D209,
    0x3869EFC7, 0x54FEE389, 0x7A973577, 0x935B4699, 0x6231C479, 0x78739E2F, 0x43422DC6, 0x96CE619E,
};

namespace {

// BN_clear_free wipes the number before freeing it, which matters for the exponent and the result.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Writes the lowest word first and each word's lowest byte first, whatever the host's byte order:
// 0x11223344 becomes 44 33 22 11.
std::vector<unsigned char> ToLittleEndianBytes(const std::uint32_t* words, std::size_t n) {
  std::vector<unsigned char> bytes(n * 4);
  for (std::size_t i = 0; i < n; ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<unsigned char>(words[i] >> (8 * b));
  return bytes;
}

// Gives an empty pointer when OpenSSL cannot make the number. The byte copy is wiped because it
// may hold a secret exponent.
Bn FromWords(const std::uint32_t* words, std::size_t n) {
  auto bytes = ToLittleEndianBytes(words, n);
  Bn b(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return b;
}

}  // namespace

// Word 0 is the least significant, so the comparison starts at the top and the first difference
// decides. Two numbers of zero words are equal.
int bn_compare(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
  for (std::size_t i = n; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Computes a - b over n words and returns 1 if a was smaller; r then holds the difference plus
// 2^(32n). r may be the same array as a or b, because each word is read before it is written.
std::uint32_t bn_sub(std::uint32_t* r, const std::uint32_t* a, const std::uint32_t* b,
                     std::size_t n) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t d = std::uint64_t{a[i]} - b[i] - borrow;
    r[i] = static_cast<std::uint32_t>(d);
    // A negative difference wraps in 64 bits and sets the top bit. For 0 - 1, d is all ones, the
    // word becomes 0xFFFFFFFF and 1 is borrowed from the next.
    borrow = (d >> 63) & 1;
  }
  return static_cast<std::uint32_t>(borrow);
}

bool bn_mod_exp(std::uint32_t* result, const std::uint32_t* base, const std::uint32_t* exponent,
                const std::uint32_t* modulus, std::size_t n) {
  // Montgomery multiplication works only with an odd modulus, so an even one is refused.
  if (n == 0 || (modulus[0] & 1) == 0) return false;
  Bn b = FromWords(base, n), e = FromWords(exponent, n), m = FromWords(modulus, n), r(BN_new());
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  if (!b || !e || !m || !r || !ctx || BN_is_zero(m.get())) return false;
  BN_set_flags(e.get(), BN_FLG_CONSTTIME);
  if (BN_mod_exp_mont_consttime(r.get(), b.get(), e.get(), m.get(), ctx.get(), nullptr) != 1)
    return false;
  std::vector<unsigned char> bytes(n * 4);
  // Pads with zero bytes up to n words, so a small result still fills the whole array. result is
  // written only after this succeeds and stays untouched on failure.
  if (BN_bn2lebinpad(r.get(), bytes.data(), static_cast<int>(bytes.size())) < 0) return false;
  for (std::size_t i = 0; i < n; ++i)
    result[i] = std::uint32_t{bytes[i * 4]} | (std::uint32_t{bytes[i * 4 + 1]} << 8) |
                (std::uint32_t{bytes[i * 4 + 2]} << 16) | (std::uint32_t{bytes[i * 4 + 3]} << 24);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return true;
}

bool bn_mod_exp_small_base(std::uint32_t* result, std::uint32_t base, const std::uint32_t* exponent,
                           const std::uint32_t* modulus, std::size_t n) {
  // Must come before wide[0] is set, since an empty vector has no first word.
  if (n == 0) return false;
  std::vector<std::uint32_t> wide(n, 0);
  wide[0] = base;
  return bn_mod_exp(result, wide.data(), exponent, modulus, n);
}

// Each word goes out high byte first, but the words keep their order, lowest first. The pair
// 0x11223344, 0x55667788 becomes 11 22 33 44 55 66 77 88. wire needs 4n bytes.
void bn_to_wire(const std::uint32_t* words, std::uint8_t* wire, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    wire[i * 4] = static_cast<std::uint8_t>(words[i] >> 24);
    wire[i * 4 + 1] = static_cast<std::uint8_t>(words[i] >> 16);
    wire[i * 4 + 2] = static_cast<std::uint8_t>(words[i] >> 8);
    wire[i * 4 + 3] = static_cast<std::uint8_t>(words[i]);
  }
}

void bn_from_wire(const std::uint8_t* wire, std::uint32_t* words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    words[i] = (std::uint32_t{wire[i * 4]} << 24) | (std::uint32_t{wire[i * 4 + 1]} << 16) |
               (std::uint32_t{wire[i * 4 + 2]} << 8) | wire[i * 4 + 3];
}

}  // namespace callwire
