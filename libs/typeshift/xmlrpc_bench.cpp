// Reading and writing a 1 MiB XML-RPC reply, against the xmlrpc-c library on the same text.
#include <benchmark/benchmark.h>
#include <xmlrpc-c/base.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/typeshift/ole_typeshift.h"
#include "platform/base/text_encoding.h"

namespace {

struct Reply {
  ole_variant value;  // what the text holds
  ole_variant utf16;  // the reply as our reader takes it
  std::string utf8;   // the reply as it comes off the wire
};

// Nested structs and arrays of strings, ints, doubles, dates and base64, about 1 MiB.
const Reply& TheReply() {
  static const Reply reply = [] {
    xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, 64u << 20);
    COleVariantArray items;
    unsigned char blob[48];
    for (int i = 0; i < 48; ++i) blob[i] = static_cast<unsigned char>(i * 31);
    for (int i = 0; i < 1480; ++i) {
      COleVariantStruct item;
      std::string name = "player " + std::to_string(i) + " & friends";
      item.Add("name", name.c_str());
      item.Add("id", static_cast<long>(i * 7919));
      item.Add("score", 1000.25 + i);
      SYSTEMTIME st{static_cast<WORD>(2000 + i % 20),
                    static_cast<WORD>(1 + i % 12),
                    0,
                    static_cast<WORD>(1 + i % 28),
                    static_cast<WORD>(i % 24),
                    static_cast<WORD>(i % 60),
                    30,
                    0};
      item.Add("joined", st);
      item.Add("avatar", blob, 48u);
      COleVariantArray tags;
      tags.Add("red");
      tags.Add(static_cast<long>(i));
      tags.Add(0.5);
      item.Add("tags", tags);
      items.Add(item);
    }
    COleVariantStruct top;
    top.Add("status", 0L);
    top.Add("items", items);
    Reply r;
    r.value = static_cast<VARIANT const*>(top);
    ole_variant param = ole_typeshift::variant2xml(r.value);
    std::u16string text = u"<?xml version=\"1.0\"?>\r\n<methodResponse><params>" +
                          std::u16string(param.c_str()) + u"</params></methodResponse>\r\n";
    r.utf16 = text.c_str();
    r.utf8 = platform::Utf16ToUtf8(text);
    return r;
  }();
  return reply;
}

void ParseOurs(const Reply& r) {
  ole_variant v = ole_typeshift::xml2variant(r.utf16);
  if (static_cast<VARIANT const*>(v)->vt != (VT_ARRAY | VT_VARIANT)) std::abort();
  benchmark::DoNotOptimize(v);
}

void ParseXmlrpcC(const Reply& r) {
  xmlrpc_env env;
  xmlrpc_env_init(&env);
  xmlrpc_value* result = nullptr;
  int faultCode = 0;
  const char* faultString = nullptr;
  xmlrpc_parse_response2(&env, r.utf8.data(), r.utf8.size(), &result, &faultCode, &faultString);
  if (env.fault_occurred || !result) {
    std::fprintf(stderr, "xmlrpc-c: %s\n", env.fault_string ? env.fault_string : "no result");
    std::abort();
  }
  xmlrpc_DECREF(result);
  xmlrpc_env_clean(&env);
}

void BM_ReadReply(benchmark::State& state) {
  const Reply& r = TheReply();
  for (auto _ : state) ParseOurs(r);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * r.utf8.size()));
}
BENCHMARK(BM_ReadReply)->Unit(benchmark::kMillisecond);

void BM_WriteReply(benchmark::State& state) {
  const Reply& r = TheReply();
  for (auto _ : state) benchmark::DoNotOptimize(ole_typeshift::variant2xml(r.value));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * r.utf8.size()));
}
BENCHMARK(BM_WriteReply)->Unit(benchmark::kMillisecond);

void BM_ReadReplyXmlrpcC(benchmark::State& state) {
  const Reply& r = TheReply();
  for (auto _ : state) ParseXmlrpcC(r);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * r.utf8.size()));
}
BENCHMARK(BM_ReadReplyXmlrpcC)->Unit(benchmark::kMillisecond);

// Both readers on the same reply in turn; ratio = our speed / xmlrpc-c's speed.
void BM_ReadRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Reply& r = TheReply();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ParseOurs(r);
    auto t1 = Clock::now();
    ParseXmlrpcC(r);
    auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  double mb = static_cast<double>(state.iterations()) * static_cast<double>(r.utf8.size()) / 1e6;
  state.counters["ours_MB/s"] = mb / ours;
  state.counters["xmlrpc-c_MB/s"] = mb / theirs;
  state.counters["ratio"] = theirs / ours;
  state.counters["reply_bytes"] = static_cast<double>(r.utf8.size());
}
BENCHMARK(BM_ReadRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
