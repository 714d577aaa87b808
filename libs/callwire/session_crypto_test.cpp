/*
 * Checks the library's cryptography from the primitives upward: block cipher, hash, multi-word
 * arithmetic, key agreement, sealed bodies and the generator. Known answers pin the exact bytes,
 * while round trips and forged or damaged bodies pin what must be accepted or refused. Small
 * helpers turn hex text into bytes and key schedules, and two fixtures prepare what drawing and
 * sealing need. The generator is shared by the whole process, so its state outlives a test: the
 * fixtures seed it again before each of their tests, and the tests that replace its clocks or
 * random source put the system's own back at their end.
 */
#include "libs/callwire/session_crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libs/callwire/call_mt.h"

namespace callwire {
namespace {

// Two digits make one byte, so "f0e1" gives F0 E1. The bound i + 1 < size drops an odd last digit,
// and std::stoi throws when a pair does not start with a hex digit.
std::vector<std::uint8_t> Hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    // High nibble first, so that the text reads in the same order as the published vectors: 0x4E
    // becomes "4e".
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Expands a hex key into a heap-allocated schedule. A refused key is recorded as a test failure,
// but the schedule is still returned, because EXPECT does not leave the function.
std::unique_ptr<BlowfishSchedule> Schedule(const std::string& keyHex) {
  auto s = std::make_unique<BlowfishSchedule>();
  auto key = Hex(keyHex);
  EXPECT_TRUE(blowfish_set_key(s.get(), key.data(), key.size()));
  return s;
}

// Each vector is encrypted, and the ciphertext just made is then decrypted. The second half
// catches subkeys applied in the wrong order for decryption, which the published ciphertext alone
// would not show.
TEST(Blowfish, PublishedEcbVectorsBothWays) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      // Keys of other lengths (the schedule cycles through the key bytes).
      {"f0", "fedcba9876543210", "f9ad597c49db005e"},
      {"f0e1d2c3b4a5968778", "fedcba9876543210", "15750e7a4f4ec577"},
      {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto s = Schedule(c.key);
    auto plain = Hex(c.plain);
    std::uint8_t out[8], back[8];
    blowfish_ecb_block(s.get(), plain.data(), out, true);
    EXPECT_EQ(ToHex(out, 8), c.cipher);
    blowfish_ecb_block(s.get(), out, back, false);
    EXPECT_EQ(ToHex(back, 8), c.plain);
  }
}

// Each call breaks one condition only: a valid pointer with length 0, then a null pointer with a
// plausible length. Neither check can hide behind the other.
TEST(Blowfish, RefusesAnEmptyKey) {
  BlowfishSchedule s;
  const std::uint8_t key = 1;
  EXPECT_FALSE(blowfish_set_key(&s, &key, 0));
  EXPECT_FALSE(blowfish_set_key(&s, nullptr, 8));
}

TEST(Blowfish, CbcZeroPadsTheTailAndDecryptsOnlyItsBytes) {
  // The published CBC vector: 29 bytes ("7654321 Now is the time for " and its NUL)
  // encrypt to four blocks, the tail zero-padded.
  auto s = Schedule("0123456789abcdeff0e1d2c3b4a59687");
  // The explicit 29 is needed because the final NUL is part of the message; without it the string
  // would stop there at 28 characters.
  const std::string text("7654321 Now is the time for \0", 29);
  const std::string expected = "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc";
  auto iv = Hex("fedcba9876543210");
  std::uint8_t chain[8];
  std::memcpy(chain, iv.data(), 8);
  std::uint8_t cipher[32];
  blowfish_cbc(s.get(), reinterpret_cast<const std::uint8_t*>(text.data()), cipher, text.size(),
               chain, true);
  EXPECT_EQ(ToHex(cipher, 32), expected);
  // Hex digit 48 is byte 24, the start of the fourth and last ciphertext block, which is what the
  // chain must hold afterwards.
  EXPECT_EQ(ToHex(chain, 8), expected.substr(48));

  // Encryption has overwritten the chain, so the IV must be put back before decrypting from the
  // first block.
  std::memcpy(chain, iv.data(), 8);
  std::uint8_t plain[32];
  // The filler makes stray writes visible: 29 bytes are three blocks and a tail of 5, so bytes 29
  // to 31 of the last block must stay untouched.
  std::memset(plain, 0xAA, sizeof plain);
  blowfish_cbc(s.get(), cipher, plain, text.size(), chain, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), 29), text);
  EXPECT_EQ(plain[29], 0xAA);  // only the tail's bytes are written
  EXPECT_EQ(ToHex(chain, 8), expected.substr(48));

  // In place, continuing a chain block by block, gives the same as one pass.
  std::uint8_t buffer[32] = {};
  std::memcpy(buffer, text.data(), 29);
  std::memcpy(chain, iv.data(), 8);
  // The first piece is two whole blocks and leaves the second ciphertext block in the chain, from
  // which the next call goes on. Only the last piece may have a partial block (13 = 8 + 5), since
  // a tail is padded at once. The buffer has 32 bytes because the padded block is written in full.
  blowfish_cbc(s.get(), buffer, buffer, 16, chain, true);
  blowfish_cbc(s.get(), buffer + 16, buffer + 16, 13, chain, true);
  EXPECT_EQ(ToHex(buffer, 32), expected);
}

// One context serves every message, so sha1_init must clear whatever the previous digest left. The
// third message has 56 bytes: with the padding byte and the 8-byte length it needs 65, one more
// than a 64-byte block, which forces a second padding block.
TEST(Sha1, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  Sha1Context ctx;
  for (const Case& c : cases) {
    sha1_init(ctx);
    sha1_update(ctx, c.message.data(), c.message.size());
    std::uint8_t digest[20];
    sha1_final(ctx, digest);
    EXPECT_EQ(ToHex(digest, 20), c.digest) << c.message;
  }
  // A million 'a', fed in uneven pieces.
  sha1_init(ctx);
  // 997 is no multiple of the 64-byte block, so the pieces end at shifting offsets inside it. A
  // million bytes make 1003 full pieces and a last one of 9.
  const std::string chunk(997, 'a');
  std::size_t left = 1000000;
  while (left) {
    const std::size_t n = left < chunk.size() ? left : chunk.size();
    sha1_update(ctx, chunk.data(), n);
    left -= n;
  }
  std::uint8_t digest[20];
  sha1_final(ctx, digest);
  EXPECT_EQ(ToHex(digest, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// The wire form is neither big-endian nor little-endian as a whole: the least significant word
// goes first, but its own bytes run from the top down. The number one therefore starts 00 00 00 01
// and is followed by 60 zero bytes.
TEST(BigNumber, WireFormOfOneAndWordOrder) {
  std::uint32_t one[kDhWords] = {1};
  std::uint8_t wire[kDhWireBytes];
  bn_to_wire(one, wire, kDhWords);
  std::uint8_t expected[kDhWireBytes] = {0, 0, 0, 1};
  EXPECT_EQ(0, std::memcmp(wire, expected, sizeof wire));

  std::uint32_t words[2] = {0x01020304, 0xA0B0C0D0};
  std::uint8_t two[8];
  bn_to_wire(words, two, 2);
  EXPECT_EQ(ToHex(two, 8), "01020304a0b0c0d0");
  std::uint32_t back[2];
  bn_from_wire(two, back, 2);
  EXPECT_EQ(back[0], 0x01020304u);
  EXPECT_EQ(back[1], 0xA0B0C0D0u);
}

TEST(BigNumber, ModularPowerKnownAnswers) {
  std::uint32_t r[kDhWords];
  // Small modulus in one word: 4^13 mod 497 = 445.
  const std::uint32_t four = 4, thirteen = 13, m = 497;
  ASSERT_TRUE(bn_mod_exp(&r[0], &four, &thirteen, &m, 1));
  EXPECT_EQ(r[0], 445u);

  // A 512-bit case, checked against an independent computation.
  std::uint32_t base[kDhWords], exponent[kDhWords];
  for (std::uint32_t i = 0; i < kDhWords; ++i) {
    // Every word gets a different value, so that a mistake in word order changes the result.
    base[i] = 0x01010101u * (i + 1);
    exponent[i] = 0x10203040u ^ i;
  }
  const std::uint32_t expected[kDhWords] = {0xD79E2446, 0x83F3FF5B, 0x7762B5D2, 0xA69AD80C,
                                            0xB9E1BC2E, 0x2A17CBEA, 0xF0DCCEDF, 0xACEB2BFA,
                                            0x9E0742D6, 0x0FAEA28D, 0x879DCB13, 0x8BE03640,
                                            0x8B5A6C7E, 0x19542407, 0x891DE4D2, 0x5499F304};
  ASSERT_TRUE(bn_mod_exp(r, base, exponent, DhModulus, kDhWords));
  EXPECT_EQ(0, std::memcmp(r, expected, sizeof r));

  // P is prime: 2^(P-1) = 1 mod P.
  std::uint32_t one[kDhWords] = {1}, pMinusOne[kDhWords];
  // By Fermat's little theorem the power below is 1 when P is prime, so a mistyped word in
  // DhModulus would almost surely show here. The subtraction must return no borrow, as P is larger
  // than 1.
  EXPECT_EQ(bn_sub(pMinusOne, DhModulus, one, kDhWords), 0u);
  ASSERT_TRUE(bn_mod_exp_small_base(r, 2, pMinusOne, DhModulus, kDhWords));
  EXPECT_EQ(0, std::memcmp(r, one, sizeof r));

  const std::uint32_t even = 498;
  EXPECT_FALSE(bn_mod_exp(&r[0], &four, &thirteen, &even, 1));
}

TEST(BigNumber, CompareAndSubtractAcrossWords) {
  // With word 0 least significant, a is 2^32 and b is 1. Comparing from the low word would order
  // them the wrong way round, and a - b = FFFFFFFF needs a borrow carried from word 1. The reverse
  // subtraction goes below zero and must return that borrow.
  const std::uint32_t a[2] = {0, 1}, b[2] = {1, 0};
  EXPECT_GT(bn_compare(a, b, 2), 0);
  EXPECT_LT(bn_compare(b, a, 2), 0);
  EXPECT_EQ(bn_compare(a, a, 2), 0);
  std::uint32_t r[2];
  EXPECT_EQ(bn_sub(r, a, b, 2), 0u);
  EXPECT_EQ(r[0], 0xFFFFFFFFu);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(bn_sub(r, b, a, 2), 1u);  // borrow out
}

// Seeds the generator before each test, as it refuses to draw otherwise. No seed bytes are needed
// because seeding also reads the system's random source. A failed ASSERT in SetUp keeps the test
// body from running.
class Seeded : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(prng_seed(nullptr, 0)); }
};

using KeyAgreement = Seeded;

// Both sides reach the same number because (2^b)^a equals (2^a)^b: with exponents 3 and 5, 32^3
// and 8^5 are both 32768. Equal shared values give equal key bytes and so identical schedules,
// which can be compared as raw memory.
TEST_F(KeyAgreement, TwoPartiesDeriveTheSameSessionKey) {
  std::uint8_t xa[64], ya[64], xb[64], yb[64];
  ASSERT_TRUE(make_dh_key_pair(xa, ya));
  ASSERT_TRUE(make_dh_key_pair(xb, yb));
  EXPECT_NE(0, std::memcmp(xa, xb, 64));
  auto ka = std::make_unique<BlowfishSchedule>(), kb = std::make_unique<BlowfishSchedule>();
  ASSERT_EQ(derive_session_key(ka.get(), xa, yb), 1);
  ASSERT_EQ(derive_session_key(kb.get(), xb, ya), 1);
  EXPECT_EQ(0, std::memcmp(ka.get(), kb.get(), sizeof(BlowfishSchedule)));
}

TEST_F(KeyAgreement, PrivateValuesHaveTopBitsZeroOneAndPublicValuesAreValid) {
  // Repeated because a single value with unconstrained top bits would still pass the mask check
  // one time in four.
  for (int i = 0; i < 40; ++i) {
    std::uint8_t x[64], y[64];
    ASSERT_TRUE(make_dh_key_pair(x, y));
    EXPECT_EQ(x[60] & 0xC0, 0x40);  // word 15 sits last in the wire form, top byte first
    std::uint32_t yw[kDhWords];
    bn_from_wire(y, yw, kDhWords);
    EXPECT_TRUE(is_valid_dh_public(yw));
    // y really is 2^x mod P.
    std::uint32_t xw[kDhWords], check[kDhWords];
    bn_from_wire(x, xw, kDhWords);
    ASSERT_TRUE(bn_mod_exp_small_base(check, 2, xw, DhModulus, kDhWords));
    EXPECT_EQ(0, std::memcmp(check, yw, sizeof yw));
  }
}

// The cases sit on both sides of each limit of 1 < y < P - 1. The values 0, 1 and P - 1 must be
// refused because they confine the shared value to 0, 1 or P - 1 whatever the private value is; P
// and the all-ones number are not reduced.
TEST_F(KeyAgreement, PeerValuesOutsideTheOpenRangeAreRefused) {
  std::uint32_t zero[kDhWords] = {}, one[kDhWords] = {1}, two[kDhWords] = {2}, pMinusOne[kDhWords],
                pMinusTwo[kDhWords], p[kDhWords], max[kDhWords];
  bn_sub(pMinusOne, DhModulus, one, kDhWords);
  bn_sub(pMinusTwo, DhModulus, two, kDhWords);
  std::memcpy(p, DhModulus, sizeof p);
  std::memset(max, 0xFF, sizeof max);
  struct Case {
    const std::uint32_t* value;
    bool valid;
  };
  const Case cases[] = {{zero, false},      {one, false}, {two, true}, {pMinusTwo, true},
                        {pMinusOne, false}, {p, false},   {max, false}};
  std::uint8_t x[64], y[64];
  ASSERT_TRUE(make_dh_key_pair(x, y));
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_dh_public(c.value), c.valid);
    std::uint8_t wire[64];
    bn_to_wire(c.value, wire, kDhWords);
    BlowfishSchedule key;
    // derive_session_key must reach the same verdict from the wire form as is_valid_dh_public does
    // from the words.
    EXPECT_EQ(derive_session_key(&key, x, wire), c.valid ? 1 : 0);
  }
}

TEST(SessionKey, IsTheScheduleOfTheFirst56WireBytesOfTheSharedValue) {
  // x = 3, y = 2: the shared value is 8, whose wire form starts 00 00 00 08.
  std::uint32_t xw[kDhWords] = {3}, yw[kDhWords] = {2};
  std::uint8_t x[64], y[64];
  bn_to_wire(xw, x, kDhWords);
  bn_to_wire(yw, y, kDhWords);
  auto derived = std::make_unique<BlowfishSchedule>(),
       expected = std::make_unique<BlowfishSchedule>();
  ASSERT_EQ(derive_session_key(derived.get(), x, y), 1);
  // Fifty-six bytes are words 0 to 13 of the shared value. Only word 0 is set here, and its 8
  // lands in the fourth byte.
  std::uint8_t key[56] = {0, 0, 0, 8};
  blowfish_set_key(expected.get(), key, sizeof key);
  EXPECT_EQ(0, std::memcmp(derived.get(), expected.get(), sizeof(BlowfishSchedule)));
}

// Bytes 61 62 63 00 read as the word 00636261. A short tail counts as if zero-extended, so three
// bytes and four give the same sum here, and the tail 10 20 adds 00002010. Zero bytes give 0, even
// with a null pointer.
TEST(Checksum, XorOfLittleEndianWordsWithTheTailAsOneWord) {
  const std::uint8_t bytes[] = {0x61, 0x62, 0x63, 0x00, 0x10, 0x20};
  EXPECT_EQ(xor_checksum(nullptr, 0), 0u);
  EXPECT_EQ(xor_checksum(bytes, 3), 0x00636261u);
  EXPECT_EQ(xor_checksum(bytes, 4), 0x00636261u);
  EXPECT_EQ(xor_checksum(bytes, 6), 0x00636261u ^ 0x00002010u);
}

// Adds a fixed key and builders for genuine and forged bodies to the seeded generator, which
// seal_payload needs for its IV.
class Sealing : public Seeded {
 protected:
  void SetUp() override {
    Seeded::SetUp();
    key_ = Schedule("00112233445566778899aabbccddeeff");
  }
  std::vector<std::uint8_t> Seal(const std::vector<std::uint8_t>& payload) {
    // seal_payload takes no capacity, so the buffer has to be sized with sealed_size beforehand.
    std::vector<std::uint8_t> body(sealed_size(payload.size()));
    EXPECT_TRUE(seal_payload(body.data(), payload.data(),
                             static_cast<std::uint32_t>(payload.size()), key_.get()));
    return body;
  }
  // A body of exactly `size` bytes whose header announces `announced` bytes.
  std::vector<std::uint8_t> ForgedBody(std::uint32_t announced, std::size_t size) {
    std::vector<std::uint8_t> body(size, 0);
    std::uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8}, header[8] = {};
    // The header is the checksum followed by the length. Only the length is filled in; the
    // checksum stays 0.
    std::memcpy(header + 4, &announced, 4);  // little-endian host
    // The IV travels encrypted, while its plain value starts the chain. This step must come before
    // the CBC call, which overwrites iv. Two blocks are written, so size must be at least 16.
    blowfish_ecb_block(key_.get(), iv, body.data(), true);
    blowfish_cbc(key_.get(), header, body.data() + 8, 8, iv, true);
    return body;
  }
  std::unique_ptr<BlowfishSchedule> key_;
};

// An empty payload still costs 16 bytes, the IV and the header. Beyond that the size grows in
// steps of 8: 9 bytes take 16 + 16 = 32, and 100 take 16 + 104 = 120.
TEST_F(Sealing, SizesAndRoundTrip) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 16}, {1, 24}, {7, 24},
                                                       {8, 24}, {9, 32}, {100, 120}};
  for (auto [n, size] : cases) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> payload(n);
    for (std::size_t i = 0; i < n; ++i) payload[i] = static_cast<std::uint8_t>(i * 37 + 1);
    auto body = Seal(payload);
    ASSERT_EQ(body.size(), size);
    // One spare byte past the payload shows whether the padding is written out, and makes the
    // capacity differ from the length that must be reported.
    std::vector<std::uint8_t> out(n + 1, 0xEE);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    ASSERT_TRUE(open_payload(body.data(), body.size(), out.data(), &length, key_.get()));
    EXPECT_EQ(length, n);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin()));
    EXPECT_EQ(out[n], 0xEE);
  }
}

TEST_F(Sealing, LayoutIsEncryptedIvThenChainedHeaderThenPayload) {
  const std::vector<std::uint8_t> payload = {'a', 'b', 'c', 'd', 'e'};
  auto body = Seal(payload);
  std::uint8_t iv[8];
  blowfish_ecb_block(key_.get(), body.data(), iv, false);
  std::uint8_t plain[16];
  // One CBC pass covers the header and the payload, as the chain runs on from one into the other.
  blowfish_cbc(key_.get(), body.data() + 8, plain, 16, iv, false);
  std::uint32_t checksum, length;
  std::memcpy(&checksum, plain, 4);
  std::memcpy(&length, plain + 4, 4);
  // "abcd" is the little-endian word 64636261 and the lone "e" is the tail word 65.
  EXPECT_EQ(checksum, 0x64636261u ^ 0x65u);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::string(plain + 8, plain + 16), std::string("abcde\0\0\0", 8));
  // A fresh IV each time.
  EXPECT_NE(Seal(payload), body);
}

// The buffer is one byte short of the 20 announced. The open must fail yet put 20 in length, so
// that a caller can learn the size needed.
TEST_F(Sealing, CapacityBelowTheAnnouncedLengthFailsAndReportsIt) {
  auto body = Seal(std::vector<std::uint8_t>(20, 7));
  std::uint8_t out[19];
  std::uint32_t length = sizeof out;
  EXPECT_FALSE(open_payload(body.data(), body.size(), out, &length, key_.get()));
  EXPECT_EQ(length, 20u);
}

TEST_F(Sealing, AnnouncedLengthBeyondTheBodyFailsWithoutReadingPastIt) {
  std::vector<std::uint8_t> out(64);
  // Exactly sized buffers: an overread shows under AddressSanitizer.
  for (std::uint32_t announced : {9u, 40u, 0xFFFFFFF9u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(announced);
    // A 24-byte body has room for 8 payload bytes. Announcing 9 needs 32 bytes and 40 needs 56.
    // The two huge lengths would round up to 0 in 32-bit arithmetic (FFFFFFF9 + 7 wraps), and so
    // would seem to fit.
    auto body = ForgedBody(announced, 24);
    std::uint32_t length = 0xFFFFFFFF;  // capacity is no limit here
    EXPECT_FALSE(open_payload(body.data(), body.size(), out.data(), &length, key_.get()));
  }
  auto body = Seal(std::vector<std::uint8_t>(9, 1));  // 32 bytes
  // One byte less leaves an incomplete last block. The 15-byte body further down is too short even
  // for the IV and the header.
  std::vector<std::uint8_t> cut(body.begin(), body.begin() + 31);
  std::uint32_t length = static_cast<std::uint32_t>(out.size());
  EXPECT_FALSE(open_payload(cut.data(), cut.size(), out.data(), &length, key_.get()));
  std::vector<std::uint8_t> shortBody(15);
  EXPECT_FALSE(open_payload(shortBody.data(), shortBody.size(), out.data(), &length, key_.get()));
}

TEST_F(Sealing, AnyFlippedBitFailsTheOpen) {
  const std::vector<std::uint8_t> payload = {'s', 'e', 'a', 'l', 'e', 'd', ' ',
                                             'c', 'a', 'l', 'l', '!', '?'};
  const auto body = Seal(payload);
  std::uint8_t out[64];
  // Thirteen payload bytes give a 32-byte body, so 256 single-bit changes run through the IV, the
  // header and the payload. A changed IV block decrypts to another IV and spoils the header; a
  // changed CBC block spoils its own plaintext and flips the same bit in the next block.
  for (std::size_t bit = 0; bit < body.size() * 8; ++bit) {
    auto damaged = body;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    std::uint32_t length = sizeof out;
    EXPECT_FALSE(open_payload(damaged.data(), damaged.size(), out, &length, key_.get()))
        << "bit " << bit;
  }
}

TEST_F(Sealing, AnotherKeyCannotOpen) {
  auto body = Seal({1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto other = Schedule("0011223344556677");
  std::uint8_t out[64];
  std::uint32_t length = sizeof out;
  EXPECT_FALSE(open_payload(body.data(), body.size(), out, &length, other.get()));
}

// The workers have separate keys and buffers but share the process-wide generator, from which each
// seal draws an IV.
TEST_F(Sealing, ConcurrentWorkersDoNotDisturbEachOther) {
  std::vector<std::thread> workers;
  // Each worker writes only its own int, so no lock is needed. A vector<bool> would not do,
  // because its elements share storage. The counts are read after the joins.
  std::vector<int> failures(4, 0);
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      auto key = std::make_unique<BlowfishSchedule>();
      const std::uint8_t k[4] = {1, 2, 3, static_cast<std::uint8_t>(w)};
      blowfish_set_key(key.get(), k, 4);
      for (int i = 0; i < 300; ++i) {
        // The length stays between 1 and 200, so both whole blocks and tails occur and the payload
        // is never empty.
        std::vector<std::uint8_t> payload(1 + (i * 7 + w) % 200, static_cast<std::uint8_t>(i + w));
        std::vector<std::uint8_t> body(sealed_size(payload.size())), out(payload.size());
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        if (!seal_payload(body.data(), payload.data(), static_cast<std::uint32_t>(payload.size()),
                          key.get()) ||
            !open_payload(body.data(), body.size(), out.data(), &length, key.get()) ||
            out != payload)
          ++failures[w];
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(Generator, DrawsDoNotRepeatAcrossRefills) {
  ASSERT_TRUE(prng_seed(reinterpret_cast<const std::uint8_t*>("seed"), 4));
  std::set<std::string> seen;
  // The 2000 draws take 10,000 bytes, or 1250 output blocks. Among 2^40 possible values a chance
  // repeat has odds of about two in a million, so a smaller set points to reused output.
  for (int i = 0; i < 2000; ++i) {
    std::uint8_t block[5];  // odd sizes straddle the 8-byte output blocks
    ASSERT_TRUE(prng_get_bytes(block, sizeof block));
    seen.insert(ToHex(block, sizeof block));
  }
  EXPECT_EQ(seen.size(), 2000u);
}

// The X9.17 construction with its byte orders, from fixed clocks and randomness.
TEST(Generator, FollowsTheSeedAndRefillConstruction) {
  // The same numbers stand again inside the lambdas below, which cannot capture if they are to
  // convert to plain function pointers. Change both places together.
  const std::int64_t calendar = 0x65A1B2C3;
  const std::uint64_t counter = 0x1122334455667788;
  set_random_source([](std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0xA0 + i);
    return true;
  });
  for (bool haveCounter : {true, false}) {
    SCOPED_TRACE(haveCounter);
    // Both branches are cast to CounterSource because two lambdas have unrelated types and the
    // conditional needs a common one. The clocks must be in place before prng_seed, which hashes
    // their values.
    set_generator_clocks([] { return std::int64_t{0x65A1B2C3}; },
                         haveCounter ? CounterSource([](std::uint64_t* c) {
                           *c = 0x1122334455667788;
                           return true;
                         })
                                     : CounterSource([](std::uint64_t*) { return false; }));
    ASSERT_TRUE(prng_seed(reinterpret_cast<const std::uint8_t*>("seed"), 4));
    std::uint8_t drawn[16];
    ASSERT_TRUE(prng_get_bytes(drawn, sizeof drawn));

    auto le64 = [](std::uint64_t v, std::uint8_t* p) {
      for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    Sha1Context sha;
    sha1_update(sha, "seed", 4);
    std::uint8_t bytes[16];
    // The hashing order is part of the expected result: seed bytes, calendar, counter if there is
    // one, then 16 random bytes. The integers go in least significant byte first. A missing
    // counter adds nothing, not eight zeros.
    le64(static_cast<std::uint64_t>(calendar), bytes);
    sha1_update(sha, bytes, 8);
    if (haveCounter) {
      le64(counter, bytes);
      sha1_update(sha, bytes, 8);
    }
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    sha1_update(sha, bytes, 16);
    std::uint8_t digest[20];
    sha1_final(sha, digest);
    auto key = std::make_unique<BlowfishSchedule>();
    // The whole digest is the cipher key, and its first 8 bytes also serve as the starting V.
    blowfish_set_key(key.get(), digest, 20);
    std::uint8_t v[8], t[8], i8[8], r[8], expected[16];
    std::memcpy(v, digest, 8);
    // The counter's halves are swapped before the XOR: 1122334455667788 becomes 5566778811223344,
    // and with the calendar 65A1B2C3 the result is 5566778874838187. Without a counter the
    // calendar stands alone.
    const std::uint64_t tv = static_cast<std::uint64_t>(calendar) ^
                             (haveCounter ? (counter << 32) | (counter >> 32) : 0);
    // Each block computes I = E(T), R = E(I ^ V) and the next V = E(R ^ I); R is the output. T is
    // the same for both blocks as the clocks stand still, so only the changed V makes them differ.
    for (int block = 0; block < 2; ++block) {
      le64(tv, t);
      blowfish_ecb_block(key.get(), t, i8, true);
      for (int k = 0; k < 8; ++k) v[k] ^= i8[k];
      blowfish_ecb_block(key.get(), v, r, true);
      for (int k = 0; k < 8; ++k) i8[k] ^= r[k];
      blowfish_ecb_block(key.get(), i8, v, true);
      std::memcpy(expected + 8 * block, r, 8);
    }
    EXPECT_EQ(ToHex(drawn, 16), ToHex(expected, 16));
  }
  set_generator_clocks(nullptr, nullptr);
  set_random_source(nullptr);
}

// A failed seeding must also stop a generator that an earlier test had seeded. The 0x55 filler
// proves that a refused draw clears the destination instead of leaving old bytes that look like
// output.
TEST(Generator, SeedingFailsLoudlyWithoutSystemRandomness) {
  set_random_source([](std::uint8_t*, std::size_t) { return false; });
  EXPECT_FALSE(prng_seed(nullptr, 0));
  std::uint8_t bytes[8];
  std::memset(bytes, 0x55, sizeof bytes);
  EXPECT_FALSE(prng_get_bytes(bytes, sizeof bytes));
  EXPECT_EQ(ToHex(bytes, 8), "0000000000000000");
  std::uint8_t x[64], y[64], body[24];
  EXPECT_FALSE(make_dh_key_pair(x, y));
  BlowfishSchedule key;
  blowfish_set_key(&key, bytes, 8);
  // Sealing needs an IV just as a key pair needs a private value, so the refusal must reach the
  // callers of both.
  EXPECT_FALSE(seal_payload(body, bytes, 8, &key));
  set_random_source(nullptr);
  // The refusal lasts only until a seeding succeeds. This also leaves a working generator for the
  // tests that follow.
  EXPECT_TRUE(prng_seed(nullptr, 0));
  EXPECT_TRUE(prng_get_bytes(bytes, sizeof bytes));
}

TEST(Generator, InitializeRunsOncePerProcess) {
  // The result is not checked, as it depends on whether the process has initialized before, for
  // example in a repeated run. After this call the next one must return false.
  xmlrpc::call_mt::initialize(nullptr, 0);
  EXPECT_FALSE(xmlrpc::call_mt::initialize(nullptr, 0));
  std::uint8_t bytes[8];
  EXPECT_TRUE(prng_get_bytes(bytes, sizeof bytes));
}

}  // namespace
}  // namespace callwire
