#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "storage/database.h"
#include "storage/migrations.h"

// The profiles table: each row belongs to one user, and every query here is scoped to
// that user, so another user's profile is indistinguishable from a missing one.
namespace quillbay::server::profiles {

struct Profile {
  std::string id;
  std::string user_id;
  std::string profile_name;
  std::string target_role;
  std::optional<std::string> job_description;
  std::optional<std::string> resume_file_name;  // the client's name for the upload, for display
  std::optional<std::string> stored_file;       // the server-chosen name in the résumé folder
  std::optional<nlohmann::json> parsed_resume;
  std::string created_at;
  std::string updated_at;
};

// The record the interface reads (ProfileRecord); the stored file's name stays inside.
nlohmann::json to_json(const Profile& profile);

std::vector<storage::Migration> migrations();

// The user's profiles, oldest first.
Result<std::vector<Profile>> list_profiles(storage::Connection& db, const std::string& user_id);

// The user's profile `id`, if the user has one by that id.
Result<std::optional<Profile>> find_profile(storage::Connection& db, const std::string& user_id,
                                            const std::string& id);

// Stores a new profile (its id and times are chosen here) and returns it as stored.
Result<Profile> insert_profile(storage::Connection& db, const Profile& profile);

// Writes every member of `profile` over the row with its id and user; false when there
// is no such row.
Result<bool> update_profile(storage::Connection& db, const Profile& profile);

// Removes the user's profile `id`; the removed row, if there was one.
Result<std::optional<Profile>> delete_profile(storage::Connection& db, const std::string& user_id,
                                              const std::string& id);

}  // namespace quillbay::server::profiles
