// A service client for tests of the session: the login steps, method calls, update scripts,
// keep-alive and logout send nothing; each is noted with its arguments and answers what the
// test chose. Host resolution and the key exchange stay the real ones.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "online/game_service_client.h"

namespace online_testing {

class RecordingClient : public GameServiceClient {
 public:
  ~RecordingClient() override;

  int Negotiate() override {
    calls.push_back("Negotiate");
    return answer;
  }
  int Authenticate(const char* memberId, const char* password) override {
    calls.push_back(std::string("Authenticate ") + memberId + " " + password);
    return answer;
  }
  int Login(const char* accountId, const std::vector<std::int32_t>& wn) override {
    std::string call = std::string("Login ") + accountId;
    for (std::int32_t n : wn) call += " " + std::to_string(n);
    calls.push_back(call);
    return answer;
  }
  int CallMethod(int kind, const std::uint8_t* data, std::uint32_t length) override {
    calls.push_back("CallMethod " + std::to_string(kind) + " " + std::to_string(length));
    sent.assign(data, data + length);
    return answer;
  }
  int StartUpdateScript(HWND, UINT message, const char* script) override {
    calls.push_back("StartUpdateScript " + std::to_string(message) + " " + script);
    return answer;
  }
  void DeleteUpdateRunner() override { calls.push_back("DeleteUpdateRunner"); }
  void CancelUpdateScript() override { calls.push_back("CancelUpdateScript"); }
  void TickKeepAlive() override { ++keepAliveTicks; }
  int Logout() override;

  std::vector<std::string> calls;
  std::vector<std::uint8_t> sent;  // the data of the last method call
  int keepAliveTicks = 0;
  int answer = 1;  // 1 sent, 0 refused
};

// The client the factory made last; null once it is gone.
inline RecordingClient* g_recordingClient = nullptr;
// Logouts asked of any recording client.
inline int g_recordedLogouts = 0;

inline int RecordingClient::Logout() {
  calls.push_back("Logout");
  ++g_recordedLogouts;
  return 1;
}

inline RecordingClient::~RecordingClient() {
  if (g_recordingClient == this) g_recordingClient = nullptr;
}

inline std::unique_ptr<GameServiceClient> MakeRecordingClient() {
  auto client = std::make_unique<RecordingClient>();
  g_recordingClient = client.get();
  return client;
}

}  // namespace online_testing
