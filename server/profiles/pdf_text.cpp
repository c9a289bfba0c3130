/*
 * Runs the PDF text helper as a child process and turns its output and exit status into a
 * PdfTextResult. extract takes a slot of a counting semaphore without waiting and hands the work
 * to run_helper. run_helper spawns the helper with a pipe on its standard output, with no
 * environment and with no descriptors beyond the standard three. It then reads the pipe under a
 * wall-clock deadline and a byte cap. The scoped guards Fd and Child close the descriptors and
 * kill and reap the child on every early return, so no descriptor or zombie outlives a call.
 */
#include "profiles/pdf_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quillbay::server::profiles {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Setting fd_ to -1 after closing means a second reset, or the destructor after a reset, cannot
  // close a descriptor number that has since been reused.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Kills and reaps the child unless it was reaped already.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // wait() sets pid_ to -1, so a child that was already reaped is neither signalled nor waited for
  // again. A positive pid_ means the child may still be running, so it is sent SIGKILL, which
  // cannot be caught, and is then reaped.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  // Waits for the child to end; its wait status.
  int wait() {
    int status = 0;
    // Retries only when a signal interrupts waitpid; any other error ends the loop and leaves
    // status at its initial 0.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }
  // Only sends the signal; the caller must still call wait() to reap the child and clear pid_.
  void kill() const { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_;
};

}  // namespace

// The semaphore count is max_concurrent clamped to 1..64, which is the semaphore's template
// maximum: 0 becomes 1 and 100 becomes 64.
PdfTextExtractor::PdfTextExtractor(std::filesystem::path helper, PdfTextLimits limits)
    : helper_(std::move(helper)),
      limits_(limits),
      slots_(static_cast<std::ptrdiff_t>(std::max(1u, std::min(limits.max_concurrent, 64u)))) {}

// /proc/self/exe is the Linux link to the running executable; if it cannot be read, the helper is
// looked for relative to the current directory.
std::filesystem::path PdfTextExtractor::default_helper() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : self.parent_path()) / "quillbay-pdf-text";
}

PdfTextResult PdfTextExtractor::extract(const std::filesystem::path& pdf) const {
  // try_acquire never blocks, so callers learn at once that every slot is busy. The slot is
  // released only after run_helper has reaped its child, so each slot counts a process until it is
  // gone.
  if (!slots_.try_acquire()) return PdfTextFailure::kBusy;
  PdfTextResult result = run_helper(pdf);
  slots_.release();
  return result;
}

PdfTextResult PdfTextExtractor::run_helper(const std::filesystem::path& pdf) const {
  int ends[2];
  // O_CLOEXEC keeps both pipe ends out of any program this process execs; the dup2 file action
  // below gives the child a copy at descriptor 1 without that flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) return PdfTextFailure::kUnavailable;
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  // Serves as the child's standard input and standard error, so the helper neither reads from nor
  // writes to the server's own streams.
  Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));

  // posix_spawn rather than fork(): nothing of this multi-threaded process runs in the
  // child before exec, and no copy of its address space is made.
  const std::string helper = helper_.string();
  const std::string file = pdf.string();
  const std::string cpu = std::to_string(limits_.cpu_seconds);
  // The helper takes its address-space cap in MiB; shifting right by 20 divides by 1 MiB, rounding
  // down, so the default 512 << 20 bytes is passed as "512".
  const std::string memory = std::to_string(limits_.memory_bytes >> 20);
  // posix_spawn takes char* const[], hence the casts; the strings outlive the spawn call, and the
  // array ends with the null pointer exec requires.
  std::array<char*, 5> argv = {const_cast<char*>(helper.c_str()),  // NOLINT: spawn's type
                               const_cast<char*>(file.c_str()), const_cast<char*>(cpu.c_str()),
                               const_cast<char*>(memory.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return PdfTextFailure::kUnavailable;
  ::posix_spawn_file_actions_adddup2(&actions, null.get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, null.get(), STDERR_FILENO);
  // The child sees none of the server's sockets, files or database.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // Nor the server's environment, which may hold secrets.
  std::array<char*, 1> no_environment = {nullptr};
  pid_t pid = -1;
  // posix_spawn returns an error number rather than setting errno, which is why strerror is given
  // spawned. argv[0] is used as a path as it stands, with no PATH search.
  const int spawned =
      ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), no_environment.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    spdlog::error("pdf text helper could not be started path={} error={}", helper,
                  std::strerror(spawned));
    return PdfTextFailure::kUnavailable;
  }
  // From here on, any return kills and reaps the process through this guard.
  Child child(pid);
  write_end.reset();  // the parent keeps only the read end, so the child's exit ends it

  std::string text;
  bool over_limit = false;
  // A single deadline for the whole read, recomputed on every turn, so many short reads cannot
  // stretch the total beyond limits_.wall_time.
  const auto deadline = std::chrono::steady_clock::now() + limits_.wall_time;
  std::array<char, 65536> buffer;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast rounds down to whole milliseconds, so less than 1 ms left counts as expired; a
    // wall_time of 0 ends the loop before the first poll.
    if (left.count() <= 0) {
      over_limit = true;
      break;
    }
    pollfd waiting{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    // A signal during poll retries with the timeout recomputed from the deadline.
    if (ready < 0 && errno == EINTR) continue;
    // poll returning 0 means the deadline passed with no data. A negative result other than EINTR
    // is reported as kUnavailable, and the Child guard kills the helper.
    if (ready <= 0) {
      over_limit = ready == 0;
      if (ready < 0) return PdfTextFailure::kUnavailable;
      break;
    }
    const ssize_t got = ::read(read_end.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // read returns 0 once the child's copy of the write end is closed, normally when it exits. A
    // read error also ends the loop, and the exit status then decides the result.
    if (got <= 0) break;  // end of output
    text.append(buffer.data(), static_cast<std::size_t>(got));
    // The cap is checked after appending, so the text can exceed max_text_bytes by less than one
    // 65536-byte buffer before the child is stopped; a cap of 1 is passed by the first read of two
    // or more bytes.
    if (text.size() > limits_.max_text_bytes) {
      over_limit = true;
      break;
    }
  }
  if (over_limit) {
    // The kill comes before the wait because the child may still be running or blocked writing to
    // a pipe nobody reads any more, and waiting first could hang.
    child.kill();
    child.wait();
    return PdfTextFailure::kTooComplex;
  }
  const int status = child.wait();
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // SIGXCPU and SIGKILL are the signals the kernel uses for an exhausted CPU rlimit, so both are
    // answered as a limit hit rather than as a broken file.
    if (signal == SIGXCPU || signal == SIGKILL) return PdfTextFailure::kTooComplex;
    spdlog::warn("pdf text helper died signal={}", signal);
    return PdfTextFailure::kUnreadable;
  }
  // The codes follow the helper's own convention: 3 means encrypted and 4 means out of memory.
  // Exit 127 is taken as the helper never having run, and 1, 2 and any other code count as
  // unreadable.
  switch (WEXITSTATUS(status)) {
    case 0:
      // Only a clean exit returns the collected text, which may be empty; the caller decides what
      // empty means.
      return text;
    case 3:
      return PdfTextFailure::kEncrypted;
    case 4:
      return PdfTextFailure::kTooComplex;
    case 127:
      spdlog::error("pdf text helper could not be started path={}", helper);
      return PdfTextFailure::kUnavailable;
    default:
      return PdfTextFailure::kUnreadable;
  }
}

}  // namespace quillbay::server::profiles
