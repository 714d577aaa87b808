// The service's vocabulary as the game speaks it: login steps and methods with their call
// states, and the one struct parameter each call sends.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/typeshift/ole_variant.h"

// Call states of the client: 0 idle, the three login steps, the keep-alive, then one per method.
inline constexpr int kCallStateIdle = 0;
inline constexpr int kCallStateNegotiation = 1;
inline constexpr int kCallStateAuthentication = 2;
inline constexpr int kCallStateLogin = 3;
inline constexpr int kCallStateKeepAlive = 4;
inline constexpr int kCallStateExternal = 5;
inline constexpr int kCallStateSummary = 10;

// The leading full stop belongs to the login steps' method names.
inline constexpr const char* kNegotiationMethod = ".negotiation";
inline constexpr const char* kAuthenticationMethod = ".authentication";
inline constexpr const char* kLoginMethod = ".login";

// Request kinds a caller passes for a method call; the game sends only the stage record.
inline constexpr int kMethodClearGame = 1;
inline constexpr int kMethodGetSummary = 21;

inline constexpr std::int32_t kTitleCode = 901301;

// The method name and call state of a request kind; unknown kinds go to "valdo3.external".
const char* MethodNameForKind(int kind);
int StateForKind(int kind);

// One product the client reports; -1 marks a field as absent.
struct ProductEntry {
  std::int32_t pc = -1;
  std::int32_t sc = -1;
  std::int32_t pl = -1;
};

// Each Build gives the call's only parameter: a struct, or an empty value when no member
// was added. Integers go as XML-RPC int, texts as strings, bytes as base64.
struct NegotiationParams {
  std::vector<ProductEntry> products;
  ole_variant Build() const;
};

struct AuthenticationParams {
  const char* memberId = nullptr;  // game text; left out when null
  const char* password = nullptr;
  std::vector<ProductEntry> products;
  ole_variant Build() const;
};

struct LoginParams {
  const char* accountId = nullptr;
  std::vector<std::int32_t> wn;
  ole_variant Build() const;
};

// Overwrites every text and byte string inside a value (strings, arrays and structs), so what
// it carried is gone before it is released.
void WipeVariant(VARIANT& value);

struct MethodParams {
  std::int32_t fn = -1;  // left out when negative
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  ole_variant Build() const;
};
