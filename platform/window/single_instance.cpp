// Finding a window of another process by its class, for the single-instance check: every
// window listens on an abstract local socket named after the user and the class, and
// answers a few one-line requests (its title, whether it is minimised, restore, raise).
// Both ends check that the peer runs as the same user.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/files/paths.h"
#include "platform/window/window_internal.h"

using namespace platform;
using namespace platform::window_detail;

namespace {

std::string AddressFor(const std::string& className) {
  std::string name = className;
  if (name.size() > 80) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(name));
    name = name.substr(0, 60) + "#" + hex;
  }
  // One instance per user and settings folder: programs that keep their settings apart
  // (tests among them) do not see each other.
  char scope[17];
  std::snprintf(scope, sizeof scope, "%016zx", std::hash<std::string>{}(platform::ConfigFolder()));
  return "vl3-window." + std::to_string(geteuid()) + "." + scope + "." + name;
}

socklen_t MakeAddress(const std::string& address, sockaddr_un* out) {
  *out = {};
  out->sun_family = AF_UNIX;
  out->sun_path[0] = '\0';  // abstract: nothing on disk to clean up after a crash
  address.copy(out->sun_path + 1, sizeof(out->sun_path) - 2);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
}

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

void SetTimeouts(int fd) {
  timeval tv{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool ReadLine(int fd, std::string* line, size_t limit) {
  line->clear();
  char c;
  while (line->size() < limit) {
    ssize_t r = recv(fd, &c, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (c == '\n') return true;
    line->push_back(c);
  }
  return false;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

void Answer(HWND hwnd, NativeWindow& n, int fd) {
  SetTimeouts(fd);
  std::string request;
  if (!PeerIsSameUser(fd) || !ReadLine(fd, &request, 32)) return;
  std::string reply;
  if (request == "title") {
    std::lock_guard<std::mutex> lock(n.peerLock);
    reply = n.peerTitle;
    for (char& c : reply)
      if (c == '\n') c = ' ';
  } else if (request == "iconic") {
    reply = n.minimized ? "1" : "0";
  } else if (request == "restore") {
    reply = PostMessageA(hwnd, kRemoteRequest, kRemoteRestore, 0) ? "ok" : "no";
  } else if (request == "foreground") {
    reply = PostMessageA(hwnd, kRemoteRequest, kRemoteForeground, 0) ? "ok" : "no";
  } else {
    reply = "?";
  }
  WriteAll(fd, reply + "\n");
}

void Serve(HWND hwnd, NativeWindow* n, int listenFd, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(hwnd, *n, fd);
    close(fd);
  }
}

// One request, one line back; false when nobody answers as the same user.
bool Ask(const std::string& address, const char* request, std::string* reply) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un sa;
  socklen_t len = MakeAddress(address, &sa);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), len) == 0 && PeerIsSameUser(fd);
  if (ok) {
    SetTimeouts(fd);
    ok = WriteAll(fd, std::string(request) + "\n") && ReadLine(fd, reply, 4096);
  }
  close(fd);
  return ok;
}

}  // namespace

namespace platform::window_detail {

void StartInstanceServer(HWND hwnd) {
  NativeWindow* n = Native(hwnd);
  if (!n || hwnd->className.empty()) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un sa;
  socklen_t len = MakeAddress(AddressFor(hwnd->className), &sa);
  // A second window of the class in this process, or another process, already answers.
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return;
  }
  int wake = eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    close(fd);
    return;
  }
  n->instanceSocket = fd;
  n->instanceWake = wake;
  n->instanceThread = std::thread(Serve, hwnd, n, fd, wake);
}

void StopInstanceServer(NativeWindow& n) {
  if (n.instanceSocket < 0) return;
  uint64_t one = 1;
  if (write(n.instanceWake, &one, sizeof one) != sizeof one) std::perror("window: eventfd");
  if (n.instanceThread.joinable()) n.instanceThread.join();
  close(n.instanceSocket);
  close(n.instanceWake);
  n.instanceSocket = n.instanceWake = -1;
}

HWND FindWindowInOtherProcess(LPCSTR className, LPCSTR windowName) {
  if (!className || !*className) return nullptr;
  std::string address = AddressFor(className);
  std::string title;
  if (!Ask(address, "title", &title)) return nullptr;
  if (windowName && title != windowName) return nullptr;
  HWND proxy = CreateQueueWindow(className, title.c_str(), &ProxyProc);
  auto* n = new NativeWindow();
  n->remote = true;
  n->remoteAddress = address;
  proxy->native = n;
  return proxy;
}

bool RemoteIsIconic(const NativeWindow& proxy) {
  std::string reply;
  return Ask(proxy.remoteAddress, "iconic", &reply) && reply == "1";
}

bool RemoteRequest(const NativeWindow& proxy, WPARAM request) {
  std::string reply;
  const char* text = request == kRemoteRestore ? "restore" : "foreground";
  return Ask(proxy.remoteAddress, text, &reply) && reply == "ok";
}

}  // namespace platform::window_detail
