// Handles, events, mutexes, threads and waits, all under one wait lock.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/base/messages.h"
#include "platform/base/queue_internal.h"
#include "platform/base/shared_names.h"
#include "platform/base/sync.h"

namespace platform {
namespace {

// The tables below are made on first use and never destroyed: threads of the program and of
// the libraries may still wait, post or close handles while the process exits.
constinit std::mutex g_waitLock;
// One condition variable serves all objects, together with g_waitLock. A change wakes every
// waiter, and each looks again at its own objects.
std::condition_variable& WaitCv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

// Live handles, so a stale or foreign handle is refused instead of dereferenced.
std::set<KernelObject*>& LiveObjects() {
  static auto* objects = new std::set<KernelObject*>;
  return *objects;
}
// Guards the live set, the two name tables and the openHandles counts. The signaled state of
// objects belongs to g_waitLock instead.
constinit std::mutex g_liveLock;

// An event whose state is read and changed under g_waitLock. A manual-reset one stays signaled
// when a wait takes it, so every waiter gets through; otherwise the first wait to take it clears
// it and the rest sleep on.
class EventObject : public KernelObject {
 public:
  EventObject(bool manual, bool state) : manual_(manual), signaled_(state) {}
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return signaled_; }
  void Acquire(DWORD) override {
    if (!manual_) signaled_ = false;
  }
  void Set(bool v) { signaled_ = v; }

 private:
  bool manual_;
  bool signaled_;
};

// A mutex its owner may take again: it counts as signaled for the owner as well as when free.
// owner_ is 0 exactly when count_ is 0. Taken twice by one thread, count_ is 2; the first release
// leaves it owned, the second frees it.
class MutexObject : public KernelObject {
 public:
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }
  void Acquire(DWORD tid) override {
    owner_ = tid;
    ++count_;
  }
  bool ReleaseBy(DWORD tid) {
    if (owner_ != tid || count_ == 0) return false;
    if (--count_ == 0) owner_ = 0;
    return true;
  }

 private:
  DWORD owner_ = 0;
  int count_ = 0;
};

// A thread seen through its handle. It becomes signaled when `finished` is set and nothing here
// clears that again, so later waits succeed at once.
class ThreadObject : public KernelObject {
 public:
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return finished; }
  bool finished = false;
  bool suspended = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD id = 0;
  int priority = THREAD_PRIORITY_NORMAL;
};

// Named objects of this process; their names are shared with this user's other processes
// (shared_names.h): the claim each holds.
std::map<std::string, KernelObject*>& Names() {
  static auto* names = new std::map<std::string, KernelObject*>;
  return *names;
}
// The descriptor behind each object's shared name. An object whose claim gave no descriptor has no
// entry.
std::map<KernelObject*, int>& NameClaims() {
  static auto* claims = new std::map<KernelObject*, int>;
  return *claims;
}

// Ids start at 1, since 0 means "no id yet" in t_threadId and "no owner" in a mutex.
std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;
thread_local ThreadObject* t_threadObject = nullptr;

// Thrown by ExitThread and caught where CreateThread calls the start routine, so the thread's
// stack unwinds and its destructors run.
struct ThreadExit {
  DWORD code;
};

// Tests the objects and takes them in one step; the caller holds g_waitLock, so no other thread
// can take one in between.
bool WaitSatisfied(DWORD count, KernelObject* const* objs, bool waitAll, DWORD tid, DWORD* which) {
  if (waitAll) {
    // Nothing is taken until all are signaled. With a signaled auto-reset event and a mutex
    // another thread holds, the event stays signaled for other waiters.
    for (DWORD i = 0; i < count; ++i)
      if (!objs[i]->IsSignaled(tid)) return false;
    for (DWORD i = 0; i < count; ++i) objs[i]->Acquire(tid);
    *which = 0;
    return true;
  }
  // The lowest index wins: if objects 1 and 2 are both signaled, 1 is taken and 2 is left
  // untouched.
  for (DWORD i = 0; i < count; ++i) {
    if (objs[i]->IsSignaled(tid)) {
      objs[i]->Acquire(tid);
      *which = i;
      return true;
    }
  }
  return false;
}

// The one wait behind all the public ones. It gives WAIT_OBJECT_0 plus the index of the object
// taken, WAIT_OBJECT_0 + count for a waiting message, or WAIT_TIMEOUT.
DWORD WaitImpl(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms, bool wakeOnMessage) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && !wakeOnMessage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<KernelObject*> objs(count);
  for (DWORD i = 0; i < count; ++i) {
    objs[i] = ObjectFromHandle(handles[i]);
    if (!objs[i] || !objs[i]->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // The wait's own reference keeps the object alive if its last handle is closed while this
    // thread sleeps.
    objs[i]->AddRef();
  }
  const DWORD tid = GetCurrentThreadId();
  // Run before the first look, so that even a wait of 0 ms can find what the pump brings in.
  if (wakeOnMessage) RunEventPump();
  using Clock = std::chrono::steady_clock;
  // With an event pump the queue can fill from outside, so the wait looks again now and then.
  const bool pumping = wakeOnMessage && HasEventPump();
  // A fixed point in time, so wakeups for other objects do not lengthen the wait.
  const Clock::time_point deadline =
      ms == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  DWORD result = WAIT_TIMEOUT;
  {
    std::unique_lock<std::mutex> lock(g_waitLock);
    for (;;) {
      DWORD which = 0;
      // Objects come before messages, and both before the deadline: a wait of 0 ms still takes an
      // object that is signaled now.
      if (count && WaitSatisfied(count, objs.data(), waitAll, tid, &which)) {
        result = WAIT_OBJECT_0 + which;
        break;
      }
      if (wakeOnMessage && QueueHasMessagesLocked(tid)) {
        result = WAIT_OBJECT_0 + count;
        break;
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      // When pumping, a sleep lasts 10 ms at most: a wait of 25 ms looks again after about 10, 20
      // and 25.
      const Clock::time_point until =
          pumping ? std::min(deadline, now + std::chrono::milliseconds(10)) : deadline;
      // An endless wait takes the plain form, which keeps max() out of wait_until's time
      // arithmetic.
      if (until == Clock::time_point::max())
        WaitCv().wait(lock);
      else
        WaitCv().wait_until(lock, until);
      if (pumping) {
        // The pump runs unlocked, so other threads can signal objects meanwhile and code it calls
        // can take this non-recursive lock.
        lock.unlock();
        RunEventPump();
        lock.lock();
      }
    }
  }
  for (auto* o : objs) o->Release();
  return result;
}

}  // namespace

void KernelObject::Release() {
  // acq_rel lets the thread that deletes the object see what the others wrote before they let go.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// The handle is the object's own address; being in the live set is what makes it valid.
HANDLE MakeHandle(KernelObject* object) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  LiveObjects().insert(object);
  return object;
}

KernelObject* ObjectFromHandle(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
  std::lock_guard<std::mutex> lock(g_liveLock);
  auto* obj = static_cast<KernelObject*>(handle);
  // The address is looked up before anything reads through it. The pointer returned carries no
  // reference of its own.
  return LiveObjects().count(obj) ? obj : nullptr;
}

std::mutex& WaitLock() { return g_waitLock; }
void NotifyWaiters() { WaitCv().notify_all(); }

}  // namespace platform

using namespace platform;

// Recursive, so the owning thread may enter again; it must leave as often as it entered.
void InitializeCriticalSection(CRITICAL_SECTION* cs) { cs->impl = new std::recursive_mutex(); }
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}
void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  delete cs->impl;
  cs->impl = nullptr;
}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->impl->lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->impl->try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->impl->unlock(); }

namespace {

// The letter that goes with a shared name, by which a claim can tell a mutex's name from an
// event's.
template <class T>
char KindOf() {
  return std::is_same_v<T, MutexObject> ? 'm' : 'e';
}

// Enters a new named object of this process; locked by the caller.
void EnterNamed(const std::string& name, KernelObject* fresh, int claim) {
  // Entered in the live set directly: the caller already holds g_liveLock, and MakeHandle would
  // lock it a second time.
  Names()[name] = fresh;
  LiveObjects().insert(fresh);
  if (claim >= 0) NameClaims()[fresh] = claim;
}

// Takes over `fresh`: it becomes the new handle, or is deleted when the name is already in use
// here or is of another kind. The last error tells the caller whether the name existed.
template <class T>
HANDLE CreateNamed(LPCSTR name, T* fresh) {
  if (name && *name) {
    std::lock_guard<std::mutex> lock(g_liveLock);
    auto it = Names().find(name);
    if (it != Names().end()) {
      delete fresh;
      if (!dynamic_cast<T*>(it->second)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      // The same address is handed out again, so both counts go up: CloseHandle takes one off
      // each.
      it->second->AddRef();
      ++it->second->openHandles;
      SetLastError(ERROR_ALREADY_EXISTS);
      return it->second;
    }
    SharedNameClaim claim = ClaimSharedName(name, KindOf<T>(), true);
    if (claim.otherKind) {
      ReleaseSharedName(claim.fd, name);
      delete fresh;
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    EnterNamed(name, fresh, claim.fd);
    // The object is new here, but the name may be open in another process; CreateMutexA reads this
    // error to decide on first ownership.
    SetLastError(claim.elsewhere ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return fresh;
  }
  // Clears an older ERROR_ALREADY_EXISTS, which CreateMutexA would otherwise take for this call's
  // answer.
  SetLastError(ERROR_SUCCESS);
  return MakeHandle(fresh);
}

// A name that only another process has open is opened as a fresh object of this process.
template <class T>
HANDLE OpenNamed(LPCSTR name, T* (*make)()) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  // A null name counts as not found, and so ends in ERROR_FILE_NOT_FOUND below.
  auto it = name ? Names().find(name) : Names().end();
  if (it == Names().end() && name && *name) {
    SharedNameClaim claim = ClaimSharedName(name, KindOf<T>(), false);
    if (claim.fd >= 0 && !claim.otherKind) {
      T* fresh = make();
      EnterNamed(name, fresh, claim.fd);
      return fresh;
    }
    // `it` is still at the end here, so the call goes on to fail as not found.
    ReleaseSharedName(claim.fd, name);
  }
  if (it == Names().end() || !dynamic_cast<T*>(it->second)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  it->second->AddRef();
  ++it->second->openHandles;
  return it->second;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return CreateNamed(name, new EventObject(manualReset != FALSE, initialState != FALSE));
}
HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
  return OpenNamed<EventObject>(name, [] { return new EventObject(false, false); });
}

static BOOL SetEventState(HANDLE h, bool state) {
  auto* ev = dynamic_cast<EventObject*>(ObjectFromHandle(h));
  if (!ev) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    // Under the wait lock, the change cannot fall between a waiter's look and its sleep, where the
    // wakeup would be lost.
    std::lock_guard<std::mutex> lock(g_waitLock);
    ev->Set(state);
  }
  // Only a set can end a wait, so a reset wakes no one.
  if (state) NotifyWaiters();
  return TRUE;
}
BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  HANDLE h = CreateNamed(name, new MutexObject());
  // The first owner is set only on a mutex whose name was new; a caller that finds an existing one
  // must wait for it.
  if (h && initialOwner && GetLastError() != ERROR_ALREADY_EXISTS) {
    std::lock_guard<std::mutex> lock(g_waitLock);
    static_cast<MutexObject*>(h)->Acquire(GetCurrentThreadId());
  }
  return h;
}
HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  return OpenNamed<MutexObject>(name, [] { return new MutexObject(); });
}
BOOL ReleaseMutex(HANDLE h) {
  auto* m = dynamic_cast<MutexObject*>(ObjectFromHandle(h));
  if (!m) return FALSE;
  bool ok;
  {
    std::lock_guard<std::mutex> lock(g_waitLock);
    ok = m->ReleaseBy(GetCurrentThreadId());
  }
  // Waiters check the mutex again, so a wakeup after a nested release just sends them back to
  // sleep.
  NotifyWaiters();
  return ok ? TRUE : FALSE;
}

DWORD GetCurrentThreadId() {
  // Threads not started by CreateThread get their id here, on first use.
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

// The object starts with two owners, the handle and the running thread, so closing the handle
// early does not destroy what the thread still uses.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, LPDWORD threadId) {
  auto* t = new ThreadObject();
  t->id = g_nextThreadId.fetch_add(1);
  t->suspended = (flags & CREATE_SUSPENDED) != 0;
  if (threadId) *threadId = t->id;
  t->AddRef();  // the running thread's own reference
  HANDLE h = MakeHandle(t);
  try {
    std::thread([t, start, param] {
      // Set before anything else runs, so GetCurrentThreadId gives the thread the same id its
      // creator received.
      t_threadId = t->id;
      t_threadObject = t;
      {
        std::unique_lock<std::mutex> lock(g_waitLock);
        // A suspended thread has already started but stops here, before the start routine, until
        // ResumeThread clears the flag.
        WaitCv().wait(lock, [t] { return !t->suspended; });
      }
      DWORD code;
      try {
        code = start(param);
      } catch (const ThreadExit& e) {
        code = e.code;
      }
      // Dropped before `finished` is set: whoever waits for the thread finds its queue already
      // gone.
      DropThreadQueue(t->id);
      {
        std::lock_guard<std::mutex> lock(g_waitLock);
        t->exitCode = code;
        t->finished = true;
      }
      NotifyWaiters();
      t->Release();
    }).detach();
  } catch (...) {
    // No thread ran to give back its reference, so it is dropped here; CloseHandle then drops the
    // handle's.
    t->Release();
    CloseHandle(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return h;
}

std::uintptr_t _beginthread(void (*start)(void*), unsigned, void* arg) {
  struct Start {
    void (*fn)(void*);
    void* arg;
  };
  // Carries both the function and its argument through the single parameter. The new thread frees
  // it, also when ExitThread unwinds; the creator frees it only if no thread started.
  auto* s = new Start{start, arg};
  HANDLE h = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        std::unique_ptr<Start> st(static_cast<Start*>(p));
        st->fn(st->arg);
        return 0;
      },
      s, 0, nullptr);
  if (!h) {
    delete s;
    return static_cast<std::uintptr_t>(-1);
  }
  // The thread lives on by its own reference.
  CloseHandle(h);
  return reinterpret_cast<std::uintptr_t>(h);
}

void ExitThread(DWORD code) { throw ThreadExit{code}; }

DWORD ResumeThread(HANDLE h) {
  auto* t = dynamic_cast<ThreadObject*>(ObjectFromHandle(h));
  if (!t) return static_cast<DWORD>(-1);
  DWORD previous;
  {
    std::lock_guard<std::mutex> lock(g_waitLock);
    // Suspension is a flag and not a count, so the answer is 0 or 1 and one call is enough to
    // resume.
    previous = t->suspended ? 1 : 0;
    t->suspended = false;
  }
  NotifyWaiters();
  return previous;
}

HANDLE GetCurrentThread() { return t_threadObject; }

BOOL SetThreadPriority(HANDLE h, int priority) {
  auto* t = dynamic_cast<ThreadObject*>(ObjectFromHandle(h));
  // Just recorded for GetThreadPriority to give back; nothing here hands it to the system.
  if (t) t->priority = priority;
  return TRUE;
}
int GetThreadPriority(HANDLE h) {
  auto* t = dynamic_cast<ThreadObject*>(ObjectFromHandle(h));
  return t ? t->priority : THREAD_PRIORITY_NORMAL;
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
  auto* t = dynamic_cast<ThreadObject*>(ObjectFromHandle(h));
  if (!t || !exitCode) return FALSE;
  // The thread writes its code and `finished` under this lock, so the two are read as a pair.
  std::lock_guard<std::mutex> lock(g_waitLock);
  *exitCode = t->finished ? t->exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitImpl(1, &h, false, ms, false); }
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  return WaitImpl(count, handles, waitAll != FALSE, ms, false);
}
// The last argument is ignored: what kind of message is wanted makes no difference to the wait.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD) {
  return WaitImpl(count, handles, waitAll != FALSE, ms, true);
}

BOOL CloseHandle(HANDLE h) {
  KernelObject* obj = ObjectFromHandle(h);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(g_liveLock);
    // The object stops being a valid handle with its last open handle, even while a
    // running thread still holds its own reference.
    if (--obj->openHandles == 0) {
      LiveObjects().erase(obj);
      // The table is keyed by name, so the object is searched for by value. Erasing its entry
      // invalidates `n`, and the loop must stop there.
      for (auto n = Names().begin(); n != Names().end(); ++n)
        if (n->second == obj) {
          auto claim = NameClaims().find(obj);
          if (claim != NameClaims().end()) {
            ReleaseSharedName(claim->second, n->first);
            NameClaims().erase(claim);
          }
          Names().erase(n);
          break;
        }
    }
  }
  // Outside the lock, as this may delete the object; a thread still running or waiting on it keeps
  // it alive.
  obj->Release();
  return TRUE;
}
