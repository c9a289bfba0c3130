/*
 * Exercises search and add against a fresh database file in a temporary directory, migrated and
 * seeded with seven companies before each test. The tests check ranking, literal wildcards, the
 * empty-query listing and duplicate detection.
 */
#include "companies/companies.h"

#include <gtest/gtest.h>

#include "storage/test_support.h"

namespace quillbay::server::companies {
namespace {

class CompaniesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::Database::open(dir_.path() / "test.db", 1);
    ASSERT_TRUE(opened.ok()) << opened.error();
    database_ = std::move(*opened);
    auto lease = database_->acquire();
    ASSERT_TRUE(storage::apply_migrations(*lease, migrations()).ok());
    for (const char* name : {"Telefónica", "Banco de Bogotá", "Bogotá Tech", "Globant",
                             "Mercado Libre", "Libre Software Co", "100% Remote_Co"})
      ASSERT_TRUE(add(*lease, name).ok());
  }

  // Returns names only, so cases compare spelling rather than ids. A failed search records a test
  // failure and yields an empty list.
  std::vector<std::string> names(std::string_view query, std::size_t limit = 15) {
    auto lease = database_->acquire();
    auto found = search(*lease, query, limit);
    EXPECT_TRUE(found.ok()) << found.error();
    std::vector<std::string> out;
    if (found) {
      for (const Company& company : *found) out.push_back(company.name);
    }
    return out;
  }

  storage::TempDir dir_;
  std::unique_ptr<storage::Database> database_;
};

TEST_F(CompaniesTest, SearchIgnoresCaseAndAccentsAndRanksBestFirst) {
  // Unescaped, "_" would match every seeded name, so a single result shows it is taken literally.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"telefonica", {"Telefónica"}},
      {"TELEFÓNICA", {"Telefónica"}},
      {"bogota", {"Bogotá Tech", "Banco de Bogotá"}},  // a name starting with it first
      {"libre", {"Libre Software Co", "Mercado Libre"}},
      {"  globant ", {"Globant"}},
      {"100%", {"100% Remote_Co"}},  // wildcards are literal text
      {"_", {"100% Remote_Co"}},
      {"nothing like it", {}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(names(query), expected) << query;
}

TEST_F(CompaniesTest, EmptyQueryListsByNameUpToTheLimit) {
  // Sorted by name_key, "100% Remote_Co" comes first because '1' sorts before letters byte-wise.
  // search has no cap of its own, so a limit of 100 returns all seven.
  EXPECT_EQ(names("", 3),
            (std::vector<std::string>{"100% Remote_Co", "Banco de Bogotá", "Bogotá Tech"}));
  EXPECT_EQ(names("", 100).size(), 7u);
}

TEST_F(CompaniesTest, AddingAnExistingNameReturnsTheExistingCompany) {
  {
    auto lease = database_->acquire();
    auto first = add(*lease, "Acme Labs");
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first->created);
    // Each variant folds to the key of "Acme Labs", so add returns that first company, id and
    // spelling included.
    for (const char* same : {"ACME LABS", "acme labs", "Ácme Labs"}) {
      auto again = add(*lease, same);
      ASSERT_TRUE(again.ok());
      EXPECT_FALSE(again->created) << same;
      EXPECT_EQ(again->company, first->company) << same;
    }
  }
  EXPECT_EQ(names("acme"), std::vector<std::string>{"Acme Labs"});
}

}  // namespace
}  // namespace quillbay::server::companies
