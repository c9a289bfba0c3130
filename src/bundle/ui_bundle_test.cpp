/*
 * Checks path normalization against traversal, encoding and query cases. It then checks that every
 * embedded asset decompresses to its recorded size, and that unknown or escaping paths miss find
 * but resolve to index.html.
 */
#include "bundle/ui_bundle.h"

#include <gtest/gtest.h>

#include <string>

namespace quillbay::bundle {
namespace {

TEST(UiBundle, NormalizesRequestPaths) {
  const struct {
    const char* in;
    const char* key;
  } cases[] = {
      {"/index.html", "index.html"},
      {"index.html", "index.html"},
      {"/", ""},
      {"", ""},
      {"/assets/./app.js", "assets/app.js"},
      {"/assets//app.js", "assets/app.js"},
      {"/assets/x/../app.js", "assets/app.js"},
      {"/../../../etc/passwd", "etc/passwd"},
      {"/%2e%2e/%2E%2E/etc/passwd", "etc/passwd"},
      {"/assets/..%2f..%2fetc/passwd", "etc/passwd"},
      {"/..\\..\\etc\\passwd", "etc/passwd"},
      {"/index.html?x=1#top", "index.html"},
      {"/%", "%"},
      {"/a%zzb", "a%zzb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_path(c.in), c.key) << c.in;
  }
}

TEST(UiBundle, ServesKnownFilesAndFallsBackToIndex) {
  const Asset* index = find("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime_type, "text/html; charset=utf-8");
  const std::string html = inflate(*index);
  EXPECT_EQ(html.size(), index->size);
  EXPECT_NE(html.find("<html"), std::string::npos);

  // Every embedded file round-trips through the compression.
  for (const Asset& asset : all()) {
    EXPECT_EQ(inflate(asset).size(), asset.size) << asset.path;
    // Comparing addresses checks that resolve returns the table's own entry for each asset rather
    // than the fallback.
    EXPECT_EQ(&resolve("/" + std::string(asset.path)), &asset);
  }

  // Client-side routes, traversal attempts and an encoded NUL must all miss find and fall back to
  // the same index entry.
  for (const char* path : {"/", "/dashboard", "/profiles/12/edit", "/../../etc/passwd",
                           "/%2e%2e/CMakeCache.txt", "/assets/missing.js", "/%00index.html"}) {
    EXPECT_EQ(find(path), nullptr) << path;
    EXPECT_EQ(&resolve(path), index) << path;
  }
}

}  // namespace
}  // namespace quillbay::bundle
