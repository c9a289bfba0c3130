#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

// The uploaded résumé PDFs, kept in one owner-only folder of the data directory under
// names this server chooses. A client's file name never becomes part of a path.
namespace quillbay::server::profiles {

class ResumeFiles {
 public:
  // Uses (and creates, mode 0700) `folder`.
  static Result<ResumeFiles> open(std::filesystem::path folder);

  // Writes `bytes` under a new random name ("<32 hex digits>.pdf") and returns that name.
  // The file appears complete or not at all (written aside, then renamed); it is not
  // flushed to disk.
  Result<std::string> save(std::string_view bytes) const;

  // Where the file `name` (as returned by save) lives.
  std::filesystem::path path_of(const std::string& name) const;

  // Removes the file `name`; a missing file is not an error.
  void remove(const std::string& name) const;

 private:
  explicit ResumeFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace quillbay::server::profiles
