// The process-wide generator (X9.17 under Blowfish), the key agreement and the sealed form.
#include "libs/callwire/session_crypto.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

#include "libs/callwire/call_mt.h"
#include "platform/base/clock.h"
#include "platform/base/system.h"

namespace callwire {
namespace {

// Generator state, used under g_CryptoLock. The chaining value v carries over from block to block,
// output holds the current block, and position is the index of its next unused byte.
struct PrngState {
  BlowfishSchedule key;
  std::uint8_t v[8];
  std::uint8_t output[8];
  std::uint32_t position = 8;  // 8: used up
  bool keyed = false;          // a seeding succeeded
};

// One lock for the generator and the IV block: several call objects may run workers at once.
std::mutex g_CryptoLock;
PrngState g_Prng;
// Working IV shared by seal_payload and open_payload, which each overwrite it at the start of a
// message; nothing in it has to survive from one message to the next.
std::uint8_t g_SealIv[8];
// Set only after a successful seeding, so a failed prng_initialize can be tried again.
bool g_PrngInitialized = false;

bool SystemRandom(std::uint8_t* buffer, std::size_t n) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContext(&provider, nullptr, nullptr, PROV_RSA_FULL, 0)) return false;
  const bool ok = CryptGenRandom(provider, static_cast<DWORD>(n), buffer) != FALSE;
  CryptReleaseContext(provider, 0);
  return ok;
}

// Null in any of these three means the system's own source. They are atomic because the setters do
// not take g_CryptoLock.
std::atomic<RandomSource> g_RandomSource{nullptr};
std::atomic<CalendarSource> g_CalendarSource{nullptr};
std::atomic<CounterSource> g_CounterSource{nullptr};

std::uint64_t CalendarTime() {
  CalendarSource source = g_CalendarSource.load();
  return static_cast<std::uint64_t>(source ? source()
                                           : static_cast<std::int64_t>(std::time(nullptr)));
}

// Shifts rather than copies, so the bytes come out in the same order on any host.
void StoreLe64(std::uint64_t v, std::uint8_t* p) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
void StoreLe32(std::uint32_t v, std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool ReadCounter(std::uint64_t* value) {
  if (CounterSource source = g_CounterSource.load()) return source(value);
  LARGE_INTEGER counter{};
  if (!QueryPerformanceCounter(&counter)) return false;
  *value = static_cast<std::uint64_t>(counter.QuadPart);
  return true;
}

// Callers hold g_CryptoLock.
void RefillLocked() {
  std::uint64_t t = CalendarTime();
  std::uint64_t counter = 0;
  // Swapping the halves puts the counter's fast-changing low bits over the upper half of the time,
  // which hardly changes: a counter of 5 is mixed in as 0x0000000500000000. If the counter cannot
  // be read, the time is used alone.
  if (ReadCounter(&counter)) t ^= (counter << 32) | (counter >> 32);
  std::uint8_t block[8], i[8];
  StoreLe64(t, block);
  blowfish_ecb_block(&g_Prng.key, block, i, true);
  // One X9.17 step: the encrypted time i is mixed into v and encrypted to give the output, then
  // output and i are mixed and encrypted to give the next v. The order matters, as i is reused
  // after the output exists.
  for (int k = 0; k < 8; ++k) g_Prng.v[k] ^= i[k];
  blowfish_ecb_block(&g_Prng.key, g_Prng.v, g_Prng.output, true);
  for (int k = 0; k < 8; ++k) i[k] ^= g_Prng.output[k];
  blowfish_ecb_block(&g_Prng.key, i, g_Prng.v, true);
  g_Prng.position = 0;
}

// Without a successful seeding the buffer is zeroed and the result is false, so callers must check
// it before using the bytes.
bool GetBytesLocked(void* dest, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(dest);
  if (!g_Prng.keyed) {
    if (n) std::memset(out, 0, n);
    return false;
  }
  while (n) {
    // Blocks are made on demand and leftovers kept: after a seeding, a request for 10 bytes takes
    // 8 from the first block and 2 from the second, leaving position at 2.
    if (g_Prng.position >= 8) RefillLocked();
    *out++ = g_Prng.output[g_Prng.position++];
    --n;
  }
  return true;
}

// Hashes the caller's seed, the time, the counter if readable and 16 system random bytes, and keys
// the generator with the digest. The caller's seed may be null or empty; the system bytes are
// required.
bool SeedLocked(const std::uint8_t* seed, std::size_t length) {
  Sha1Context sha;
  if (seed && length) sha1_update(sha, seed, length);
  std::uint8_t bytes[16];
  StoreLe64(CalendarTime(), bytes);
  sha1_update(sha, bytes, 8);
  std::uint64_t counter = 0;
  if (ReadCounter(&counter)) {
    StoreLe64(counter, bytes);
    sha1_update(sha, bytes, 8);
  }
  RandomSource source = g_RandomSource.load();
  if (!(source ? source : SystemRandom)(bytes, sizeof bytes)) {
    // A failed reseeding also disables a generator that was working before, until a later seeding
    // succeeds.
    g_Prng.keyed = false;
    g_Prng.position = 8;
    OutputDebugString(
        "callwire: the system random source cannot be read; the generator stays unseeded\n");
    return false;
  }
  sha1_update(sha, bytes, sizeof bytes);
  std::memset(bytes, 0, sizeof bytes);
  std::uint8_t digest[20];
  sha1_final(sha, digest);
  blowfish_set_key(&g_Prng.key, digest, sizeof digest);
  std::memcpy(g_Prng.v, digest, 8);
  std::memset(digest, 0, sizeof digest);
  // Drops bytes left over from the previous key, so the next request starts with a refill.
  g_Prng.position = 8;
  g_Prng.keyed = true;
  return true;
}

// Both bounds are excluded: 0, 1, p-1 and anything larger are rejected.
bool IsBetweenOneAndPMinusOne(const std::uint32_t value[kDhWords]) {
  std::uint32_t one[kDhWords] = {1};
  std::uint32_t pMinusOne[kDhWords];
  bn_sub(pMinusOne, DhModulus, one, kDhWords);
  return bn_compare(value, one, kDhWords) > 0 && bn_compare(value, pMinusOne, kDhWords) < 0;
}

}  // namespace

void set_random_source(RandomSource source) { g_RandomSource.store(source); }

void set_generator_clocks(CalendarSource calendar, CounterSource counter) {
  g_CalendarSource.store(calendar);
  g_CounterSource.store(counter);
}

bool prng_seed(const std::uint8_t* seed, std::size_t length) {
  std::lock_guard<std::mutex> lock(g_CryptoLock);
  return SeedLocked(seed, length);
}

// Returns true once per process: after a success, further calls return false and leave the
// generator as it is. prng_seed is the way to reseed.
bool prng_initialize(const std::uint8_t* seed, std::size_t length) {
  std::lock_guard<std::mutex> lock(g_CryptoLock);
  if (g_PrngInitialized) return false;
  if (!SeedLocked(seed, length)) return false;
  g_PrngInitialized = true;
  GetBytesLocked(g_SealIv, sizeof g_SealIv);
  return true;
}

bool prng_get_bytes(void* dest, std::size_t n) {
  std::lock_guard<std::mutex> lock(g_CryptoLock);
  return GetBytesLocked(dest, n);
}

// Moves on to a new block and discards unread bytes of the current one; does nothing before a
// successful seeding.
void prng_refill() {
  std::lock_guard<std::mutex> lock(g_CryptoLock);
  if (g_Prng.keyed) RefillLocked();
}

bool is_valid_dh_public(const std::uint32_t value[kDhWords]) {
  return IsBetweenOneAndPMinusOne(value);
}

// Draws private values until the public one is in range, at most 64 times. The output buffers are
// written only on success, and an unseeded generator ends the loop at once.
bool make_dh_key_pair(std::uint8_t private_wire[kDhWireBytes],
                      std::uint8_t public_wire[kDhWireBytes]) {
  std::uint8_t drawn[kDhWireBytes];
  std::uint32_t x[kDhWords], y[kDhWords];
  bool ok = false;
  for (int attempt = 0; attempt < 64 && !ok; ++attempt) {
    if (!prng_get_bytes(drawn, sizeof drawn)) break;
    for (std::size_t i = 0; i < kDhWords; ++i) x[i] = LoadLe32(drawn + 4 * i);
    // Clears bit 31 and sets bit 30 of this word, so it cannot be zero whatever was drawn:
    // 0xFFFFFFFF becomes 0x7FFFFFFF and 0x00000001 becomes 0x40000001.
    x[15] = (x[15] & 0x3FFFFFFF) | 0x40000000;
    if (!bn_mod_exp_small_base(y, 2, x, DhModulus, kDhWords)) break;
    ok = is_valid_dh_public(y);
  }
  if (ok) {
    bn_to_wire(x, private_wire, kDhWords);
    bn_to_wire(y, public_wire, kDhWords);
  }
  std::memset(drawn, 0, sizeof drawn);
  std::memset(x, 0, sizeof x);
  return ok;
}

// Returns 1 on success and 0 otherwise, in which case the schedule is not touched.
int derive_session_key(BlowfishSchedule* schedule, const std::uint8_t own_private[kDhWireBytes],
                       const std::uint8_t peer_public[kDhWireBytes]) {
  std::uint32_t x[kDhWords], y[kDhWords], s[kDhWords];
  bn_from_wire(own_private, x, kDhWords);
  bn_from_wire(peer_public, y, kDhWords);
  int result = 0;
  // The range check comes first because a peer value of 1, for example, would make the shared
  // secret 1 whatever the private key is.
  if (is_valid_dh_public(y) && bn_mod_exp(s, y, x, DhModulus, kDhWords)) {
    std::uint8_t wire[kDhWireBytes];
    bn_to_wire(s, wire, kDhWords);
    // 56 bytes is the longest key Blowfish takes, so only that much of the shared secret is used.
    blowfish_set_key(schedule, wire, 56);
    std::memset(wire, 0, sizeof wire);
    std::memset(s, 0, sizeof s);
    result = 1;
  }
  std::memset(x, 0, sizeof x);
  return result;
}

// XORs little-endian words, with a short tail padded by zero bytes: 01 02 03 04 05 gives
// 0x04030201 ^ 0x00000005 = 0x04030204. Empty data gives 0.
std::uint32_t xor_checksum(const std::uint8_t* data, std::size_t n) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) sum ^= LoadLe32(data + i);
  std::uint32_t tail = 0;
  for (int shift = 0; i < n; ++i, shift += 8) tail |= std::uint32_t{data[i]} << shift;
  return sum ^ tail;
}

// Writes the encrypted IV (8 bytes), the encrypted header of checksum and length (8 bytes), then
// the payload from offset 16. Fails only when the generator is unseeded, before anything is
// written to out.
bool seal_payload(std::uint8_t* out, const std::uint8_t* payload, std::uint32_t n,
                  const BlowfishSchedule* schedule) {
  std::lock_guard<std::mutex> lock(g_CryptoLock);
  if (!GetBytesLocked(g_SealIv, sizeof g_SealIv)) return false;
  blowfish_ecb_block(schedule, g_SealIv, out, true);
  std::uint8_t header[8];
  StoreLe32(xor_checksum(payload, n), header);
  StoreLe32(n, header + 4);
  // Header and payload go through the same IV buffer in two calls, and open_payload repeats them
  // in this order; the two functions must change together.
  blowfish_cbc(schedule, header, out + 8, sizeof header, g_SealIv, true);
  blowfish_cbc(schedule, payload, out + 16, n, g_SealIv, true);
  return true;
}

// On entry *length is the room in out, on success the payload's size. The 16-byte minimum covers
// the IV block and the header.
bool open_payload(const std::uint8_t* body, std::size_t body_length, std::uint8_t* out,
                  std::uint32_t* length, const BlowfishSchedule* schedule) {
  if (!body || !length || body_length < 16) return false;
  std::lock_guard<std::mutex> lock(g_CryptoLock);
  blowfish_ecb_block(schedule, body, g_SealIv, false);
  std::uint8_t header[8];
  blowfish_cbc(schedule, body + 8, header, sizeof header, g_SealIv, false);
  const std::uint32_t checksum = LoadLe32(header);
  const std::uint32_t announced = LoadLe32(header + 4);
  // Reports the size needed, so the caller can retry with a larger buffer: with room for 100 and
  // 300 announced, *length becomes 300 and out is not written.
  if (announced > *length) {
    *length = announced;
    return false;
  }
  // 64-bit sizes: a huge announced length must not wrap round to a small one.
  if (sealed_size(std::size_t{announced}) > body_length) return false;
  blowfish_cbc(schedule, body + 16, out, announced, g_SealIv, false);
  *length = announced;
  // By now out and *length are already filled in, so a caller must ignore both contents when the
  // result is false.
  return xor_checksum(out, announced) == checksum;
}

}  // namespace callwire

// Until a seeding succeeds, make_dh_key_pair and seal_payload fail for lack of random bytes;
// open_payload draws none and does not depend on it.
bool xmlrpc::call_mt::initialize(const unsigned char* seed, unsigned int length) {
  return callwire::prng_initialize(seed, length);
}
