// A call body's way through the library, deflate + seal + open + inflate of a 64 KiB
// XML-RPC text, beside zlib's own deflate + inflate of the same text in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "libs/callwire/call_engine.h"
#include "libs/callwire/session_crypto.h"

namespace {

// Appends whole records until the text is within 200 bytes of the target, then closes the open
// elements, so the result lands near the requested size, not exactly on it. The size must be at
// least 200, because the unsigned subtraction would wrap below that.
std::string XmlRpcText(std::size_t size) {
  std::string text =
      "<?xml version=\"1.0\"?><methodCall><methodName>valdo3.upload</methodName><params><param>"
      "<value><array><data>";
  for (int i = 0; text.size() < size - 200; ++i)
    text += "<value><struct><member><name>stage</name><value><int>" + std::to_string(i % 97) +
            "</int></value></member><member><name>time</name><value><double>" +
            std::to_string(i * 0.37) + "</double></value></member></struct></value>";
  text += "</data></array></value></param></params></methodCall>";
  return text;
}

using Clock = std::chrono::steady_clock;

void BM_CallBodyAgainstZlib(benchmark::State& state) {
  callwire::prng_seed(nullptr, 0);
  callwire::BlowfishSchedule key;
  // Three bytes are given and the language zeroes the other 53; 56 bytes is the longest key
  // Blowfish takes.
  const std::uint8_t k[56] = {9, 8, 7};
  callwire::blowfish_set_key(&key, k, sizeof k);
  const std::string text = XmlRpcText(64 * 1024);
  double ours = 0, zlibOnly = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::string deflated;
    callwire::DeflatePayload(text, deflated);
    std::vector<std::uint8_t> body(callwire::sealed_size(deflated.size()));
    callwire::seal_payload(body.data(), reinterpret_cast<const std::uint8_t*>(deflated.data()),
                           static_cast<std::uint32_t>(deflated.size()), &key);
    std::vector<std::uint8_t> opened(body.size());
    // Goes in as the room in the output buffer and comes back as the opened payload's length,
    // which the inflate step then uses.
    std::uint32_t length = static_cast<std::uint32_t>(opened.size());
    callwire::open_payload(body.data(), body.size(), opened.data(), &length, &key);
    std::string inflated;
    callwire::InflatePayload(opened.data(), length, inflated, callwire::kMaxReplyBytes);
    benchmark::DoNotOptimize(inflated.data());
    // One clock reading ends the library's half and starts zlib's, so nothing falls between them.
    // All buffers live until the iteration ends, so freeing them counts for neither side.
    auto t1 = Clock::now();

    uLongf zsize = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> z(zsize);
    compress2(z.data(), &zsize, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    uLongf back = static_cast<uLongf>(text.size());
    std::vector<Bytef> plain(back);
    uncompress(plain.data(), &back, z.data(), zsize);
    benchmark::DoNotOptimize(plain.data());
    auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    zlibOnly += std::chrono::duration<double>(t2 - t1).count();
  }
  // Megabytes of uncompressed text, in units of 10^6 bytes; 1000 rounds of a 65,500-byte text make
  // 65.5.
  const double mb =
      static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["ours_MBps"] = mb / ours;
  state.counters["zlib_MBps"] = mb / zlibOnly;
  state.counters["ratio_ours_per_zlib"] =
      zlibOnly / ours;  // throughput ratio, 1 = as fast as zlib alone
}
BENCHMARK(BM_CallBodyAgainstZlib)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
