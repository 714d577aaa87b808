// Host-name resolution behind xmlrpc::call_mt::host2addr, with the socket error numbers
// the online client interprets.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace callwire {

inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;
inline constexpr int WSA_NOT_ENOUGH_MEMORY = 8;

using Ipv4Address = std::array<std::uint8_t, 4>;  // network byte order

// Looks up the IPv4 addresses of a host name; 0 on success (at least one address), else one
// of the error numbers above.
using HostResolver = int (*)(const char* name, std::vector<Ipv4Address>& addresses);

// The system's resolver (getaddrinfo, IPv4 only).
int system_host_resolver(const char* name, std::vector<Ipv4Address>& addresses);
// Replaces the resolver host2addr uses (tests have no DNS); null restores the system's.
void set_host_resolver(HostResolver resolver);

// The error number for a getaddrinfo result.
int socket_error_from_gai(int gai_error);

}  // namespace callwire
