// The asynchronous host resolver: one thread per lookup, the result through a callback.
#include "libs/callwire/host_resolution.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "libs/callwire/call_mt.h"
#include "platform/base/sync.h"

namespace callwire {
namespace {

std::atomic<HostResolver> g_HostResolver{nullptr};

using ResolveCallback = unsigned int (*)(int error, int count, char** addresses);

// Handed over to ResolverThread, which deletes it after the lookup; host2addr deletes it only when
// no thread could be created. The name is a copy, so the lookup does not depend on the caller's
// string.
struct ResolveJob {
  std::string name;
  ResolveCallback callback;
  HANDLE thread = nullptr;
};

// Calls the callback exactly once on either path and passes its return value on, which becomes the
// thread's exit code. The list points into a local vector, so the callback must copy what it wants
// to keep.
unsigned int Resolve(const std::string& name, ResolveCallback callback) {
  std::vector<Ipv4Address> addresses;
  in_addr dotted{};
  if (inet_pton(AF_INET, name.c_str(), &dotted) == 1) {
    Ipv4Address a;
    std::memcpy(a.data(), &dotted, 4);
    addresses.push_back(a);
  } else {
    HostResolver resolver = g_HostResolver.load();
    const int error = (resolver ? resolver : system_host_resolver)(name.c_str(), addresses);
    // A resolver that reports success but adds no address is turned into WSANO_DATA, so an error
    // of 0 comes with at least one address.
    if (error != 0 || addresses.empty())
      return callback(error != 0 ? error : WSANO_DATA, 0, nullptr);
  }
  // Built only once the addresses are complete, since a growing vector would move them and leave
  // these pointers dangling.
  std::vector<char*> list;
  for (auto& a : addresses) list.push_back(reinterpret_cast<char*>(a.data()));
  list.push_back(nullptr);
  // The count is the address size in 4-byte units, as the caller expects: 1 for IPv4.
  return callback(0, 1, list.data());
}

DWORD ResolverThread(LPVOID param) {
  ResolveJob* job = static_cast<ResolveJob*>(param);
  const unsigned int code = Resolve(job->name, job->callback);
  // The thread closes the same handle host2addr returned, so the caller must not close it, nor
  // rely on it once the callback has finished.
  CloseHandle(job->thread);
  delete job;
  return code;
}

}  // namespace

int socket_error_from_gai(int gai_error) {
  switch (gai_error) {
    case 0:
      return 0;
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return WSANO_DATA;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    case EAI_MEMORY:
      return WSA_NOT_ENOUGH_MEMORY;
    // EAI_FAIL and EAI_SYSTEM, among others, end up here.
    default:
      return WSANO_RECOVERY;
  }
}

int system_host_resolver(const char* name, std::vector<Ipv4Address>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(name, nullptr, &hints, &found);
  if (rc != 0) return socket_error_from_gai(rc);
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
    Ipv4Address a;
    std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
    // Keeps the order getaddrinfo gave and drops repeats, so a host listed twice yields one entry.
    if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
  }
  freeaddrinfo(found);
  return addresses.empty() ? WSANO_DATA : 0;
}

void set_host_resolver(HostResolver resolver) { g_HostResolver.store(resolver); }

}  // namespace callwire

void* xmlrpc::call_mt::host2addr(const char* name, unsigned int (*callback)(int, int, char**)) {
  if (!callback) return nullptr;
  // A null or empty name looks up localhost.
  auto* job = new callwire::ResolveJob{(name && *name) ? name : "localhost", callback};
  // Suspended, so the thread knows its own handle before it can close it.
  HANDLE thread =
      CreateThread(nullptr, 0, callwire::ResolverThread, job, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    delete job;
    return nullptr;
  }
  job->thread = thread;
  ResumeThread(thread);
  return thread;
}
