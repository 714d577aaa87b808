/*
 * Checks host2addr from call to callback, with a fake resolver in place of DNS, and then the error
 * mapping and the system resolver on their own. Each lookup reports on its own thread through
 * Record, which stores an Outcome in a global list and wakes the waiting test. The mutex guards
 * that list and the log of names the fake was asked for. The fixture installs the fake and empties
 * both lists before a test, and restores the system resolver afterwards.
 */
#include "libs/callwire/host_resolution.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/callwire/call_mt.h"

namespace callwire {
namespace {

// The callback has no context, so results meet the test here.
struct Outcome {
  // No expected result has -1 here, so a default Outcome, returned after a timeout, fails the
  // checks on it.
  int error = -1;
  int count = -1;
  bool nullList = false;
  std::vector<Ipv4Address> addresses;
  std::thread::id thread;
};
std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<Outcome> g_outcomes;
std::vector<std::string> g_lookups;  // names the fake resolver was asked for

// Runs on the lookup's thread. It copies the addresses because the list is gone once it returns,
// and it takes the lock only to store the finished result.
unsigned int Record(int error, int count, char** list) {
  Outcome o;
  o.error = error;
  o.count = count;
  o.nullList = list == nullptr;
  // Stops at the null pointer that ends the list; a null list, as passed on failure, gives no
  // addresses.
  for (char** p = list; p && *p; ++p) {
    Ipv4Address a;
    std::memcpy(a.data(), *p, 4);
    o.addresses.push_back(a);
  }
  o.thread = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_outcomes.push_back(o);
  g_cv.notify_all();
  return 7;
}

// Knows localhost, a host with two addresses and a host without any; other names are not found.
// Several lookup threads may run it at once, so the log is written under the lock.
int FakeResolver(const char* name, std::vector<Ipv4Address>& out) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lookups.push_back(name);
  }
  const std::string n = name;
  if (n == "localhost") {
    out.push_back({127, 0, 0, 1});
    return 0;
  }
  if (n == "two.example") {
    out.push_back({192, 0, 2, 1});
    out.push_back({192, 0, 2, 2});
    return 0;
  }
  if (n == "nodata.example") return WSANO_DATA;
  return WSAHOST_NOT_FOUND;
}

class HostToAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host_resolver(FakeResolver);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_outcomes.clear();
    g_lookups.clear();
  }
  void TearDown() override { set_host_resolver(nullptr); }

  // Starts one lookup and takes its result off the list, so a test can call it repeatedly. The
  // predicate is tested before waiting, so a callback that ran before the wait began is not
  // missed.
  Outcome Resolve(const char* name) {
    EXPECT_NE(xmlrpc::call_mt::host2addr(name, Record), nullptr);
    std::unique_lock<std::mutex> lock(g_mutex);
    EXPECT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(10), [] { return !g_outcomes.empty(); }));
    // A failed EXPECT does not stop the function, so a timeout must be caught before front()
    // touches an empty list.
    if (g_outcomes.empty()) return {};
    Outcome o = g_outcomes.front();
    g_outcomes.erase(g_outcomes.begin());
    return o;
  }
  std::vector<std::string> Lookups() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lookups;
  }
};

TEST_F(HostToAddress, NullCallbackStartsNothing) {
  EXPECT_EQ(xmlrpc::call_mt::host2addr("localhost", nullptr), nullptr);
}

TEST_F(HostToAddress, EmptyNameResolvesLocalhostOnItsOwnThread) {
  Outcome o = Resolve("");
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(o.count, 1);
  EXPECT_EQ(o.addresses, (std::vector<Ipv4Address>{{127, 0, 0, 1}}));
  EXPECT_NE(o.thread, std::this_thread::get_id());
  // The fake saw the substituted name, which shows that the empty one was replaced before the
  // resolver ran.
  EXPECT_EQ(Lookups(), std::vector<std::string>{"localhost"});
}

TEST_F(HostToAddress, DottedAddressesNeedNoLookup) {
  Outcome a = Resolve("192.0.2.7");
  EXPECT_EQ(a.error, 0);
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.addresses, (std::vector<Ipv4Address>{{192, 0, 2, 7}}));
  Outcome b = Resolve("10.1.2.3");
  EXPECT_EQ(b.addresses, (std::vector<Ipv4Address>{{10, 1, 2, 3}}));
  // An empty log proves that neither address reached the resolver.
  EXPECT_TRUE(Lookups().empty());
}

TEST_F(HostToAddress, AllAddressesOfAHostInAZeroTerminatedList) {
  Outcome o = Resolve("two.example");
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(o.count, 1);  // the address size in 4-byte units, not the number of entries
  EXPECT_EQ(o.addresses, (std::vector<Ipv4Address>{{192, 0, 2, 1}, {192, 0, 2, 2}}));
}

TEST_F(HostToAddress, FailuresCarryTheSocketErrorAndNoList) {
  for (auto [name, error] :
       {std::pair{"no-such-host.example", WSAHOST_NOT_FOUND}, {"nodata.example", WSANO_DATA}}) {
    Outcome o = Resolve(name);
    EXPECT_EQ(o.error, error) << name;
    EXPECT_EQ(o.count, 0);
    EXPECT_TRUE(o.nullList);
  }
}

TEST_F(HostToAddress, ManyLookupsAtOnceEachCallBackOnce) {
  // Odd indexes ask for localhost and even ones for an unknown host, so 8 of the 16 lookups
  // succeed.
  for (int i = 0; i < 16; ++i)
    ASSERT_NE(xmlrpc::call_mt::host2addr(i % 2 ? "localhost" : "nowhere.example", Record), nullptr);
  std::unique_lock<std::mutex> lock(g_mutex);
  ASSERT_TRUE(
      g_cv.wait_for(lock, std::chrono::seconds(10), [] { return g_outcomes.size() >= 16; }));
  // The lock is released during the pause so that a surplus callback could still record itself and
  // push the count above 16.
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  lock.lock();
  EXPECT_EQ(g_outcomes.size(), 16u);
  int ok = 0;
  for (const Outcome& o : g_outcomes) ok += o.error == 0;
  EXPECT_EQ(ok, 8);
}

TEST(HostResolution, GetaddrinfoErrorsMapToSocketErrors) {
  const std::pair<int, int> cases[] = {{0, 0},
                                       {EAI_NONAME, WSAHOST_NOT_FOUND},
                                       {EAI_NODATA, WSANO_DATA},
                                       {EAI_ADDRFAMILY, WSANO_DATA},
                                       {EAI_AGAIN, WSATRY_AGAIN},
                                       {EAI_FAIL, WSANO_RECOVERY},
                                       {EAI_MEMORY, WSA_NOT_ENOUGH_MEMORY},
                                       {EAI_SYSTEM, WSANO_RECOVERY}};
  for (auto [gai, wsa] : cases) EXPECT_EQ(socket_error_from_gai(gai), wsa) << gai;
}

TEST(HostResolution, SystemResolverFindsLocalhostWithoutDns) {
  std::vector<Ipv4Address> addresses;
  ASSERT_EQ(system_host_resolver("localhost", addresses), 0);  // answered from the hosts file
  ASSERT_FALSE(addresses.empty());
  // Only the first byte is compared, because the whole 127 block is loopback.
  EXPECT_EQ(addresses[0][0], 127);
}

}  // namespace
}  // namespace callwire
