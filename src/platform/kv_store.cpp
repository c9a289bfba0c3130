/*
 * Keeps named JSON objects in files and serves them to callers by integer handle. A KeyValueStore
 * reads its file once when built, keeps the object in memory under a mutex for get, set and
 * remove, and writes it back only on save, through a .tmp file renamed over the original.
 * KeyValueStoreService opens a store on load, giving each file name one handle, and every later
 * operation names its store by that handle in `rid`.
 */
#include "platform/kv_store.h"

#include <fstream>
#include <system_error>

namespace quillbay::platform {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

KeyValueStore::KeyValueStore(fs::path path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;  // no file yet: starts empty, created at the first save
  // Without exceptions a parse error yields a discarded value; that, an empty file, or valid JSON
  // that is not an object, such as an array, marks the file corrupt and leaves values_ untouched.
  json parsed = json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    values_ = std::move(parsed);
  } else {
    corrupt_on_disk_ = true;
  }
}

std::optional<json> KeyValueStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void KeyValueStore::set(const std::string& key, json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

bool KeyValueStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  return values_.erase(key) > 0;
}

std::optional<std::string> KeyValueStore::save() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  fs::create_directories(path_.parent_path(), ec);
  if (ec) return "cannot create " + path_.parent_path().string() + ": " + ec.message();

  // Moves the unreadable file to <name>.corrupt before the first save overwrites it; the flag is
  // cleared whatever the rename's outcome, so later saves never try again.
  if (corrupt_on_disk_) {
    fs::path aside = path_;
    aside += ".corrupt";
    fs::rename(path_, aside, ec);
    corrupt_on_disk_ = false;
  }

  // Writing to a temporary file first means a failed write leaves the existing file whole; only
  // the final rename replaces it.
  fs::path temp = path_;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << values_.dump(2);
    out.flush();
    if (!out) return "cannot write " + temp.string();
  }
  fs::rename(temp, path_, ec);
  if (ec) return "cannot replace " + path_.string() + ": " + ec.message();
  return std::nullopt;
}

KeyValueStoreService::KeyValueStoreService(fs::path directory) : directory_(std::move(directory)) {}

namespace {

// A store name is a plain file name: no directories, no way out of the store directory.
bool is_plain_file_name(const std::string& name) {
  // The length 3 keeps the NUL byte in the set, since the literal alone would end at it. So
  // "notes.json" passes, while "../notes", "a\\b", ".." and "" fail.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

KeyValueStore* KeyValueStoreService::store_for(const json& args, std::string* error) {
  const auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_integer()) {
    *error = "missing required argument `rid`";
    return nullptr;
  }
  const auto it = stores_.find(rid->get<int>());
  if (it == stores_.end()) {
    *error = "unknown store handle " + rid->dump();
    return nullptr;
  }
  return it->second.get();
}

std::optional<CommandResult> KeyValueStoreService::call(std::string_view operation,
                                                        const json& args) {
  if (operation == "load") {
    const auto path = args.find("path");
    if (path == args.end() || !path->is_string()) {
      return CommandResult::failure("missing required argument `path`");
    }
    const std::string name = path->get<std::string>();
    if (!is_plain_file_name(name)) {
      return CommandResult::failure("invalid store path: " + name);
    }
    // Loading the same name twice returns the first handle, so both callers share one store and
    // its unsaved changes.
    if (const auto known = handle_by_name_.find(name); known != handle_by_name_.end()) {
      return CommandResult::success(known->second);
    }
    const int handle = next_handle_++;
    stores_.emplace(handle, std::make_unique<KeyValueStore>(directory_ / name));
    handle_by_name_.emplace(name, handle);
    return CommandResult::success(handle);
  }

  if (operation != "get" && operation != "set" && operation != "delete" && operation != "save") {
    return std::nullopt;
  }
  std::string error;
  KeyValueStore* store = store_for(args, &error);
  if (store == nullptr) return CommandResult::failure(error);
  if (operation == "save") {
    if (auto failed = store->save()) return CommandResult::failure(*failed);
    return CommandResult::success();
  }

  const auto key = args.find("key");
  if (key == args.end() || !key->is_string()) {
    return CommandResult::failure("missing required argument `key`");
  }
  if (operation == "get") {
    const auto value = store->get(key->get<std::string>());
    // exists tells a missing key from one stored as null, since both give a null value.
    return CommandResult::success(
        json{{"exists", value.has_value()}, {"value", value.value_or(nullptr)}});
  }
  if (operation == "delete") {
    return CommandResult::success(store->remove(key->get<std::string>()));
  }
  const auto value = args.find("value");
  // A set without a value stores null under the key.
  store->set(key->get<std::string>(), value == args.end() ? json(nullptr) : *value);
  return CommandResult::success();
}

}  // namespace quillbay::platform
