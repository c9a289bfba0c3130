/*
 * Tests KeyValueStore and KeyValueStoreService against real files in a temporary directory of
 * their own. Writing happens only on save, with two-space indentation. Values survive a reopen,
 * and a later save keeps keys it loaded. An unparseable file is moved aside to ".corrupt". The
 * service opens only plain file names inside its directory and reports failures for bad handles
 * and missing arguments.
 */
#include "platform/kv_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quillbay::platform {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class KeyValueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent test runs and separate tests out of each
    // other's directory, and remove_all clears whatever an interrupted earlier run left behind.
    dir_ = fs::temp_directory_path() /
           ("kv-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(KeyValueStoreTest, FirstSaveCreatesTheFileWithTwoSpaceIndentation) {
  const fs::path file = dir_ / "auth-store.json";
  KeyValueStore store(file);
  EXPECT_EQ(store.get("app-settings"), std::nullopt);
  // The value is a JSON string that happens to hold JSON text, not an object, so the saved file
  // shows it with escaped quotes.
  store.set("app-settings", R"({"state":{"isContentProtectionEnabled":true},"version":0})");
  // dir_ was removed in SetUp and is never created here, so the save below succeeding also shows
  // that save creates the missing directory.
  EXPECT_FALSE(fs::exists(file)) << "set alone must not write";

  ASSERT_EQ(store.save(), std::nullopt);
  // The expected text ends at the closing brace with no trailing newline.
  EXPECT_EQ(read(file),
            "{\n  \"app-settings\": "
            "\"{\\\"state\\\":{\\\"isContentProtectionEnabled\\\":true},\\\"version\\\":0}\"\n}");
}

TEST_F(KeyValueStoreTest, RoundTripsValuesAndKeepsOtherKeys) {
  const fs::path file = dir_ / "auth-store.json";
  {
    KeyValueStore first(file);
    first.set("auth-storage", "token text");
    first.set("nested", json{{"a", json::array({1, 2, 3})}, {"b", nullptr}});
    ASSERT_EQ(first.save(), std::nullopt);
  }
  {
    KeyValueStore second(file);
    EXPECT_EQ(second.get("auth-storage"), json("token text"));
    // The third store below finds both keys, so save rewrites the whole object, including keys
    // loaded from disk and not touched since.
    second.set("app-settings", "settings text");
    ASSERT_EQ(second.save(), std::nullopt);
  }
  KeyValueStore third(file);
  EXPECT_EQ(third.get("auth-storage"), json("token text"));
  EXPECT_EQ(third.get("app-settings"), json("settings text"));
  EXPECT_EQ(third.get("nested"), (json{{"a", json::array({1, 2, 3})}, {"b", nullptr}}));
}

TEST_F(KeyValueStoreTest, SetsACorruptFileAsideInsteadOfLosingIt) {
  fs::create_directories(dir_);
  const fs::path file = dir_ / "auth-store.json";
  // The file must exist before the store is constructed, because the constructor is what reads it.
  std::ofstream(file) << "{ not json";
  KeyValueStore store(file);
  // Unparseable content leaves the store empty, as if the file were absent.
  EXPECT_EQ(store.get("anything"), std::nullopt);
  store.set("k", 1);
  ASSERT_EQ(store.save(), std::nullopt);
  // The set-aside copy keeps the original bytes exactly.
  EXPECT_EQ(read(dir_ / "auth-store.json.corrupt"), "{ not json");
  EXPECT_EQ(json::parse(read(file)), (json{{"k", 1}}));
}

TEST_F(KeyValueStoreTest, ServiceOpensNamedFilesInItsDirectoryOnly) {
  KeyValueStoreService service(dir_);
  const auto handle = service.call("load", json{{"path", "auth-store.json"}});
  ASSERT_TRUE(handle && handle->ok());
  // The same file gives the same handle.
  EXPECT_EQ(service.call("load", json{{"path", "auth-store.json"}})->value(), handle->value());

  // Each bad name gets a failure result, not nullopt: parent references, either kind of separator,
  // an absolute path, the dot entries and the empty name.
  for (const char* bad : {"../escape.json", "a/b.json", "/etc/passwd", "..", ".", "", "a\\b"}) {
    const auto result = service.call("load", json{{"path", bad}});
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok()) << bad;
  }
  // A missing path argument is a failure as well.
  EXPECT_FALSE(service.call("load", json::object())->ok());

  const json rid = handle->value();
  // A missing key is a successful answer with exists false and a null value, not a failure.
  EXPECT_EQ(service.call("get", json{{"rid", rid}, {"key", "missing"}})->value(),
            (json{{"exists", false}, {"value", nullptr}}));
  EXPECT_TRUE(service.call("set", json{{"rid", rid}, {"key", "k"}, {"value", "v"}})->ok());
  EXPECT_EQ(service.call("get", json{{"rid", rid}, {"key", "k"}})->value(),
            (json{{"exists", true}, {"value", "v"}}));
  EXPECT_TRUE(service.call("save", json{{"rid", rid}})->ok());
  EXPECT_TRUE(fs::exists(dir_ / "auth-store.json"));

  // An unknown handle (999) and a missing key argument both fail, while an unknown operation
  // yields nullopt, so the caller can tell "no such operation" apart from a failed one.
  EXPECT_FALSE(service.call("get", json{{"rid", 999}, {"key", "k"}})->ok());
  EXPECT_FALSE(service.call("get", json{{"rid", rid}})->ok());
  EXPECT_EQ(service.call("no-such-operation", json::object()), std::nullopt);
}

}  // namespace
}  // namespace quillbay::platform
