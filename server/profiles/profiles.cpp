/*
 * Serves the /profiles routes for listing, reading, creating, updating and deleting a user's
 * profiles, each behind the authenticator's user check. Create reads multipart form data; update
 * takes either form data or a JSON body. Fields are checked by check_fields. An uploaded résumé
 * goes through store_resume, which saves the file, extracts its text with the PdfTextExtractor and
 * parses it, all before any database write. The database and the résumé folder are kept in step by
 * hand: a file saved for a write that then fails is removed, and a replaced or deleted profile's
 * file is removed only after the row change succeeds.
 */
#include "profiles/profiles.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <variant>
#include <vector>

#include "http/envelope.h"
#include "profiles/multipart.h"
#include "profiles/resume_parser.h"

namespace quillbay::server::profiles {
namespace {

// The profile members a create or update may carry; absent members are left as they are.
struct Fields {
  // nullopt means the request did not carry this member; for an update that leaves the stored
  // value as it is.
  std::optional<std::string> profile_name;
  std::optional<std::string> target_role;
  std::optional<std::string> job_description;  // "" clears it
};

// A résumé as uploaded: the client's name for it and its bytes (a view into the request).
struct Upload {
  std::string file_name;
  // Points into the request body, so an Upload must not outlive the request it came from.
  std::string_view bytes;
};

// A résumé stored and read: the server's file name, the client's, the extracted data.
struct StoredResume {
  std::string stored_file;
  std::string file_name;
  // Already converted to JSON by to_json from parse_resume's result.
  nlohmann::json parsed;
};

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "José" is 5 bytes but 4
// characters.
std::size_t count_chars(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// All-whitespace input gives an empty string, which check_fields then reports as missing.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The texts the interface's own form shows for the same rules.
void check_fields(const Fields& fields, bool creating, std::vector<std::string>& problems) {
  // On create, both names are checked even when absent and so are required. On update they are
  // checked only when sent, so a PATCH without profileName keeps the stored one.
  if (fields.profile_name || creating) {
    const std::size_t n = count_chars(fields.profile_name.value_or(""));
    // Lengths are counted in characters, not bytes; the messages spell the limits out as numbers,
    // so they must be kept in step with the constants.
    if (n == 0)
      problems.emplace_back("El alias del perfil es requerido");
    else if (n < kMinProfileNameChars)
      problems.emplace_back("El alias debe tener al menos 3 caracteres");
    else if (n > kMaxProfileNameChars)
      problems.emplace_back("El alias no puede exceder 100 caracteres");
  }
  if (fields.target_role || creating) {
    const std::size_t n = count_chars(fields.target_role.value_or(""));
    if (n == 0)
      problems.emplace_back("El cargo al que postulas es requerido");
    else if (n < kMinTargetRoleChars)
      problems.emplace_back("El cargo debe tener al menos 3 caracteres");
    else if (n > kMaxTargetRoleChars)
      problems.emplace_back("El cargo no puede exceder 200 caracteres");
  }
  // An empty description passes this check, since for an update it means clearing the description.
  if (fields.job_description && count_chars(*fields.job_description) > kMaxJobDescriptionChars)
    problems.emplace_back("La descripción no puede exceder 10000 caracteres");
}

// The client's file name reduced to something fit to show: its last path component,
// without control characters, at most 255 bytes.
std::string display_name(std::string_view name) {
  // Both slash kinds are cut because clients may send Windows paths: "C:\docs\cv.pdf" becomes
  // "cv.pdf".
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string out;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  if (out.size() > 255) out.resize(255);
  // A name that ends up empty, such as "dir/" or one made only of control characters, becomes
  // resume.pdf.
  return out.empty() ? "resume.pdf" : out;
}

// A PDF starts with "%PDF-" (readers accept it anywhere in the first kilobyte).
bool looks_like_pdf(std::string_view bytes) {
  // substr clamps to the size, so inputs shorter than 1024 bytes are searched whole.
  return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

// The fields and the optional file of a multipart/form-data request, or the answer to a
// malformed one.
std::variant<std::pair<Fields, std::optional<Upload>>, http::Response> read_form(
    const http::Request& request) {
  // A missing Content-Type is passed as an empty string; any failure to find a boundary is
  // answered with 400 and the parser's message.
  auto boundary = form_data_boundary(request.header("content-type").value_or(""));
  if (!boundary) return http::error(400, boundary.error());
  auto parts = parse_form_data(request.body, *boundary);
  if (!parts) return http::error(400, "formulario mal formado: " + parts.error());
  Fields fields;
  auto text = [&](const char* name) -> std::optional<std::string> {
    const FormPart* part = find_part(*parts, name);
    // A part that carries a filename is a file, not a text field, so it counts as absent here.
    if (part == nullptr || part->filename) return std::nullopt;
    return trimmed(part->data);
  };
  fields.profile_name = text("profileName");
  fields.target_role = text("targetRole");
  fields.job_description = text("jobDescription");
  std::optional<Upload> upload;
  // A file input left blank in a browser form arrives with empty data and an empty filename, and
  // is treated as no upload. A part with a filename but no data still counts as an upload and is
  // refused later with 415, since it lacks the PDF signature.
  if (const FormPart* file = find_part(*parts, "file");
      file != nullptr && !(file->data.empty() && file->filename.value_or("").empty()))
    upload = Upload{display_name(file->filename.value_or("")), file->data};
  return std::make_pair(std::move(fields), upload);
}

// kBusy maps to 503 so the client can retry. kUnavailable falls through to a plain 500 that does
// not expose the reason.
http::Response extraction_failure(PdfTextFailure failure) {
  switch (failure) {
    case PdfTextFailure::kUnreadable:
      return http::error(422,
                         "No se pudo leer el PDF: el archivo está dañado o no es un PDF válido");
    case PdfTextFailure::kEncrypted:
      return http::error(422,
                         "El PDF está protegido con contraseña; sube una copia sin protección");
    case PdfTextFailure::kTooComplex:
      return http::error(
          422, "El PDF es demasiado complejo para procesarlo; prueba a exportarlo de nuevo");
    case PdfTextFailure::kBusy:
      return http::error(503, "Se están procesando otros PDF; inténtalo de nuevo en unos segundos");
    case PdfTextFailure::kUnavailable:
      break;
  }
  return http::error(500, "internal server error");
}

// The error text goes only to the log; the client sees a generic 500.
http::Response storage_failure(std::string_view what, const std::string& error) {
  spdlog::error("{} failed error=\"{}\"", what, error);
  return http::error(500, "internal server error");
}

// Checks, stores and reads an uploaded résumé; on failure nothing stays on disk.
std::variant<StoredResume, http::Response> store_resume(const Upload& upload,
                                                        const ResumeFiles& files,
                                                        const PdfTextExtractor& extractor) {
  // The size and signature checks come before save, so a refused upload never reaches the disk.
  if (upload.bytes.size() > kMaxResumeBytes)
    return http::error(413, "El archivo no puede superar los 10 MB");
  if (!looks_like_pdf(upload.bytes)) return http::error(415, "El archivo debe ser un PDF");
  auto stored = files.save(upload.bytes);
  if (!stored) return storage_failure("store resume", stored.error());
  // Times taken around extraction feed the debug line below; parse time is measured from extracted
  // to the log call.
  const auto started = std::chrono::steady_clock::now();
  const PdfTextResult text = extractor.extract(files.path_of(*stored));
  const auto extracted = std::chrono::steady_clock::now();
  // Every refusal after save removes the saved file first, so nothing is left on disk.
  if (const auto* failure = std::get_if<PdfTextFailure>(&text)) {
    files.remove(*stored);
    return extraction_failure(*failure);
  }
  const std::string& content = std::get<std::string>(text);
  // Text made only of whitespace and form feeds, as with a scanned image, is refused like a failed
  // extraction.
  if (content.find_first_not_of(" \t\r\n\f") == std::string::npos) {
    files.remove(*stored);
    return http::error(422, "El PDF no contiene texto seleccionable (¿es una imagen escaneada?)");
  }
  StoredResume resume{*stored, upload.file_name, to_json(parse_resume(content))};
  using Ms = std::chrono::duration<double, std::milli>;
  spdlog::debug("resume read bytes={} text_bytes={} extract_ms={:.1f} parse_ms={:.1f}",
                upload.bytes.size(), content.size(), Ms(extracted - started).count(),
                Ms(std::chrono::steady_clock::now() - extracted).count());
  return resume;
}

}  // namespace

// Fails before any route exists if the résumé folder cannot be opened.
Result<std::unique_ptr<Profiles>> Profiles::open(Settings settings, storage::Database& database) {
  auto files = ResumeFiles::open(settings.resume_folder);
  if (!files) return Error{files.error()};
  return std::make_unique<Profiles>(database, std::move(*files), settings);
}

Profiles::Profiles(storage::Database& database, ResumeFiles files, const Settings& settings)
    : database_(database),
      files_(std::move(files)),
      extractor_(settings.pdf_text_helper, settings.pdf_limits) {}

// require_user passes each handler the authenticated user's id, which scopes every store call. The
// lambdas capture this, so Profiles must outlive the router.
void Profiles::add_routes(http::Router& router, const accounts::Authenticator& authenticator) {
  router.add("GET", "/profiles",
             authenticator.require_user(
                 [this](const http::Request&, const std::string& user) { return list(user); }));
  router.add("POST", "/profiles",
             authenticator.require_user([this](const http::Request& r, const std::string& user) {
               return create(r, user);
             }));
  router.add("GET", "/profiles/{id}",
             authenticator.require_user(
                 [this](const http::Request& r, const std::string& user) { return get(r, user); }));
  router.add("PATCH", "/profiles/{id}",
             authenticator.require_user([this](const http::Request& r, const std::string& user) {
               return update(r, user);
             }));
  router.add("DELETE", "/profiles/{id}",
             authenticator.require_user([this](const http::Request& r, const std::string& user) {
               return remove(r, user);
             }));
}

http::Response Profiles::list(const std::string& user_id) {
  auto lease = database_.acquire();
  auto profiles = list_profiles(*lease, user_id);
  if (!profiles) return storage_failure("list profiles", profiles.error());
  nlohmann::json records = nlohmann::json::array();
  for (const Profile& profile : *profiles) records.push_back(to_json(profile));
  return http::ok(records);
}

http::Response Profiles::get(const http::Request& request, const std::string& user_id) {
  auto lease = database_.acquire();
  // at() throws if the route has no {id}; this handler is only registered on /profiles/{id}.
  auto profile = find_profile(*lease, user_id, request.path_params.at("id"));
  if (!profile) return storage_failure("read profile", profile.error());
  // A profile that belongs to another user is also not found, so its existence is not revealed.
  if (!*profile) return http::error(404, "profile not found");
  return http::ok(to_json(**profile));
}

http::Response Profiles::create(const http::Request& request, const std::string& user_id) {
  auto form = read_form(request);
  if (auto* answer = std::get_if<http::Response>(&form)) return std::move(*answer);
  auto& [fields, upload] = std::get<0>(form);
  std::vector<std::string> problems;
  check_fields(fields, true, problems);
  if (!problems.empty()) return http::error(400, problems);

  Profile profile;
  profile.user_id = user_id;
  // check_fields with creating set has already answered 400 when either name is absent, so both
  // optionals hold values here.
  profile.profile_name = *fields.profile_name;
  profile.target_role = *fields.target_role;
  // An empty description is stored as NULL rather than as an empty string.
  if (fields.job_description && !fields.job_description->empty())
    profile.job_description = fields.job_description;
  if (upload) {
    // The résumé is saved and parsed before the database lease is taken, so the slow extraction
    // does not hold a connection.
    auto stored = store_resume(*upload, files_, extractor_);
    if (auto* answer = std::get_if<http::Response>(&stored)) return std::move(*answer);
    auto& resume = std::get<StoredResume>(stored);
    profile.stored_file = resume.stored_file;
    profile.resume_file_name = resume.file_name;
    profile.parsed_resume = std::move(resume.parsed);
  }
  auto lease = database_.acquire();
  auto inserted = insert_profile(*lease, profile);
  // The insert failed after the file was saved, so the file is removed so that no row-less file
  // remains.
  if (!inserted) {
    if (profile.stored_file) files_.remove(*profile.stored_file);
    return storage_failure("create profile", inserted.error());
  }
  // 201 Created, with the row as the database returned it.
  return http::ok(to_json(*inserted), 201);
}

http::Response Profiles::update(const http::Request& request, const std::string& user_id) {
  Fields fields;
  std::optional<Upload> upload;
  // Three states: nullopt when the body has no parsedResume, an inner nullopt to clear it, or the
  // new JSON. Only the JSON branch sets it.
  std::optional<std::optional<nlohmann::json>> parsed_resume;  // outer: present in the body
  const std::string content_type(request.header("content-type").value_or(""));
  // A body is treated as multipart only when its Content-Type yields a boundary; anything else is
  // parsed as JSON.
  if (form_data_boundary(content_type)) {
    auto form = read_form(request);
    if (auto* answer = std::get_if<http::Response>(&form)) return std::move(*answer);
    std::tie(fields, upload) = std::move(std::get<0>(form));
  } else {
    // Bad JSON parses to a discarded value, which is not an object and so gets the same 400.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) return http::error(400, "the body must be a JSON object");
    std::vector<std::string> problems;
    // Only jobDescription accepts null, which becomes "" and so clears it. A wrong type adds a
    // problem and leaves the member absent, so all type errors are reported together.
    auto text = [&](const char* name, bool nullable) -> std::optional<std::string> {
      if (!body.contains(name)) return std::nullopt;
      if (body[name].is_string()) return trimmed(body[name].get<std::string>());
      if (nullable && body[name].is_null()) return std::string();
      problems.push_back(std::string(name) + " must be a string");
      return std::nullopt;
    };
    fields.profile_name = text("profileName", false);
    fields.target_role = text("targetRole", false);
    fields.job_description = text("jobDescription", true);
    if (body.contains("parsedResume")) {
      if (body["parsedResume"].is_null()) {
        parsed_resume.emplace(std::nullopt);
      } else if (Status shape = check_resume_json(body["parsedResume"]); !shape) {
        problems.push_back(shape.error());
      } else {
        parsed_resume.emplace(body["parsedResume"]);
      }
    }
    if (!problems.empty()) return http::error(400, problems);
  }
  // Runs for both body kinds with creating false, so only members that were sent are checked.
  std::vector<std::string> problems;
  check_fields(fields, false, problems);
  if (!problems.empty()) return http::error(400, problems);

  const std::string& id = request.path_params.at("id");
  {
    // Refuse an unknown id before spending an extraction on its file.
    auto lease = database_.acquire();
    auto existing = find_profile(*lease, user_id, id);
    if (!existing) return storage_failure("read profile", existing.error());
    if (!*existing) return http::error(404, "profile not found");
  }
  std::optional<StoredResume> resume;
  if (upload) {
    // Done between the existence check and the transaction, so no connection is held during
    // extraction.
    auto stored = store_resume(*upload, files_, extractor_);
    if (auto* answer = std::get_if<http::Response>(&stored)) return std::move(*answer);
    resume = std::move(std::get<StoredResume>(stored));
  }

  std::optional<Profile> updated;
  std::optional<std::string> replaced_file;
  auto lease = database_.acquire();
  // The row is read again inside the transaction and the changes are applied to that copy. Members
  // the request did not send therefore keep the values current at write time, not those seen by
  // the earlier check.
  Status written = lease->transaction([&](storage::Connection& db) -> Status {
    auto found = find_profile(db, user_id, id);
    if (!found) return Error{found.error()};
    if (!*found) return {};  // deleted meanwhile: answered 404 below
    Profile profile = std::move(**found);
    if (fields.profile_name) profile.profile_name = *fields.profile_name;
    if (fields.target_role) profile.target_role = *fields.target_role;
    if (fields.job_description)
      profile.job_description = fields.job_description->empty()
                                    ? std::nullopt
                                    : std::optional<std::string>(*fields.job_description);
    if (parsed_resume) profile.parsed_resume = *parsed_resume;
    if (resume) {
      // The old file name is only recorded here; it is deleted after commit, because deleting it
      // inside the transaction would lose it if the transaction rolled back.
      replaced_file = profile.stored_file;
      profile.stored_file = resume->stored_file;
      profile.resume_file_name = resume->file_name;
      profile.parsed_resume = resume->parsed;
    }
    auto saved = update_profile(db, profile);
    if (!saved) return Error{saved.error()};
    // Read again to return the updated_at that SQL set.
    auto reread = find_profile(db, user_id, id);
    if (!reread) return Error{reread.error()};
    updated = std::move(*reread);
    return {};
  });
  // On either failure the newly saved file is unreferenced, so it is removed. The old file stays
  // because the row still names it.
  if (!written || !updated) {
    if (resume) files_.remove(resume->stored_file);
    if (!written) return storage_failure("update profile", written.error());
    return http::error(404, "profile not found");
  }
  // The old file is removed only after a successful write, once no row refers to it.
  if (replaced_file) files_.remove(*replaced_file);
  return http::ok(to_json(*updated));
}

http::Response Profiles::remove(const http::Request& request, const std::string& user_id) {
  auto lease = database_.acquire();
  auto deleted = delete_profile(*lease, user_id, request.path_params.at("id"));
  if (!deleted) return storage_failure("delete profile", deleted.error());
  if (!*deleted) return http::error(404, "profile not found");
  // The file is removed only after the row is gone; a failed delete leaves both in place.
  if ((*deleted)->stored_file) files_.remove(*(*deleted)->stored_file);
  return http::ok({{"id", (*deleted)->id}});
}

}  // namespace quillbay::server::profiles
