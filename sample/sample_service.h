// A stand-in for the online service that the sample installation logs in to: the test
// server's protocol half on the loopback, letting any member in with one account and taking
// the records of cleared stages. It is the tests' server, not the service.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace callwire_testing {
class ServiceTestServer;
}

namespace sample {

class SampleService {
 public:
  // Serves for `lifetimeMs` at the most.
  explicit SampleService(int lifetimeMs);
  ~SampleService();
  unsigned short Port() const;
  // What the program is given in VL3_SERVICE_ADDRESS.
  std::string Address() const;
  // The methods called so far, and any request that broke the protocol.
  std::vector<std::string> Methods() const;
  std::vector<std::string> Violations() const;

 private:
  std::unique_ptr<callwire_testing::ServiceTestServer> server_;
};

}  // namespace sample
