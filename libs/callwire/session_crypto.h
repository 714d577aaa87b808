// The RPC library's own cryptography: the process-wide generator, the 512-bit key
// agreement with the service, and the sealed form of call and reply bodies.
#pragma once
#include <cstddef>
#include <cstdint>

namespace callwire {

// ---- Blowfish -------------------------------------------------------------------------

// 18 subkeys then four S-boxes. The call object keeps a session key as an opaque copy of
// these 4168 bytes.
struct BlowfishSchedule {
  std::uint32_t p[18];
  std::uint32_t s[4][256];
};
static_assert(sizeof(BlowfishSchedule) == 4168);

// Standard key schedule; key bytes are used cyclically. False for a null or empty key
// (lengths above 72 bytes use the first 72).
bool blowfish_set_key(BlowfishSchedule* schedule, const std::uint8_t* key, std::size_t length);
// One block; halves are read and written most significant byte first.
void blowfish_ecb_block(const BlowfishSchedule* schedule, const std::uint8_t in[8],
                        std::uint8_t out[8], bool encrypt);
// CBC over n bytes; `chain` ends as the last ciphertext block. Encrypting a 1-7 byte tail
// zero-pads it and writes a whole block; decrypting one reads a whole ciphertext block and
// writes only the tail. Either way `in` and `out` span n rounded up to 8 on the ciphertext
// side. In-place use is allowed.
void blowfish_cbc(const BlowfishSchedule* schedule, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t n, std::uint8_t chain[8], bool encrypt);

// ---- SHA-1 --------------------------------------------------------------------------

class Sha1Context {
 public:
  Sha1Context();
  ~Sha1Context();
  Sha1Context(const Sha1Context&) = delete;
  Sha1Context& operator=(const Sha1Context&) = delete;
  void* impl() const { return impl_; }

 private:
  void* impl_;
};
void sha1_init(Sha1Context& context);
void sha1_update(Sha1Context& context, const void* bytes, std::size_t n);
void sha1_final(Sha1Context& context, std::uint8_t digest[20]);

// ---- Multi-word numbers (word 0 least significant) ------------------------------------

inline constexpr std::size_t kDhWords = 16;
inline constexpr std::size_t kDhWireBytes = 64;

// The key agreement's prime P (a 512-bit safe prime; generator 2). The service uses the
// same value: changing it breaks every key exchange.
extern const std::uint32_t DhModulus[kDhWords];

int bn_compare(const std::uint32_t* a, const std::uint32_t* b, std::size_t n);
// r = a - b; returns the borrow out of the top word. r may alias a or b.
std::uint32_t bn_sub(std::uint32_t* r, const std::uint32_t* a, const std::uint32_t* b,
                     std::size_t n);
// result = base^exponent mod modulus (constant time in the exponent). False for an even or
// zero modulus.
bool bn_mod_exp(std::uint32_t* result, const std::uint32_t* base, const std::uint32_t* exponent,
                const std::uint32_t* modulus, std::size_t n);
bool bn_mod_exp_small_base(std::uint32_t* result, std::uint32_t base, const std::uint32_t* exponent,
                           const std::uint32_t* modulus, std::size_t n);

// Wire form: word 0 first, each word most significant byte first.
void bn_to_wire(const std::uint32_t* words, std::uint8_t* wire, std::size_t n);
void bn_from_wire(const std::uint8_t* wire, std::uint32_t* words, std::size_t n);

// ---- Generator ----------------------------------------------------------------------

// Seeds once per process and draws the first IV; false when already done or when the
// system's random source cannot be read.
bool prng_initialize(const std::uint8_t* seed, std::size_t length);
// False (and the generator refuses to draw until a seeding succeeds) when the system's
// random source cannot be read: a key agreement must never rest on time alone.
bool prng_seed(const std::uint8_t* seed, std::size_t length);
// False, with dest zeroed, while the generator is not seeded.
bool prng_get_bytes(void* dest, std::size_t n);
void prng_refill();

// Stand-ins for tests; null restores the system's own.
using RandomSource = bool (*)(std::uint8_t* buffer, std::size_t n);
void set_random_source(RandomSource source);
using CalendarSource = std::int64_t (*)();               // seconds
using CounterSource = bool (*)(std::uint64_t* counter);  // false: no counter
void set_generator_clocks(CalendarSource calendar, CounterSource counter);

// ---- Key agreement ------------------------------------------------------------------

// Draws a private value x in [2^510, 2^511) and y = 2^x mod P until 1 < y < P - 1.
// False when the generator cannot draw.
bool make_dh_key_pair(std::uint8_t private_wire[kDhWireBytes],
                      std::uint8_t public_wire[kDhWireBytes]);
bool is_valid_dh_public(const std::uint32_t value[kDhWords]);
// 1 with the session key made from the first 56 bytes of the shared value's wire form;
// 0 when the peer's value is not valid.
int derive_session_key(BlowfishSchedule* schedule, const std::uint8_t own_private[kDhWireBytes],
                       const std::uint8_t peer_public[kDhWireBytes]);

// ---- Sealed form --------------------------------------------------------------------

inline constexpr std::size_t sealed_size(std::size_t n) { return 16 + ((n + 7) & ~std::size_t{7}); }

std::uint32_t xor_checksum(const std::uint8_t* data, std::size_t n);
// Writes sealed_size(n) bytes. False only when the generator cannot supply an IV.
bool seal_payload(std::uint8_t* out, const std::uint8_t* payload, std::uint32_t n,
                  const BlowfishSchedule* schedule);
// *length: in, the capacity of out; out, the announced payload length (also when it
// exceeds the capacity). Never reads beyond body_length.
bool open_payload(const std::uint8_t* body, std::size_t body_length, std::uint8_t* out,
                  std::uint32_t* length, const BlowfishSchedule* schedule);

}  // namespace callwire
