// One key pair per key exchange and one seal/open per call body, on the worker thread.
#include <benchmark/benchmark.h>

#include <vector>

#include "libs/callwire/session_crypto.h"

namespace {

// Seeding comes first because make_dh_key_pair draws its private value from the generator and
// fails while that is unseeded. It stays outside the timed loop.
void BM_MakeDhKeyPair(benchmark::State& state) {
  callwire::prng_seed(nullptr, 0);
  std::uint8_t x[64], y[64];
  for (auto _ : state) benchmark::DoNotOptimize(callwire::make_dh_key_pair(x, y));
}
BENCHMARK(BM_MakeDhKeyPair);

void BM_SealAndOpen(benchmark::State& state) {
  callwire::prng_seed(nullptr, 0);
  callwire::BlowfishSchedule key;
  const std::uint8_t k[20] = {1, 2, 3};
  callwire::blowfish_set_key(&key, k, sizeof k);
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
  // sealed_size adds 16 bytes to the rounded-up payload, so the two arguments give bodies of 272
  // and 16400 bytes.
  std::vector<std::uint8_t> body(callwire::sealed_size(payload.size())), out(payload.size());
  for (auto _ : state) {
    callwire::seal_payload(body.data(), payload.data(), static_cast<std::uint32_t>(payload.size()),
                           &key);
    // Set again in every round: open_payload takes the capacity from this variable and overwrites
    // it with the announced length.
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    benchmark::DoNotOptimize(
        callwire::open_payload(body.data(), body.size(), out.data(), &length, &key));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SealAndOpen)->Arg(256)->Arg(16384);

}  // namespace

BENCHMARK_MAIN();
