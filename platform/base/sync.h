// Kernel objects: critical sections, events, mutexes, threads and the waits on them.
// Every HANDLE of this layer (files included) is closed with CloseHandle.
#pragma once
#include <atomic>
#include <mutex>

#include "platform/base/types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// A recursive lock, like the Win32 critical section.
struct CRITICAL_SECTION {
  std::recursive_mutex* impl = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(CRITICAL_SECTION* cs);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD spin);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x4;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
inline constexpr DWORD SYNCHRONIZE = 0x100000;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Queue-status flags of MsgWaitForMultipleObjects: any of them wakes on any message.
inline constexpr DWORD QS_ALLEVENTS = 0x04BF;
inline constexpr DWORD QS_ALLINPUT = 0x04FF;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name);
#define CreateEvent CreateEventA
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
#define OpenEvent OpenEventA
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Named events and mutexes: a name another of this user's processes (with the same settings
// folder) has open answers ERROR_ALREADY_EXISTS to the create and opens with the open. Waits,
// signals and ownership act within this process only.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name);
#define CreateMutex CreateMutexA
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
#define OpenMutex OpenMutexA
BOOL ReleaseMutex(HANDLE mutex);

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, LPDWORD threadId);
// The C runtime's thread start; the handle is closed when the thread ends.
std::uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* arg);
DWORD ResumeThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);  // a hint only
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();
void ExitThread(DWORD code);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// Also returns WAIT_OBJECT_0 + count when a message arrives in the calling thread's queue.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);
BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, HANDLE* dst, DWORD access,
                     BOOL inherit, DWORD options);

LONG InterlockedIncrement(volatile LONG* v);
LONG InterlockedDecrement(volatile LONG* v);
LONG InterlockedExchange(volatile LONG* v, LONG value);
LONG InterlockedCompareExchange(volatile LONG* v, LONG exchange, LONG comparand);

namespace platform {

// Base of every object a HANDLE refers to. Reference counted: a running thread keeps
// its own object alive after the caller closes the handle.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  // Called with the wait lock held.
  virtual bool IsSignaled(DWORD threadId) const {
    (void)threadId;
    return false;
  }
  virtual void Acquire(DWORD threadId) { (void)threadId; }
  virtual bool Waitable() const { return false; }

  int openHandles = 1;  // guarded by the handle table's lock

 private:
  std::atomic<int> refs_{1};
};

// Wraps a new object into a handle (taking the creator's reference).
HANDLE MakeHandle(KernelObject* object);
// The object behind a handle, or null for a null, invalid or foreign handle.
KernelObject* ObjectFromHandle(HANDLE handle);

// The one lock under which signal states change; waiters are woken by NotifyWaiters.
std::mutex& WaitLock();
void NotifyWaiters();

}  // namespace platform
