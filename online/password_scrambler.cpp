/*
 * Turns text into printable characters and back by XORing it with a word stream seeded from a
 * clock. Scrambling stores the seed, XORed with the key, in the first four bytes, so descrambling
 * with the same key recovers it and replays the same stream. Both directions must therefore draw
 * exactly one word per text byte, in order.
 */
#include "online/password_scrambler.h"

#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace {

// 64 symbols plus the terminator, so any index masked with 63 is in range.
static_assert(sizeof(kScramblerAlphabet) == 65);
static_assert(kScramblerMultiplier % 2 == 1);

std::uint32_t SystemSeconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

// Atomic, so the clock can be swapped while another thread scrambles.
std::atomic<std::uint32_t (*)()> g_clock{SystemSeconds};

// A lagged generator of 521 words; the same seed always gives the same stream.
class ScramblerStream {
 public:
  explicit ScramblerStream(std::uint32_t x) {
    for (int i = 0; i <= 16; ++i) {
      std::uint32_t word = 0;
      for (int bit = 0; bit < 32; ++bit) {
        x = x * kScramblerMultiplier + 1;
        // Takes the top bit of each step; the first one drawn ends up as bit 0.
        word = (word >> 1) | (x & 0x80000000u);
      }
      w_[i] = word;
    }
    // Same recurrence as the loop below, with index -1 wrapped to 16; it must run first because
    // word 17 reads this result.
    w_[16] = w_[15] ^ (w_[16] << 23) ^ (w_[0] >> 9);
    for (int k = 17; k < kWords; ++k) w_[k] = (w_[k - 17] << 23) ^ (w_[k - 16] >> 9) ^ w_[k - 1];
    for (int i = 0; i < 3; ++i) Stir();
    // Makes the first Next() stir again and return word 0.
    index_ = kWords - 1;
  }

  std::uint32_t Next() {
    if (++index_ >= kWords) {
      Stir();
      index_ = 0;
    }
    return w_[index_];
  }

 private:
  static constexpr int kWords = 521;

  void Stir() {
    for (int k = 1; k < 32; ++k) w_[k] ^= w_[k + 489];
    // Must ascend after the loop above, since it reads words already updated in this pass.
    for (int k = 32; k < kWords; ++k) w_[k] ^= w_[k - 32];
  }

  std::array<std::uint32_t, kWords> w_{};
  int index_ = 0;
};

std::string Encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 8) / 3 + 1);
  auto put = [&](unsigned v) { out += kScramblerAlphabet[v & 63]; };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    put(b0);
    put((b0 >> 6) | (b1 << 2));
    put((b1 >> 4) | (b2 << 4));
    put(b2 >> 2);
  }
  // One leftover byte becomes two characters, two become three; no padding is written.
  if (bytes.size() - i == 1) {
    put(bytes[i]);
    put(bytes[i] >> 6);
  } else if (bytes.size() - i == 2) {
    unsigned b0 = bytes[i], b1 = bytes[i + 1];
    put(b0);
    put((b0 >> 6) | (b1 << 2));
    put(b1 >> 4);
  }
  return out;
}

// Stops at the end of the text or at the first character outside the alphabet.
std::vector<std::uint8_t> Decode(const char* text) {
  static const std::array<int, 256> kValues = [] {
    std::array<int, 256> values;
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kScramblerAlphabet[i])] = i;
    return values;
  }();
  std::vector<std::uint8_t> out;
  unsigned c[4];
  int k = 0;
  auto flush = [&](int n) {
    std::uint8_t b[3] = {static_cast<std::uint8_t>(c[0] | (c[1] << 6)),
                         static_cast<std::uint8_t>((c[1] >> 2) | (c[2] << 4)),
                         static_cast<std::uint8_t>((c[2] >> 4) | (c[3] << 2))};
    out.insert(out.end(), b, b + n);
  };
  for (const char* p = text; *p; ++p) {
    int v = kValues[static_cast<unsigned char>(*p)];
    if (v < 0) break;
    c[k++] = static_cast<unsigned>(v);
    if (k == 4) {
      flush(3);
      k = 0;
    }
  }
  // A lone leftover character holds only 6 bits and is dropped.
  if (k >= 2) {
    for (int j = k; j < 4; ++j) c[j] = 0;
    flush(k - 1);
  }
  return out;
}

}  // namespace

void SetScramblerClock(std::uint32_t (*clock)()) { g_clock = clock ? clock : SystemSeconds; }

bool ScrambleText(const char* text, std::uint32_t key, std::string& out) {
  std::uint32_t seed = g_clock.load()();
  if (!text || !*text) return false;
  ScramblerStream stream(seed);
  std::size_t length = std::strlen(text);
  // Four head bytes, the text and its terminator: "abc" gives 8 bytes, encoded as 11 characters.
  std::vector<std::uint8_t> buffer(length + 5);
  std::uint32_t head = key ^ seed;
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<std::uint8_t>(head >> (8 * i));
  for (std::size_t i = 0; i <= length; ++i)
    buffer[4 + i] = static_cast<std::uint8_t>(text[i] ^ stream.Next());
  out = Encode(buffer);
  return true;
}

bool DescrambleText(const char* scrambled, std::uint32_t key, std::string& out) {
  if (!scrambled) return false;
  std::vector<std::uint8_t> bytes = Decode(scrambled);
  // Head plus at least one scrambled byte.
  if (bytes.size() < 5) return false;
  std::uint32_t head = 0;
  for (int i = 0; i < 4; ++i) head |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  // A wrong key isn't detected: it just yields another seed, other text and still true.
  ScramblerStream stream(key ^ head);
  std::string text;
  for (std::size_t i = 4; i < bytes.size(); ++i) {
    char c = static_cast<char>(bytes[i] ^ stream.Next());
    if (c == '\0') break;
    text += c;
  }
  // Assigned last, so out is untouched on failure.
  out = std::move(text);
  return true;
}
