/*
 * Checks the Win32 functions of the platform layer: message queues, events, mutexes, threads, the
 * clock, random bytes, text conversion, debug output, message boxes and object names shared
 * between processes. The tests make their own handles and bring in a second thread or a forked
 * process where the behaviour depends on who is asking. Settings such as the message box answer
 * and the recording window procedure's target outlive a test, so they are put back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/base/win32.h"
#include "platform/testing/debug_output_capture.h"
#include "platform/testing/environment_guard.h"

namespace {

// Null while no test is recording. It points at a test's local vector, so the test has to clear it
// before returning.
std::vector<UINT>* g_seen = nullptr;
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (g_seen) g_seen->push_back(msg);
  return DefWindowProc(hwnd, msg, w, l);
}

TEST(MessageQueue, CrossThreadPostsArriveInOrderAndDispatchToTheWindow) {
  std::vector<UINT> seen;
  g_seen = &seen;
  HWND hwnd = platform::CreateQueueWindow("test class", "t", RecordingProc);
  std::thread poster([hwnd] {
    for (UINT i = 0; i < 8; ++i) EXPECT_TRUE(PostMessage(hwnd, 0xB001 + i, i, 0));
  });
  // Joined before reading, so the eight messages are already queued and the loop can stop at the
  // first empty answer.
  poster.join();
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  ASSERT_EQ(seen.size(), 8u);
  for (UINT i = 0; i < 8; ++i) EXPECT_EQ(seen[i], 0xB001 + i);
  EXPECT_EQ(FindWindow("test class", nullptr), hwnd);
  // WM_CLOSE through the default procedure destroys the window; later posts are refused.
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  // SendMessage returns after the default procedure has destroyed the window, so WM_DESTROY is
  // already recorded, and as the last message the window got.
  EXPECT_EQ(seen.back(), static_cast<UINT>(WM_DESTROY));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, WM_PAINT, 0, 0));
  g_seen = nullptr;
}

TEST(MessageQueue, GetMessageWaitsForAnotherThreadAndStopsAtQuit) {
  // Taken here because GetMessage reads the queue of the thread that calls it; the short sleep in
  // the other thread gives this one time to be waiting already.
  DWORD me = GetCurrentThreadId();
  std::thread t([me] {
    Sleep(20);
    PostThreadMessage(me, WM_USER + 1, 7, 0);
    PostThreadMessage(me, WM_QUIT, 3, 0);
  });
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_EQ(m.wParam, 7u);
  // WM_QUIT makes GetMessage return 0 but still fills in the message, with the exit code 3 in
  // wParam.
  EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 3u);
  t.join();
}

TEST(Events, AutoResetWakesOneWaitAndManualStays) {
  HANDLE autoEv = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(autoEv, 30), WAIT_TIMEOUT);
  // One millisecond less than was asked for leaves room for rounding in the two clocks.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(29));
  SetEvent(autoEv);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);  // consumed
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  HANDLE both[2] = {autoEv, manual};
  // The automatic event was consumed above, so the answer names the manual one at index 1. Waiting
  // for both then has to time out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
  // Left set, the manual event would end the next wait at once, before the other thread sets the
  // automatic one.
  ResetEvent(manual);
  std::thread setter([autoEv] {
    Sleep(10);
    SetEvent(autoEv);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 2000), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(autoEv);
  CloseHandle(manual);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_FAILED);
}

TEST(Events, NamedEventsAreShared) {
  HANDLE a = CreateEvent(nullptr, TRUE, FALSE, "NotificationEvent");
  HANDLE b = CreateEvent(nullptr, TRUE, FALSE, "NotificationEvent");
  // Read directly after the second create, since a later call may change the last error.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(a, b);
  CloseHandle(b);
  SetEvent(a);  // still open through a
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  CloseHandle(a);
  // Both handles have the same value but count separately: the first close left the event usable,
  // the second frees the name.
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "NotificationEvent"), nullptr);
}

TEST(Mutexes, OpenFindsOnlyWhatWasCreated) {
  EXPECT_EQ(OpenMutex(MUTEX_ALL_ACCESS, FALSE, "Saberlin Game Mutex"), nullptr);
  HANDLE m = CreateMutex(nullptr, FALSE, "Saberlin Game Mutex");
  ASSERT_NE(m, nullptr);
  HANDLE again = OpenMutex(MUTEX_ALL_ACCESS, FALSE, "Saberlin Game Mutex");
  EXPECT_EQ(again, m);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // Asked from another thread, because the owner of a mutex may take it again and would not be
  // refused.
  std::thread other([m] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT); });
  other.join();
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(again);
  CloseHandle(m);
}

TEST(Threads, SuspendedThreadRunsOnResumeAndSignalsWhenDone) {
  // Static, so that the lambda needs no capture and can be passed as a plain thread function; set
  // again below in case the test is repeated.
  static std::atomic<int> ran{0};
  ran = 0;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        ran = 1;
        return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p));
      },
      reinterpret_cast<LPVOID>(42), CREATE_SUSPENDED, nullptr);
  ASSERT_NE(t, nullptr);
  // A suspended thread has neither run nor ended: its handle is not signalled and its exit code
  // reads STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  EXPECT_EQ(ran.load(), 0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  ResumeThread(t);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  GetExitCodeThread(t, &code);
  // The parameter 42 travels through the thread function and comes back as the exit code.
  EXPECT_EQ(code, 42u);
  CloseHandle(t);
}

TEST(Threads, MsgWaitWakesOnAPostedMessage) {
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  DWORD me = GetCurrentThreadId();
  std::thread t([me] { PostThreadMessage(me, WM_QUIT, 0, 0); });
  t.join();
  // With one handle, index 1 stands for input in the queue. The message was posted before the wait
  // began, so it has to count although it is not new.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 2000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  MSG m;
  EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  CloseHandle(ev);
}

TEST(Clock, PerformanceCounterAdvancesWithSleep) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  Sleep(15);
  QueryPerformanceCounter(&b);
  double seconds = static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
  EXPECT_GE(seconds, 0.014);
  // The wide upper limit allows for a busy machine and still catches a frequency that does not fit
  // the counter.
  EXPECT_LT(seconds, 2.0);
}

TEST(Random, CryptGenRandomFillsTheBuffer) {
  HCRYPTPROV prov = 0;
  ASSERT_TRUE(CryptAcquireContext(&prov, nullptr, nullptr, PROV_RSA_FULL, 0));
  BYTE a[16] = {}, b[16] = {};
  ASSERT_TRUE(CryptGenRandom(prov, 16, a));
  ASSERT_TRUE(CryptGenRandom(prov, 16, b));
  // Both buffers start as zeros, so a call that filled nothing would leave them equal.
  EXPECT_NE(std::memcmp(a, b, 16), 0);
  CryptReleaseContext(prov, 0);
}

TEST(TextEncoding, ShiftJisRoundTripsThroughUtf8AndUtf16) {
  const std::string sjis(
      "\x82\x76\x82\x89\x82\x8E\x82\x84\x82\x8F\x82\x97\x82\x93\x82\xC9");  // Ｗｉｎｄｏｗｓに
  EXPECT_EQ(platform::SjisToUtf8(sjis),
            std::string(reinterpret_cast<const char*>(u8"Ｗｉｎｄｏｗｓに")));
  EXPECT_EQ(platform::Utf8ToSjis(platform::SjisToUtf8(sjis)), sjis);
  EXPECT_EQ(platform::Utf16ToSjis(platform::SjisToUtf16(sjis)), sjis);
  // A lone lead byte does not stop the conversion.
  EXPECT_EQ(platform::SjisToUtf8("a\x82"), std::string("a\xEF\xBF\xBD"));
  WCHAR wide[16];
  // Length -1 counts the terminator too, so the two characters give 3. The literal is split
  // because a "b" directly after \x41 would be read as another hex digit.
  int n = MultiByteToWideChar(CP_ACP, 0,
                              "\x83\x41"
                              "b",
                              -1, wide, 16);  // アb
  ASSERT_EQ(n, 3);
  EXPECT_EQ(wide[0], u'ア');
  EXPECT_EQ(wide[2], u'\0');
  // Three characters do not fit in two: the call returns 0 rather than a shortened count.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// A sequence that cannot be decoded gives one U+FFFD for each of its bytes, not one for the whole:
// the overlong E0 9F BF gives three and the cut E3 81 two. A four-byte character becomes a
// surrogate pair.
TEST(TextEncoding, Utf8ToUtf16DecodesAndReplacesEachUnreadableByte) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // Placed before and after other characters, it makes the decoder enter and leave those steps at
  // different positions, for example after seven single letters.
  const std::string run = "0123456789abcdef";  // long enough for the eight-byte ASCII steps
  const Case cases[] = {
      {"", u""},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", u"\u00E9\u3042\U0001F600"},
      {run + "\xC3\xA9" + run,
       u"0123456789abcdef\u00E9"
       u"0123456789abcdef"},
      {"1234567\xE3\x81\x82" + run,
       u"1234567\u3042"
       u"0123456789abcdef"},
      {"\xEF\xBB\xBFx", u"\uFEFFx"},  // a byte-order mark is text like any other
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
      {"\xE0\xA0\x80\xC2\x80", u"\u0800\u0080"},
      // Overlong forms, surrogates, values past U+10FFFF, stray and cut sequences.
      {"\xC0\x80", u"\uFFFD\uFFFD"},
      {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x80\x80", u"\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {run + "a\xE3\x81", u"0123456789abcdefa\uFFFD\uFFFD"},
      {"\xC3\xA9\xC2", u"\u00E9\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

// The debug channel says nothing unless VL3_DEBUG_LOG is 1; then its texts reach standard error,
// the game's Shift-JIS as UTF-8 and the platform's UTF-8 as it stands. A receiver gets them raw
// either way.
TEST(DebugOutput, IsSilentUnlessVl3DebugLogIsOneAndThenShowsUtf8OnStandardError) {
  platform::testing::EnvironmentGuard environment;
  const std::string sjis = "\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57\n";  // メッセージ
  struct Case {
    const char* value;
    bool shown;
  } cases[] = {{nullptr, false}, {"0", false}, {"yes", false}, {"1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      environment.Set("VL3_DEBUG_LOG", c.value);
    else
      environment.Unset("VL3_DEBUG_LOG");
    ::testing::internal::CaptureStderr();
    // One text goes in as Shift-JIS and one as UTF-8, so the shown case proves that the first is
    // converted and the second is passed on byte for byte.
    OutputDebugStringA(sjis.c_str());
    platform::WriteDebugOutput("movie \xC3\xA9.avi\n", false);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, c.shown ? "\xE3\x83\xA1\xE3\x83\x83\xE3\x82\xBB\xE3\x83\xBC\xE3\x82\xB8\n"
                              "movie \xC3\xA9.avi\n"
                            : "");
    EXPECT_EQ(platform::DebugOutputWanted(), c.shown);
  }
  // With the variable gone, the receiver alone is the reason that output is wanted below.
  environment.Unset("VL3_DEBUG_LOG");
  platform::testing::DebugOutputCapture capture;
  EXPECT_TRUE(platform::DebugOutputWanted());
  OutputDebugStringA(sjis.c_str());
  EXPECT_EQ(capture.Text(), sjis);
}

TEST(MessageBoxes, HeadlessAnswersTheDefaultAndPresentersRecord) {
  platform::testing::EnvironmentGuard env;
  env.Set("VL3_NO_DIALOGS", "1");
  EXPECT_EQ(MessageBox(nullptr, "x", "y", MB_YESNO), IDYES);
  platform::SetMessageBoxDefaultAnswer(IDNO);
  EXPECT_EQ(MessageBox(nullptr, "x", "y", MB_YESNO), IDNO);
  // Clears the chosen answer, which would otherwise hold for later tests in this process.
  platform::SetMessageBoxDefaultAnswer(0);
  std::string seen;
  platform::SetMessageBoxPresenter([&](HWND, const char* text, const char*, UINT) {
    seen = text;
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBox(nullptr, "hello", "cap", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(seen, "hello");
  // The presenter writes to the local string by reference, so it has to be removed before that
  // string goes.
  platform::SetMessageBoxPresenter(nullptr);
}

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. Division by zero answers -1.
TEST(Arithmetic, MulDivRoundsLikeWin32) {
  EXPECT_EQ(MulDiv(12, 96, 72), 16);
  EXPECT_EQ(MulDiv(5, 1, 2), 3);
  EXPECT_EQ(MulDiv(-5, 1, 2), -3);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

// A name another process of this user has open is seen from here: a create answers
// ERROR_ALREADY_EXISTS and an open succeeds; once that process ends the name is free again.
TEST(SharedNames, ANameHeldByAnotherProcessIsSeen) {
  // The process id keeps runs that happen side by side from meeting under one name.
  const std::string name = "shared name test " + std::to_string(getpid());
  // The child reports over the first pipe that it holds the name and then waits on the second, so
  // the parent looks while the mutex is certainly open.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE m = CreateMutex(nullptr, TRUE, name.c_str());
    const bool fresh = m && GetLastError() == ERROR_SUCCESS;
    char c = fresh ? 'y' : 'n';
    // The child leaves through _exit, so it neither goes on with the remaining tests nor runs the
    // test program's exit handlers.
    if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  HANDLE opened = OpenMutex(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  EXPECT_NE(opened, nullptr);
  HANDLE created = CreateMutex(nullptr, FALSE, name.c_str());
  EXPECT_NE(created, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Another kind of object cannot take the name.
  const std::string eventName = name + " event";
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, eventName.c_str()), nullptr);
  // This process has to give up its own handles too, or the name would still be held here after
  // the child ends and the later open would succeed.
  CloseHandle(created);
  CloseHandle(opened);
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  // The name is free only once the child has ended, so its end is awaited before the next open.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(OpenMutex(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  HANDLE again = CreateMutex(nullptr, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE asEvent = CreateEvent(nullptr, FALSE, FALSE, name.c_str());
  EXPECT_EQ(asEvent, nullptr);  // the name is a mutex's
  CloseHandle(again);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// Of processes creating one name at the same moment, exactly one makes it.
TEST(SharedNames, OneOfManyStartedTogetherCreatesTheName) {
  const std::string name = "shared race test " + std::to_string(getpid());
  // Children report on made that they have tried, and wait on hold, which carries no data: closing
  // its writing end is the signal.
  int hold[2], made[2];
  ASSERT_EQ(pipe(hold), 0);
  ASSERT_EQ(pipe(made), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A child that kept its own copy of the writing end would never see the pipe close and would
      // wait forever.
      close(hold[1]);
      HANDLE m = CreateEvent(nullptr, TRUE, FALSE, name.c_str());
      const bool fresh = m && GetLastError() == ERROR_SUCCESS;
      char c = 'm';
      // Hold the name until every process has tried.
      if (write(made[1], &c, 1) != 1 || read(hold[0], &c, 1) < 0) _exit(2);
      // The exit code carries the outcome back: 10 for the process that made the name, 20 for one
      // that found it.
      _exit(fresh ? 10 : 20);
    }
    children.push_back(child);
  }
  close(hold[0]);
  close(made[1]);
  char c;
  // One byte from each child means that all have tried while nobody has let go of the name; ending
  // earlier would let a later child create it afresh.
  for (std::size_t i = 0; i < children.size(); ++i) ASSERT_EQ(read(made[0], &c, 1), 1);
  close(made[0]);
  // The last writing end closes here, so the waiting reads return 0 and the children end together.
  close(hold[1]);
  int created = 0, found = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    created += WEXITSTATUS(status) == 10;
    found += WEXITSTATUS(status) == 20;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(found, 5);
}

}  // namespace
