#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "accounts/authenticator.h"
#include "common/result.h"
#include "http/router.h"
#include "profiles/pdf_text.h"
#include "profiles/profile_store.h"
#include "profiles/resume_files.h"
#include "storage/database.h"

// Candidate profiles end to end: the /profiles routes, résumé uploads and their
// extraction into a parsed résumé.
namespace quillbay::server::profiles {

// Limits the interface also applies before sending.
inline constexpr std::size_t kMaxResumeBytes = 10 * 1024 * 1024;  // exactly this is allowed
inline constexpr std::size_t kMaxProfileNameChars = 100;
inline constexpr std::size_t kMinProfileNameChars = 3;
inline constexpr std::size_t kMaxTargetRoleChars = 200;
inline constexpr std::size_t kMinTargetRoleChars = 3;
inline constexpr std::size_t kMaxJobDescriptionChars = 10000;

struct Settings {
  std::filesystem::path resume_folder;    // created if missing
  std::filesystem::path pdf_text_helper;  // the quillbay-pdf-text executable
  PdfTextLimits pdf_limits;
};

class Profiles {
 public:
  // `database` must outlive the profiles and every route they register.
  static Result<std::unique_ptr<Profiles>> open(Settings settings, storage::Database& database);

  // Registers GET/POST /profiles and GET/PATCH/DELETE /profiles/{id}, all for signed-in
  // users and their own profiles only. `authenticator` must outlive the router.
  void add_routes(http::Router& router, const accounts::Authenticator& authenticator);

  Profiles(storage::Database& database, ResumeFiles files, const Settings& settings);

 private:
  http::Response list(const std::string& user_id);
  http::Response get(const http::Request& request, const std::string& user_id);
  http::Response create(const http::Request& request, const std::string& user_id);
  http::Response update(const http::Request& request, const std::string& user_id);
  http::Response remove(const http::Request& request, const std::string& user_id);

  storage::Database& database_;
  const ResumeFiles files_;
  const PdfTextExtractor extractor_;
};

}  // namespace quillbay::server::profiles
