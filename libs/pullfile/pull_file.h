// The download library: one file over HTTP (GET) on a worker thread, written to a local
// path, with the outcome reported through virtual operations called on that worker.
#pragma once

#define PULLFILE_API __attribute__((visibility("default")))

class CHttpFile;
struct pull_state;
struct pull_job;

class PULLFILE_API pull_file {
 public:
  // Connection settings, read once by open().
  class PULLFILE_API session_info {
   public:
    virtual ~session_info();
    virtual const char* host() const = 0;
    virtual unsigned short port() const = 0;
    virtual const char* path() const = 0;
    virtual unsigned int access_type() const = 0;  // 0 system settings, 1 direct, 3 named proxy
    virtual const char* proxy_server() const = 0;  // "host:port", used when access_type is not 0
    virtual const char* user_name() const = 0;
    virtual const char* password() const = 0;
  };

  pull_file();
  explicit pull_file(unsigned short version);  // low byte major, high byte minor
  // A copy is a new idle object: nothing of the source is shared or copied.
  pull_file(const pull_file& other);
  pull_file& operator=(const pull_file& other);
  // Stops the worker as terminate(5000) does. A derived class whose overrides use its own
  // members should cancel() in its own destructor.
  virtual ~pull_file();

  // Starts the download; false (and nothing happens) while a worker runs.
  bool open(const session_info* settings, const char* local_path);
  // Kept for the interface; does nothing.
  bool open(const char* host, unsigned short port, const char* path, const char* local_path);
  // Asks the worker to stop; the transfer is aborted, so the wait is short and bounded.
  void cancel();
  // Asks the worker to stop and waits up to ms; false when it has not ended by then (it is
  // kept, and ends at its next stop check).
  bool terminate(unsigned long ms);
  // True while the worker runs; once it has ended, forgets it and reports false.
  bool is_running();

  // Called on the worker thread. Defaults as documented in pull_file.cpp.
  virtual void complete();
  virtual unsigned int down_start(unsigned long status, unsigned long length);
  virtual unsigned int progress(unsigned long bytes);
  virtual unsigned int down_end(unsigned int total);
  virtual unsigned int error(unsigned int code, unsigned int value);

  // The worker's steps; only the worker calls them.
  static unsigned long callback(void* job);
  static unsigned int _callback(pull_job* job);
  static unsigned int _recv(CHttpFile* request, pull_job* job);

 private:
  pull_state* state_;
};
