// Starting a program as a user would, for tests of whole programs: its own environment and
// working folder, its error output kept in a file, and a deadline for its end.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing {

// The process id, or -1. Standard output goes nowhere, standard error into `errorFile`.
inline int StartProgram(const std::string& program, const std::string& folder,
                        std::vector<std::string> env, const std::string& errorFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The process id of `program` started with `args` in this process's working folder, or -1.
// Standard output and error both go into `outputFile`.
inline int StartProgramWithArguments(const std::string& program, std::vector<std::string> args,
                                     std::vector<std::string> env, const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string path = program;
  std::vector<char*> argv{path.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// This process's environment without the variables whose names `drop` lists.
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& drop) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool dropped = false;
    for (const auto& name : drop) dropped = dropped || v.rfind(name + "=", 0) == 0;
    if (!dropped) env.push_back(v);
  }
  return env;
}

// waitpid without blocking, retried when a signal interrupts it: `pid` once it has ended (its
// status in `status`), 0 while it runs, -1 when it is no child of ours to wait for.
inline pid_t ReapIfEnded(int pid, int* status) {
  pid_t got;
  do got = waitpid(pid, status, WNOHANG);
  while (got < 0 && errno == EINTR);
  return got;
}

inline void StopProgram(int pid) {
  if (pid <= 0) return;  // kill(-1) would reach every process of this user
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// The exit code, or -1 when the program had not ended in time (it is then killed) or is not a
// child of ours to wait for (it is then left alone: its number may be a stranger's by now).
inline int WaitForProgram(int pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t got = ReapIfEnded(pid, &status);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (got < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopProgram(pid);
  return -1;
}

// Whether the program still runs. One that has ended is reaped: `killedBy` then names the signal
// that ended it ("signal 11 (Segmentation fault)"), empty when it exited.
inline bool ProgramRuns(int pid, std::string* killedBy) {
  if (pid <= 0) return false;
  int status = 0;
  const pid_t got = ReapIfEnded(pid, &status);
  if (got == 0) return true;
  // An error means it is not (or no longer) our child to wait for: nothing of it runs for us.
  if (got < 0) {
    if (killedBy) killedBy->clear();
    return false;
  }
  if (killedBy)
    *killedBy = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) + " (" +
                                          strsignal(WTERMSIG(status)) + ")"
                                    : "";
  return false;
}

// The running program's working folder; empty once it has ended.
inline std::filesystem::path WorkingFolderOf(int pid) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace platform::testing
