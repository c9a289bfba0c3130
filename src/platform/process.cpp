#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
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
  auto pointers = c_argv(argv);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, pointers.data(), environ);
  if (error != 0) return std::strerror(error);
  return std::nullopt;
}

}  // namespace quillbay::platform
