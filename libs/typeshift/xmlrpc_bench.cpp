// Reading and writing XML-RPC replies of 0.1 to 100 MB, against the xmlrpc-c library on the
// same value tree and the same text.
//
// Each side of each figure runs in processes of its own, forked after the test data is built,
// so that neither side meets the heap the other one left: each process warms up and reports
// the median processor time of its timed runs. Reading starts from the UTF-8 bytes as the
// session client receives them, so our side pays for the UTF-16 conversion the client does first;
// xmlrpc-c reads the UTF-8 bytes directly. Throughput counts the UTF-8 bytes of the reply on both
// sides; ratio = our speed / xmlrpc-c's.
//
// Freed memory stays in the process on both sides (malloc neither maps nor trims), as it does
// anyway below malloc's mmap threshold (32 MB at most). Otherwise every run with a large reply
// pays the first-touch page faults of its buffers again, which on the VM these figures come
// from cost about 10 us a page and swamp the code being measured.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmlrpc-c/base.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/typeshift/ole_typeshift.h"
#include "platform/base/text_encoding.h"

namespace {

// One reply: the value, the same value as an xmlrpc-c tree, and its text as it comes off the
// wire.
struct Reply {
  ole_variant value;
  xmlrpc_value* peer = nullptr;
  std::string utf8;
};

void Die(const char* what, const xmlrpc_env& env) {
  std::fprintf(stderr, "%s: %s\n", what, env.fault_string ? env.fault_string : "failed");
  std::abort();
}

// An array of the given values, built in one go (Add would copy the array once per element).
ole_variant ArrayOf(std::vector<ole_variant>& values) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(values.size()), 0};
  SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (!psa) std::abort();
  auto* slots = static_cast<VARIANT*>(psa->pvData);
  for (std::size_t i = 0; i < values.size(); ++i) slots[i] = values[i].Detach();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = psa;
  ole_variant out;
  out.Attach(v);
  return out;
}

// Nested structs and arrays of strings, ints, doubles, dates and base64: about 675 bytes of
// text per item.
ole_variant MakeValue(int items) {
  unsigned char blob[48];
  for (int i = 0; i < 48; ++i) blob[i] = static_cast<unsigned char>(i * 31);
  std::vector<ole_variant> list;
  list.reserve(static_cast<std::size_t>(items));
  for (int i = 0; i < items; ++i) {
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
    list.emplace_back(static_cast<VARIANT const*>(item));
  }
  COleVariantStruct top;
  top.Add("status", 0L);
  top.Add("items", ArrayOf(list));
  return ole_variant(static_cast<VARIANT const*>(top));
}

// The same value as xmlrpc-c holds it.
xmlrpc_value* PeerValue(xmlrpc_env& env, const VARIANT& v) {
  if (v.vt & VT_ARRAY) {
    SAFEARRAY* psa = v.parray;
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(psa, &vt);
    if (vt == VT_UI1)
      return xmlrpc_base64_new(&env, psa->rgsabound[0].cElements,
                               static_cast<const unsigned char*>(psa->pvData));
    const auto* cells = static_cast<const VARIANT*>(psa->pvData);
    if (psa->cDims == 1) {
      xmlrpc_value* a = xmlrpc_array_new(&env);
      for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) {
        xmlrpc_value* e = PeerValue(env, cells[i]);
        xmlrpc_array_append_item(&env, a, e);
        xmlrpc_DECREF(e);
      }
      return a;
    }
    xmlrpc_value* s = xmlrpc_struct_new(&env);
    for (ULONG k = 0; k < psa->rgsabound[1].cElements; ++k) {
      const VARIANT& name = cells[2 * k];
      std::string key =
          platform::Utf16ToUtf8(std::u16string_view(name.bstrVal, SysStringLen(name.bstrVal)));
      xmlrpc_value* e = PeerValue(env, cells[2 * k + 1]);
      xmlrpc_struct_set_value_n(&env, s, key.data(), key.size(), e);
      xmlrpc_DECREF(e);
    }
    return s;
  }
  switch (v.vt) {
    case VT_I4:
      return xmlrpc_int_new(&env, v.lVal);
    case VT_R8:
      return xmlrpc_double_new(&env, v.dblVal);
    case VT_BSTR: {
      std::string s =
          platform::Utf16ToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)));
      return xmlrpc_string_new_lp(&env, s.size(), s.data());
    }
    case VT_DATE: {
      SYSTEMTIME st;
      VariantTimeToSystemTime(v.date, &st);
      std::tm tm{};
      tm.tm_year = st.wYear - 1900;
      tm.tm_mon = st.wMonth - 1;
      tm.tm_mday = st.wDay;
      tm.tm_hour = st.wHour;
      tm.tm_min = st.wMinute;
      tm.tm_sec = st.wSecond;
      return xmlrpc_datetime_new_sec(&env, timegm(&tm));
    }
    default:
      std::fprintf(stderr, "no xmlrpc-c form for type %u\n", v.vt);
      std::abort();
  }
}

const Reply& ReplyOf(double megabytes) {
  static std::map<double, std::unique_ptr<Reply>> replies;
  std::unique_ptr<Reply>& r = replies[megabytes];
  if (r) return *r;
  r = std::make_unique<Reply>();
  r->value = MakeValue(static_cast<int>(megabytes * 1e6 / 675));
  xmlrpc_env env;
  xmlrpc_env_init(&env);
  r->peer = PeerValue(env, *static_cast<VARIANT const*>(r->value));
  if (env.fault_occurred) Die("xmlrpc-c value", env);
  xmlrpc_env_clean(&env);
  ole_variant param = ole_typeshift::variant2xml(r->value);
  std::u16string text = u"<?xml version=\"1.0\"?>\r\n<methodResponse><params>" +
                        std::u16string(param.c_str()) + u"</params></methodResponse>\r\n";
  r->utf8 = platform::Utf16ToUtf8(text);
  return *r;
}

void ReadOurs(const Reply& r) {
  // As the session client does: the UTF-8 reply to a UTF-16 string, then to the reader.
  std::u16string wide = platform::Utf8ToUtf16(r.utf8);
  ole_variant text(wide.c_str());
  ole_variant v = ole_typeshift::xml2variant(text);
  if (static_cast<VARIANT const*>(v)->vt != (VT_ARRAY | VT_VARIANT)) std::abort();
  benchmark::DoNotOptimize(v);
}

void ReadXmlrpcC(const Reply& r) {
  xmlrpc_env env;
  xmlrpc_env_init(&env);
  xmlrpc_value* result = nullptr;
  int faultCode = 0;
  const char* faultString = nullptr;
  xmlrpc_parse_response2(&env, r.utf8.data(), r.utf8.size(), &result, &faultCode, &faultString);
  if (env.fault_occurred || !result) Die("xmlrpc-c read", env);
  xmlrpc_DECREF(result);
  xmlrpc_env_clean(&env);
}

void WriteOurs(const Reply& r) {
  ole_variant text = ole_typeshift::variant2xml(r.value);
  if (static_cast<VARIANT const*>(text)->vt != VT_BSTR) std::abort();
  benchmark::DoNotOptimize(text);
}

void WriteXmlrpcC(const Reply& r) {
  xmlrpc_env env;
  xmlrpc_env_init(&env);
  xmlrpc_mem_block* out = xmlrpc_mem_block_new(&env, 0);
  xmlrpc_serialize_value(&env, out, r.peer);
  if (env.fault_occurred) Die("xmlrpc-c write", env);
  benchmark::DoNotOptimize(xmlrpc_mem_block_contents(out));
  xmlrpc_mem_block_free(out);
  xmlrpc_env_clean(&env);
}

// The processor time of this process, user and system (its page faults included), in seconds:
// on a shared machine, time spent waiting for a processor belongs to no side.
double ProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long MinorFaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Processor seconds per run of f in a child process: warmed up, then the median of at least
// three timed runs taking at least a second in all. spent grows by the child's whole
// time.
double MedianRun(void (*f)(const Reply&), const Reply& r, double& spent) {
  using Clock = std::chrono::steady_clock;
  auto begin = Clock::now();
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(fds[0]);
    // Warming up ends with a run that takes no fresh pages from the system: the heap takes a
    // few runs to settle for the largest replies.
    for (int warming = 0; warming < 5; ++warming) {
      long before = MinorFaults();
      f(r);
      if (MinorFaults() - before < 100) break;
    }
    std::vector<double> runs;
    double total = 0;
    while (runs.size() < 3 || total < 1.0) {
      double start = ProcessSeconds();
      f(r);
      runs.push_back(ProcessSeconds() - start);
      total += runs.back();
    }
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    double each = runs[runs.size() / 2];
    ssize_t n = write(fds[1], &each, sizeof each);
    _exit(n == sizeof each ? 0 : 1);
  }
  close(fds[1]);
  double each = 0;
  ssize_t n = read(fds[0], &each, sizeof each);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (n != sizeof each || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  spent += std::chrono::duration<double>(Clock::now() - begin).count();
  return each;
}

void Compare(benchmark::State& state, double megabytes, void (*ours)(const Reply&),
             void (*theirs)(const Reply&)) {
  const Reply& r = ReplyOf(megabytes);
  double mine = 0, peer = 0;
  for (auto _ : state) {
    // The sides take turns in up to three children each, and the best child counts: the
    // machine is shared, and a busy spell should not fall on one side only. A side whose
    // children have taken ten seconds already has had time enough to settle.
    double mineSpent = 0, peerSpent = 0;
    mine = MedianRun(ours, r, mineSpent);
    peer = MedianRun(theirs, r, peerSpent);
    for (int round = 1; round < 3; ++round) {
      if (mineSpent < 10) mine = std::min(mine, MedianRun(ours, r, mineSpent));
      if (peerSpent < 10) peer = std::min(peer, MedianRun(theirs, r, peerSpent));
    }
    state.SetIterationTime(mine);
  }
  double mb = static_cast<double>(r.utf8.size()) / 1e6;
  state.counters["MB/s"] = mb / mine;
  state.counters["xmlrpc-c_MB/s"] = mb / peer;
  state.counters["ratio"] = peer / mine;
  state.counters["reply_MB"] = mb;
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, 512u << 20);
  benchmark::Initialize(&argc, argv);
  const struct {
    const char* name;
    double megabytes;
  } sizes[] = {{"0.1MB", 0.1}, {"1MB", 1}, {"10MB", 10}, {"100MB", 100}};
  for (const auto& s : sizes) {
    double mb = s.megabytes;
    benchmark::RegisterBenchmark(
        (std::string("Read/") + s.name).c_str(),
        [mb](benchmark::State& st) { Compare(st, mb, ReadOurs, ReadXmlrpcC); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        (std::string("Write/") + s.name).c_str(),
        [mb](benchmark::State& st) { Compare(st, mb, WriteOurs, WriteXmlrpcC); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
