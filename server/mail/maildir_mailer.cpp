/*
 * Keeps outgoing mail as Maildir files. open creates the directory and its tmp, new and cur
 * subdirectories owner-only. send renders a message with \n line ends, writes it under tmp with an
 * exclusive create and fsync, then renames it into new. newest_message scans new and cur, sorts
 * file names descending and returns the first message whose To header matches. The ordering
 * depends on send's zero-padded microsecond prefix, which gives later messages greater names.
 */
#include "mail/maildir_mailer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quillbay::server::mail {
namespace {

constexpr const char* kSubdirs[] = {"tmp", "new", "cur"};

// strerror reads errno when called, so the error must be built before close or unlink can change
// errno.
Error system_error(const std::string& what) {
  return Error{what + ": " + std::strerror(errno)};
}

Status make_private_dir(const std::filesystem::path& dir) {
  // EEXIST counts as success, so reopening an existing outbox works; an existing directory keeps
  // whatever mode it already has.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return system_error("cannot create " + dir.string());
  }
  return {};
}

Status write_private_file(const std::filesystem::path& path, std::string_view contents) {
  // O_EXCL makes the call fail if the name already exists, rather than overwriting another
  // message.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return system_error("cannot create " + path.string());
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    // An interrupted write is retried. A partial write advances written, and the loop sends the
    // rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is captured before close and unlink, so their errno cannot replace the one from
      // the write.
      Error failed = system_error("cannot write " + path.string());
      ::close(fd);
      ::unlink(path.c_str());
      return failed;
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed before send renames the file into new. A failure here also removes the
  // file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    Error failed = system_error("cannot write " + path.string());
    ::unlink(path.c_str());
    return failed;
  }
  return {};
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    // Only ASCII letters are folded, independent of locale; bytes of UTF-8 sequences pass through
    // unchanged.
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

// The bare address of the message's To header.
std::string recipient(const std::string& message) {
  std::istringstream lines(message);
  // Stops at the first empty line, so only the header block is searched and a body line beginning
  // "To: " cannot match.
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    if (line.rfind("To: ", 0) == 0) return lower(line.substr(4));
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<MaildirMailer>> MaildirMailer::open(const std::filesystem::path& dir,
                                                           std::string from) {
  // Each level is created with its own mkdir, which is not recursive, so the parent of dir must
  // already exist.
  if (Status made = make_private_dir(dir); !made) return Error{made.error()};
  for (const char* sub : kSubdirs) {
    if (Status made = make_private_dir(dir / sub); !made) return Error{made.error()};
  }
  // Only MaildirMailer can construct a Key, so this is the sole way to get a mailer, and it runs
  // only after the directories exist.
  return std::make_unique<MaildirMailer>(Key{}, dir, std::move(from));
}

Status MaildirMailer::send(const Message& message) {
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // Zero-padded time first, so that names sort by age; pid and sequence keep them unique.
  char name[96];
  // %020lld pads the microsecond count to twenty digits, so string order follows time order: 5
  // becomes nineteen zeros followed by 5. fetch_add gives concurrent sends in one process distinct
  // sequence numbers.
  std::snprintf(name, sizeof name, "%020lld.P%dQ%llu.quillbay", static_cast<long long>(micros),
                static_cast<int>(::getpid()),
                static_cast<unsigned long long>(sequence_.fetch_add(1)));
  const auto staged = dir_ / "tmp" / name;
  // The same now stamps both the Date header and the name prefix.
  if (Status written = write_private_file(staged, render(message, from_, now, "\n")); !written) {
    return written;
  }
  // rename makes the finished file appear in new in one step, so a reader never sees half a
  // message. On failure the staged copy is deleted.
  if (::rename(staged.c_str(), (dir_ / "new" / name).c_str()) != 0) {
    Error failed = system_error("cannot deliver into " + (dir_ / "new").string());
    ::unlink(staged.c_str());
    return failed;
  }
  return {};
}

Result<std::optional<std::string>> newest_message(const std::filesystem::path& dir,
                                                  const std::optional<std::string>& to) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // cur is read as well as new. A missing subdirectory is an error, not an empty result.
  for (const char* sub : {"new", "cur"}) {
    std::filesystem::directory_iterator entries(dir / sub, ec);
    if (ec) return Error{"cannot read the outbox " + (dir / sub).string() + ": " + ec.message()};
    for (const auto& entry : entries) {
      if (entry.is_regular_file(ec)) files.push_back(entry.path());
    }
  }
  // Descending name order puts the newest of send's files first.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename() > b.filename(); });
  // Both the wanted address and each message's To value go through lower, which makes the match
  // case-insensitive.
  const std::optional<std::string> wanted = to ? std::optional(lower(*to)) : std::nullopt;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof, so only a stream that is neither good nor at eof counts as a
    // failed read.
    if (!in.good() && !in.eof()) return Error{"cannot read " + file.string()};
    // Files are read one at a time, newest first, and the first match ends the scan. With no
    // filter, that is simply the newest file.
    if (!wanted || recipient(message) == *wanted) return std::optional(std::move(message));
  }
  return std::optional<std::string>();
}

}  // namespace quillbay::server::mail
