// The RPC library's call class. So far: its process-wide set-up and the host resolver;
// the call engine itself joins later.
#pragma once

namespace xmlrpc {

class call_mt {
 public:
  // Seeds the library's random generator once per process and draws the first IV; false
  // when it already ran or the system's random source cannot be read.
  static bool initialize(const unsigned char* seed, unsigned int length);

  // Resolves `name` ("" means "localhost") on a thread of its own and reports through
  // `callback` exactly once, on that thread: (0, count, null-terminated list of 4-byte IPv4
  // addresses in network order) or (socket error, 0, null). The callback's value is the
  // thread's exit code; the list lives only during the call. Returns the thread's handle,
  // valid while it runs, or null for a null callback or when no thread can be started.
  static void* host2addr(const char* name, unsigned int (*callback)(int error, int count, char** addresses));
};

}  // namespace xmlrpc
