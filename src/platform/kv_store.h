#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/service.h"

namespace quillbay::platform {

// One key-value file: a JSON object mapping string keys to JSON values, kept in memory
// and written whole on save (two-space indentation). The file is created at the first
// save. Thread-safe.
class KeyValueStore {
 public:
  // Reads `path` if it exists. A file that is not a JSON object is set aside as
  // "<name>.corrupt" at the first save rather than silently overwritten.
  explicit KeyValueStore(std::filesystem::path path);

  std::optional<nlohmann::ordered_json> get(const std::string& key) const;
  void set(const std::string& key, nlohmann::ordered_json value);
  bool remove(const std::string& key);

  // Writes the whole object to disk (to a temporary file, then renamed over the old one).
  // Returns the error text on failure.
  std::optional<std::string> save();

  const std::filesystem::path& path() const { return path_; }

 private:
  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
  bool corrupt_on_disk_ = false;
};

// The "store" service: "plugin:store|load" {path} → handle, "get" {rid, key} →
// {exists, value}, "set" {rid, key, value}, "delete" {rid, key}, "save" {rid}.
// Store files live in one directory; a path must be a plain file name.
class KeyValueStoreService : public Service {
 public:
  explicit KeyValueStoreService(std::filesystem::path directory);

  std::string_view name() const override { return "store"; }
  std::optional<CommandResult> call(std::string_view operation,
                                    const nlohmann::ordered_json& args) override;

 private:
  KeyValueStore* store_for(const nlohmann::ordered_json& args, std::string* error);

  const std::filesystem::path directory_;
  // Main thread only.
  std::unordered_map<std::string, int> handle_by_name_;
  std::unordered_map<int, std::unique_ptr<KeyValueStore>> stores_;
  int next_handle_ = 1;
};

}  // namespace quillbay::platform
