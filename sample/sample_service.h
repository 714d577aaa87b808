// A stand-in for the online service that the sample installation logs in to: the test
// server's protocol half on the loopback, letting any member in with one account and scoring
// the records of cleared stages. It is the tests' server, not the service.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace callwire_testing {
class ServiceTestServer;
}

namespace sample {

// A cleared stage's record as the game sends it, and the reply: twelve 32-bit integers each.
// The record: score item (1 when the officer carries it), KO count, knocked-out officer points,
// time limit and elapsed time (frames, 60 a second), bonus points, merit, bodyguard KOs,
// bodyguards at the start and alive, team level, team experience. The reply: the KO, officer,
// time and bonus terms, the stage score, the new merit, three bodyguard terms, the bodyguard
// experience gained, the team's new experience and level.
using StageWords = std::array<std::int32_t, 12>;

// The stand-in's reply to a record: the four score terms by the game's own rules for a stage's
// points, the stage score their sum (0..99999), and for the rest its fixed choice (merit 99999,
// no bodyguard terms, team experience 9999 at level 19). Nothing for a record whose terms
// cannot be read (a count, points or time outside what the game sends); `why` then says which.
std::optional<StageWords> ScoreStageRecord(const StageWords& record, std::string* why = nullptr);

// The whole reply text to a "valdo3.clearGame" call with this parameter text (the struct of
// `fn` and `dt`, the 48-byte record as base64): the scored record, or a fault that names what
// could not be read.
std::string ClearGameReply(const std::string& params);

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
  // The records of the "valdo3.clearGame" calls so far, as they came; a record that did not
  // read as one is left out.
  std::vector<StageWords> StageRecords() const;

 private:
  std::unique_ptr<callwire_testing::ServiceTestServer> server_;
};

}  // namespace sample
