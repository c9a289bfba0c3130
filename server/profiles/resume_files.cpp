#include "profiles/resume_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace quillbay::server::profiles {
namespace {

Result<std::string> random_name() {
  std::array<unsigned char, 16> bytes;
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return Error{std::string("getrandom: ") + std::strerror(errno)};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char b : bytes) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 0xF]);
  }
  return name + ".pdf";
}

bool is_server_name(const std::string& name) {
  return name.size() == 36 && name.ends_with(".pdf") &&
         name.find_first_not_of("0123456789abcdef") == 32;
}

}  // namespace

Result<ResumeFiles> ResumeFiles::open(std::filesystem::path folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return Error{"cannot create " + folder.string() + ": " + std::strerror(errno)};
  }
  return ResumeFiles(std::move(folder));
}

Result<std::string> ResumeFiles::save(std::string_view bytes) const {
  auto name = random_name();
  if (!name) return name;
  const auto final_path = folder_ / *name;
  const auto partial_path = folder_ / (*name + ".part");
  const int fd = ::open(partial_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"create " + partial_path.string() + ": " + std::strerror(errno)};
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // No fsync: the database runs with synchronous=NORMAL, so a power cut may lose the last
  // profiles anyway; the file is a reference copy (the parsed résumé lives in the row), and
  // a row whose file went missing only loses that copy. Syncing cost more than reading it.
  const bool complete = written == bytes.size();
  const int saved_errno = errno;
  ::close(fd);
  if (!complete || ::rename(partial_path.c_str(), final_path.c_str()) != 0) {
    ::unlink(partial_path.c_str());
    return Error{"write " + final_path.string() + ": " + std::strerror(saved_errno)};
  }
  return name;
}

std::filesystem::path ResumeFiles::path_of(const std::string& name) const {
  return folder_ / name;
}

void ResumeFiles::remove(const std::string& name) const {
  // Only names this class made: a damaged row can never point the removal elsewhere.
  if (!is_server_name(name)) return;
  std::error_code ignored;
  std::filesystem::remove(folder_ / name, ignored);
}

}  // namespace quillbay::server::profiles
