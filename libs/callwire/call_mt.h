// The RPC library's call class: key exchange, sealed and compressed calls, keep-alive and
// key destruct against the service, each on a worker thread of the object, with the outcome
// reported through the virtual operations below (called on that worker thread).
#pragma once
#include "libs/callwire/callwire_api.h"
#include "libs/callwire/xmlrpc_request.h"
#include "libs/callwire/xmlrpc_response.h"

namespace xmlrpc {

struct call_state;

class CALLWIRE_API call_mt {
 public:
  // Connection settings, read once when an operation starts.
  class CALLWIRE_API session_info {
   public:
    virtual ~session_info();
    virtual const char* host() const = 0;
    virtual unsigned short port() const = 0;
    virtual const char* path() const = 0;
    virtual unsigned int access_type() const = 0;  // 0: the system's settings
    virtual const char* proxy_server() const = 0;  // only with an access type other than 0
    virtual const char* user_name() const = 0;
    virtual const char* password() const = 0;
    virtual unsigned int option_count() const = 0;
    // Fills option_count() option ids and their values (set on the HTTP session).
    virtual void get_options(unsigned int* ids, unsigned int* values) const = 0;
    virtual int compress() const = 0;  // nonzero: deflate the text of a call
  };
  class CALLWIRE_API session_info2 : public session_info {
   public:
    virtual unsigned int retry_count() const = 0;  // attempts while the server cannot be reached
    virtual unsigned int retry_wait() const = 0;   // ms before each further attempt
  };

  call_mt();
  explicit call_mt(unsigned short version);  // low byte major, high byte minor (769 = 1.3)
  // Stops a running worker. One that has not ended after 5000 ms is left to finish on its
  // own: it calls no virtual operation and touches nothing of this object afterwards.
  virtual ~call_mt();
  call_mt(const call_mt&) = delete;
  call_mt& operator=(const call_mt&) = delete;

  // Seeds the library's random generator once per process and draws the first IV; false
  // when it already ran or the system's random source cannot be read.
  static bool initialize(const unsigned char* seed, unsigned int length);

  // Resolves `name` ("" means "localhost") on a thread of its own and reports through
  // `callback` exactly once, on that thread: (0, count, null-terminated list of 4-byte IPv4
  // addresses in network order) or (socket error, 0, null). The callback's value is the
  // thread's exit code; the list lives only during the call. Returns the thread's handle,
  // valid while it runs, or null for a null callback or when no thread can be started.
  static void* host2addr(const char* name,
                         unsigned int (*callback)(int error, int count, char** addresses));

  // Each starts a worker and returns true, or returns false (and nothing happens) when its
  // precondition fails or a worker still runs. A plain session_info allows one attempt.
  bool key_exchange(const session_info* info);  // refused when established
  bool key_exchange(const session_info2* info);
  bool key_destruct(const session_info* info);  // refused when not established
  bool key_destruct(const session_info2* info);
  bool send(const request& call, const session_info* info);
  bool send(const request& call, const session_info2* info);
  bool keep_alive(const session_info* info);  // one attempt, whatever the settings say
  bool keep_alive(const session_info2* info);
  // Older forms kept for callers; they do nothing and return false.
  bool key_exchange(const char* host, unsigned short port, const char* path);
  bool key_destruct(const char* host, unsigned short port, const char* path);
  bool send(const request& call, unsigned long a, unsigned long b);
  bool send(const char* host, const request* call, unsigned long a, unsigned long b);

  bool is_established() const;
  // True while a worker runs; releases the thread of one that has ended.
  bool is_running();
  // Waits up to ms for a stop request (consuming it); workers use it.
  bool is_terminating(unsigned long ms) const;
  bool is_terminating() const { return is_terminating(0); }

  // The stored session key (a copy of 4168 bytes), or null; valid until the key is replaced
  // or freed (a key exchange or key destruct), so callers copy it while no worker runs.
  const unsigned int* get_crypto_key() const;
  // For versions below 1.2 sets established = (key != null) first; a non-null key then
  // replaces the stored copy. The name is not used.
  void set_crypto_key(const char* name, unsigned int* key, unsigned int length);
  const char* get_session_id() const { return nullptr; }

  const char* get_user_agent() const;
  void set_user_agent(const char* text);  // null clears
  // "VemoPS/1.3 (app/major.minor; Win32)" for version 1.3, else the "compatible" form.
  void set_user_agent(const char* application, unsigned int major, unsigned int minor);

  unsigned long get_error() const;
  void set_error(unsigned long code);
  void reset_error() { set_error(0); }

  // ---- overridable operations (called by the library on the worker thread) -----------
  virtual const char* host();                                          // "127.0.0.1"
  virtual unsigned short port();                                       // 0
  virtual const char* path();                                          // ""
  virtual unsigned int receive(response& reply, const request* call);  // 0
  virtual unsigned int error(unsigned int code, const request* call);  // code
  virtual void complete();
  // Status 200 opens the session. Overrides that keep this behaviour call it first.
  virtual unsigned int key_exchange_done(int status, const char* text);
  // Closes the session and frees the key. Overrides call it first.
  virtual unsigned int key_destruct_done(int status);
  virtual unsigned int keepalive_done(int status);

 protected:
  // Asks a running worker to stop (its transfer is aborted) and waits up to ms; false when
  // it has not ended by then (it is left to finish alone and reports nothing). A derived
  // class whose overrides use its own members calls this first in its destructor.
  bool stop_worker(unsigned long ms);

 private:
  friend struct call_job;
  bool start_worker(struct call_job* job);

  call_state* state_;
};

}  // namespace xmlrpc
