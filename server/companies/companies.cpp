/*
 * Keeps companies in one table with a random hex id and a folded name key, so search and duplicate
 * checks ignore case and accents. They are served on two routes that require a signed-in user.
 * Handlers validate the request, lease a connection, then call search or add. Storage errors
 * arrive as Result errors, are logged by failure and become a generic 500. like_escaped must stay
 * in step with the ESCAPE '\\' clauses in search.
 */
#include "companies/companies.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "http/envelope.h"
#include "profiles/text_fold.h"

namespace quillbay::server::companies {
namespace {

using storage::Row;

// `text` with LIKE's wildcards escaped by '\'.
std::string like_escaped(std::string_view text) {
  // Example: "100%" becomes "100\%", so search treats it as literal text.
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Assumes column 0 is the id and column 1 the name, both text, as every SELECT and RETURNING here
// lists them.
std::vector<Company> to_companies(const std::vector<Row>& rows) {
  std::vector<Company> companies;
  for (const Row& row : rows)
    companies.push_back({std::get<std::string>(row[0]), std::get<std::string>(row[1])});
  return companies;
}

nlohmann::json to_json(const Company& company) {
  return {{"id", company.id}, {"name", company.name}};
}

// Example: "  Acme \t Labs " gives "Acme Labs".
std::string collapse_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out.push_back(space ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Counts bytes that are not UTF-8 continuation bytes, that is, code points: "Bogotá" is 7 bytes
// but 6 characters.
std::size_t count_chars(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

http::Response failure(std::string_view what, const std::string& error) {
  spdlog::error("{} failed error=\"{}\"", what, error);
  return http::error(500, "internal server error");
}

}  // namespace

std::vector<storage::Migration> migrations() {
  // The UNIQUE name_key is the conflict target that add relies on to spot an existing company.
  return {{21, "create companies", R"sql(
CREATE TABLE companies (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
)sql"}};
}

Result<std::vector<Company>> search(storage::Connection& db, std::string_view query,
                                    std::size_t limit) {
  const std::string key = profiles::fold_for_search(query);
  const auto count = static_cast<std::int64_t>(limit);
  // The LIKE patterns use the escaped key ?1, while the exact test ?2 uses it unescaped. Each
  // boolean sorts true first under DESC. For "bogota", the prefix match "Bogotá Tech" therefore
  // comes before the word match "Banco de Bogotá", and within a group shorter keys lead.
  auto rows = key.empty()
                  ? db.query("SELECT id, name FROM companies ORDER BY name_key LIMIT ?1", {count})
                  : db.query(
                        "SELECT id, name FROM companies"
                        " WHERE name_key LIKE '%' || ?1 || '%' ESCAPE '\\'"
                        " ORDER BY name_key = ?2 DESC,"
                        "  name_key LIKE ?1 || '%' ESCAPE '\\' DESC,"
                        "  name_key LIKE '% ' || ?1 || '%' ESCAPE '\\' DESC,"
                        "  length(name_key), name_key LIMIT ?3",
                        {like_escaped(key), key, count});
  if (!rows) return Error{"search companies: " + rows.error()};
  return to_companies(*rows);
}

Result<std::optional<Company>> find(storage::Connection& db, const std::string& id) {
  auto rows = db.query("SELECT id, name FROM companies WHERE id = ?1", {id});
  if (!rows) return Error{"find company: " + rows.error()};
  if (rows->empty()) return std::optional<Company>();
  return std::optional(to_companies(*rows).front());
}

Result<Added> add(storage::Connection& db, const std::string& name) {
  const std::string key = profiles::fold_for_search(name);
  // The id is 32 lower-case hex characters from 16 random bytes. On a clash of name_key nothing is
  // inserted and RETURNING yields no row, which is how an existing company is told apart from a
  // new one.
  auto inserted = db.query(
      "INSERT INTO companies (id, name, name_key) VALUES (lower(hex(randomblob(16))), ?1, ?2)"
      " ON CONFLICT (name_key) DO NOTHING RETURNING id, name",
      {name, key});
  if (!inserted) return Error{"add company: " + inserted.error()};
  if (!inserted->empty()) return Added{to_companies(*inserted).front(), true};
  // The stored name is the first spelling added, so adding "ACME LABS" after "Acme Labs" returns
  // "Acme Labs".
  auto existing = db.query("SELECT id, name FROM companies WHERE name_key = ?1", {key});
  if (!existing || existing->empty())
    return Error{"add company: " + (existing ? std::string("lost") : existing.error())};
  return Added{to_companies(*existing).front(), false};
}

void add_routes(http::Router& router, storage::Database& database,
                const accounts::Authenticator& authenticator) {
  router.add(
      "GET", "/companies/search",
      authenticator.require_user([&database](const http::Request& request, const std::string&) {
        std::size_t limit = kDefaultSearchLimit;
        if (auto it = request.query.find("limit"); it != request.query.end()) {
          const std::string& text = it->second;
          // from_chars into an unsigned size rejects signs, non-digits and overflow, and the end
          // check rejects trailing text such as "10x". A valid limit above kMaxSearchLimit is
          // capped, so 500 gives 50.
          auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
          if (ec != std::errc() || end != text.data() + text.size() || limit == 0)
            return http::error(400, "limit must be a positive whole number");
          limit = std::min(limit, kMaxSearchLimit);
        }
        const auto q = request.query.find("q");
        auto lease = database.acquire();
        auto found = search(*lease, q == request.query.end() ? "" : q->second, limit);
        if (!found) return failure("search companies", found.error());
        nlohmann::json list = nlohmann::json::array();
        for (const Company& company : *found) list.push_back(to_json(company));
        return http::ok(list);
      }));
  router.add(
      "POST", "/companies",
      authenticator.require_user([&database](const http::Request& request, const std::string&) {
        // Malformed JSON yields a discarded value instead of an exception. That value is not an
        // object, so it gets the 400.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
          return http::error(400, std::vector<std::string>{"name must be a string"});
        const std::string name = collapse_spaces(body["name"].get<std::string>());
        // Counted after collapsing whitespace, so "  A  " is one character and is rejected.
        const std::size_t chars = count_chars(name);
        if (chars < kMinNameChars)
          return http::error(400, std::vector<std::string>{"name must have at least 2 characters"});
        if (chars > kMaxNameChars)
          return http::error(400,
                             std::vector<std::string>{"name must have at most 120 characters"});
        auto lease = database.acquire();
        auto added = add(*lease, name);
        if (!added) return failure("add company", added.error());
        return http::ok(to_json(added->company), added->created ? 201 : 200);
      }));
}

}  // namespace quillbay::server::companies
