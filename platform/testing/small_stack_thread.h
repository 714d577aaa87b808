// A thread of its own with a small stack, for tests that show code does not recurse with the
// depth of its data.
#pragma once
#include <pthread.h>

#include <cstddef>

namespace platform::testing {

// Runs run(arg) on a new thread with a stack of `stackBytes` and waits for its end; false when
// the thread could not be started.
inline bool RunOnSmallStack(std::size_t stackBytes, void* (*run)(void*), void* arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, run, arg) == 0;
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace platform::testing
