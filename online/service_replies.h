// Reply objects: what a parsed service reply carries from the RPC worker thread to the main
// thread, and the parse and make operations that build them from a reply value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libs/typeshift/ole_variant.h"

// An update the service offers; -1 until filled. fr non-zero marks a required update, ps is
// the update script.
struct UpdateEntry {
  std::int32_t pc = -1;
  std::int32_t sc = -1;
  std::int32_t pl = -1;
  std::int32_t fr = -1;
  std::string ps;
};

// One of the member's accounts. st: 0 valid, 1 suspended, 2 invalid.
struct AccountEntry {
  std::int32_t pc = -1;
  std::int32_t ax = -1;
  std::string ac;  // account id
  std::int32_t st = -1;
};

struct SummaryEntry {
  std::int32_t sl = -1;
  std::vector<std::uint8_t> dt;
};

// Owned by whoever holds it last: the client's pending reply, then the posted message, then
// the main thread's handler, which deletes it.
class ServiceReply {
 public:
  virtual ~ServiceReply();
};

class FaultReply : public ServiceReply {
 public:
  std::int32_t code = -1;
  std::string text;
};

// Update kinds of a negotiation reply.
inline constexpr int kNoUpdate = 0;
inline constexpr int kRequiredUpdate = 1;
inline constexpr int kOptionalUpdate = 2;

class NegotiationReply : public ServiceReply {
 public:
  int ok = 0;  // 1 when the service is available
  std::vector<UpdateEntry> updates;
  std::vector<std::string> pages;  // notice pages

  // The update the reply offers, and its script in *script (left alone for kNoUpdate). The
  // first entry with fr non-zero decides whether it is required; a required update runs that
  // entry's script, an optional one the first non-empty script.
  int SelectUpdate(std::string* script) const;
};

class AuthenticationReply : public ServiceReply {
 public:
  std::vector<UpdateEntry> updates;
  std::vector<std::int32_t> wn;
  std::vector<std::string> pages;  // server messages
  std::vector<AccountEntry> accounts;
};

class LoginReply : public ServiceReply {
 public:
  std::string text;
};

class MethodReply : public ServiceReply {
 public:
  std::int32_t rt = 0;
  std::int32_t fn = -1;
  std::vector<std::uint8_t> data;
};

class SummaryReply : public MethodReply {
 public:
  std::vector<SummaryEntry> summary;
};

// Read a reply value into a form; true when the members the form requires were present.
// Missing or mistyped members leave the defaults, incomplete list entries are skipped, server
// texts become game text (Shift-JIS). They never throw: they run on the RPC worker thread.
bool ReadFault(const ole_variant& value, FaultReply& form);
bool ReadNegotiationReply(const ole_variant& value, NegotiationReply& form);
bool ReadAuthenticationReply(const ole_variant& value, AuthenticationReply& form);
bool ReadLoginReply(const ole_variant& value, LoginReply& form);
bool ReadMethodReply(const ole_variant& value, MethodReply& form);
bool ReadSummaryReply(const ole_variant& value, SummaryReply& form);

// The client's parse operations and the make operations they end in. Each parse operation
// returns 0 and makes nothing for an empty value; otherwise it reads the value and returns
// what its make operation returns. The make operations copy the form into a new reply object
// and keep it as the pending reply, which the client hands over with its call-finished message.
class ServiceReplyParser {
 public:
  ServiceReplyParser() = default;
  ServiceReplyParser(const ServiceReplyParser&) = delete;
  ServiceReplyParser& operator=(const ServiceReplyParser&) = delete;
  virtual ~ServiceReplyParser();

  int ParseFault(const ole_variant& value);
  int ParseNegotiationReply(const ole_variant& value);
  int ParseAuthenticationReply(const ole_variant& value);
  int ParseLoginReply(const ole_variant& value);
  // A summary reply for valdo3.getSummary (made only in the summary call state), the generic
  // method reply for every other method.
  virtual int ParseMethodReply(int state, int kind, const ole_variant& value);

  // The object made by the last parse (null when none); the caller owns it.
  ServiceReply* TakePendingReply();

 protected:
  virtual int MakeFaultReply(const FaultReply& form);
  virtual int MakeNegotiationReply(const NegotiationReply& form);
  virtual int MakeAuthenticationReply(const AuthenticationReply& form);
  virtual int MakeLoginReply(const LoginReply& form);
  virtual int MakeMethodReply(const MethodReply& form);
  virtual int MakeSummaryReply(const SummaryReply& form);

  void SetPendingReply(ServiceReply* reply);

 private:
  ServiceReply* pending_ = nullptr;
};
