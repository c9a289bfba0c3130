#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

extern char** environ;

namespace quillbay::platform {

namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::optional<std::string> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return "no program given";
  auto pointers = c_argv(argv);
  pid_t pid = 0;
  // glibc reports a failed exec (a missing program, for instance) as the result here.
  const int error = posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
  if (error != 0) return std::strerror(error);
  // The waiting thread owns nothing but the pid; it ends with the child.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return std::nullopt;
}

std::optional<std::string> spawn_successor(const std::string& executable,
                                           const std::vector<std::string>& argv) {
  if (::access(executable.c_str(), X_OK) != 0) return executable + ": " + std::strerror(errno);
  auto pointers = c_argv(argv);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::strerror(errno);
  if (pid == 0) {
    // The successor starts only once this process is gone (its parent changes), so the two
    // never hold the same resources at once: a listening port, the single-instance lock.
    // Async-signal-safe calls only between fork and exec.
    const timespec pause{0, 10'000'000};
    while (::getppid() == parent) ::nanosleep(&pause, nullptr);
    ::execve(executable.c_str(), pointers.data(), environ);
    ::_exit(127);
  }
  return std::nullopt;
}

}  // namespace quillbay::platform
