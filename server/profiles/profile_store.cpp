/*
 * Reads and writes the profiles table through storage::Connection using positional parameters.
 * Every query selects or returns the same column list, kColumns, so from_row can read each result
 * by position. Insert and delete use RETURNING to hand back the row as the database stored it.
 * Optional text maps to SQL NULL and back, and the parsed résumé is stored as serialized JSON
 * text. Every lookup, update and delete filters on user_id as well as id.
 */
#include "profiles/profile_store.h"

namespace quillbay::server::profiles {
namespace {

using storage::Row;
using storage::Value;

// This order fixes the indexes used by from_row, from row[0] for id to row[9] for updated_at;
// adding or reordering a column means changing both.
constexpr std::string_view kColumns =
    "id, user_id, profile_name, target_role, job_description, resume_file_name, stored_file,"
    " parsed_resume, created_at, updated_at";

// Any value that is not text, including NULL, becomes nullopt.
std::optional<std::string> optional_text(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

Value nullable(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

Profile from_row(const Row& row) {
  Profile profile;
  // std::get throws std::bad_variant_access if a column comes back as another type; the schema
  // keeps these four columns and the two times NOT NULL.
  profile.id = std::get<std::string>(row[0]);
  profile.user_id = std::get<std::string>(row[1]);
  profile.profile_name = std::get<std::string>(row[2]);
  profile.target_role = std::get<std::string>(row[3]);
  profile.job_description = optional_text(row[4]);
  profile.resume_file_name = optional_text(row[5]);
  profile.stored_file = optional_text(row[6]);
  // parse with exceptions turned off returns a discarded value for malformed JSON instead of
  // throwing, and that value is what gets assigned.
  if (auto parsed = optional_text(row[7]))
    profile.parsed_resume = nlohmann::json::parse(*parsed, nullptr, false);
  profile.created_at = std::get<std::string>(row[8]);
  profile.updated_at = std::get<std::string>(row[9]);
  return profile;
}

// Runs any statement that yields rows in kColumns order and maps each row; a query error is
// prefixed with "read profiles: ".
Result<std::vector<Profile>> read(storage::Connection& db, const std::string& sql,
                                  std::initializer_list<Value> params) {
  auto rows = db.query(sql, params);
  if (!rows) return Error{"read profiles: " + rows.error()};
  std::vector<Profile> profiles;
  for (const Row& row : *rows) profiles.push_back(from_row(row));
  return profiles;
}

// dump() writes compact JSON text, which from_row parses back.
Value resume_value(const Profile& profile) {
  return profile.parsed_resume ? Value(profile.parsed_resume->dump()) : Value(nullptr);
}

}  // namespace

// user_id and stored_file are left out of the client's record.
nlohmann::json to_json(const Profile& profile) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
  };
  return {{"id", profile.id},
          {"profileName", profile.profile_name},
          {"targetRole", profile.target_role},
          {"jobDescription", text_or_null(profile.job_description)},
          {"resumeFileName", text_or_null(profile.resume_file_name)},
          {"parsedResume", profile.parsed_resume.value_or(nullptr)},
          {"createdAt", profile.created_at},
          {"updatedAt", profile.updated_at}};
}

// strftime with %f gives seconds to the millisecond, so the stored times sort as text in time
// order. Deleting a user cascades to that user's profiles. stored_file is UNIQUE, so no two rows
// name the same file, while SQLite still allows any number of NULLs. The index serves
// list_profiles' filter and ordering.
std::vector<storage::Migration> migrations() {
  return {{20, "create profiles", R"sql(
CREATE TABLE profiles (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  profile_name TEXT NOT NULL,
  target_role TEXT NOT NULL,
  job_description TEXT,
  resume_file_name TEXT,
  stored_file TEXT UNIQUE,
  parsed_resume TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX profiles_by_user ON profiles(user_id, created_at);
)sql"}};
}

// rowid breaks ties between profiles created within the same millisecond, keeping insertion order.
Result<std::vector<Profile>> list_profiles(storage::Connection& db, const std::string& user_id) {
  return read(db,
              "SELECT " + std::string(kColumns) +
                  " FROM profiles WHERE user_id = ?1 ORDER BY created_at, rowid",
              {user_id});
}

Result<std::optional<Profile>> find_profile(storage::Connection& db, const std::string& user_id,
                                            const std::string& id) {
  // id is the primary key, so at most one row matches.
  auto found =
      read(db, "SELECT " + std::string(kColumns) + " FROM profiles WHERE user_id = ?1 AND id = ?2",
           {user_id, id});
  if (!found) return Error{found.error()};
  if (found->empty()) return std::optional<Profile>();
  return std::optional<Profile>(std::move(found->front()));
}

Result<Profile> insert_profile(storage::Connection& db, const Profile& profile) {
  // The id is made in SQL as 16 random bytes written as 32 lowercase hex digits. The id,
  // created_at and updated_at of the argument are ignored, and the schema defaults set both times.
  auto inserted =
      read(db,
           "INSERT INTO profiles (id, user_id, profile_name, target_role, job_description,"
           " resume_file_name, stored_file, parsed_resume)"
           " VALUES (lower(hex(randomblob(16))), ?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING " +
               std::string(kColumns),
           {profile.user_id, profile.profile_name, profile.target_role,
            nullable(profile.job_description), nullable(profile.resume_file_name),
            nullable(profile.stored_file), resume_value(profile)});
  if (!inserted) return Error{inserted.error()};
  // A successful single-row INSERT … RETURNING yields exactly one row, so front() exists.
  return std::move(inserted->front());
}

Result<bool> update_profile(storage::Connection& db, const Profile& profile) {
  // ?1 and ?2 only locate the row; ?3 to ?8 overwrite every column except id, user_id and
  // created_at, and updated_at is reset to now. RETURNING id yields one row per updated row, so an
  // empty result means nothing matched.
  auto updated = db.query(
      "UPDATE profiles SET profile_name = ?3, target_role = ?4, job_description = ?5,"
      " resume_file_name = ?6, stored_file = ?7, parsed_resume = ?8,"
      " updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
      " WHERE user_id = ?1 AND id = ?2 RETURNING id",
      {profile.user_id, profile.id, profile.profile_name, profile.target_role,
       nullable(profile.job_description), nullable(profile.resume_file_name),
       nullable(profile.stored_file), resume_value(profile)});
  if (!updated) return Error{"update profile: " + updated.error()};
  return !updated->empty();
}

Result<std::optional<Profile>> delete_profile(storage::Connection& db, const std::string& user_id,
                                              const std::string& id) {
  // RETURNING hands back the removed row, so the caller still learns its stored_file after the row
  // is gone.
  auto deleted = read(
      db, "DELETE FROM profiles WHERE user_id = ?1 AND id = ?2 RETURNING " + std::string(kColumns),
      {user_id, id});
  if (!deleted) return Error{deleted.error()};
  if (deleted->empty()) return std::optional<Profile>();
  return std::optional<Profile>(std::move(deleted->front()));
}

}  // namespace quillbay::server::profiles
