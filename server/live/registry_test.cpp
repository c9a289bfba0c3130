#include "live/registry.h"

#include <gtest/gtest.h>

namespace quillbay::server::live {
namespace {

using K = SessionKind;

TEST(RegistryTest, OneActiveSessionPerUserAndKind) {
  SessionRegistry registry;
  EXPECT_EQ(registry.add("i1", "u1", K::kInterview, 1), std::nullopt);
  EXPECT_EQ(registry.add("q1", "u1", K::kQuickAsk, 2), std::nullopt);
  EXPECT_EQ(registry.add("i2", "u2", K::kInterview, 3), std::nullopt);
  // A second interview of u1 replaces the first, which the caller ends.
  EXPECT_EQ(registry.add("i3", "u1", K::kInterview, 1), "i1");
  registry.remove("i1");
  EXPECT_EQ(registry.active("u1", K::kInterview), "i3");
  EXPECT_EQ(registry.active("u1", K::kPractice), std::nullopt);
  EXPECT_EQ(registry.sessions_of("u1"), (std::vector<std::string>{"i3", "q1"}));
  registry.remove("unknown");
  registry.remove("q1");
  EXPECT_EQ(registry.sessions_of("u1"), std::vector<std::string>{"i3"});
}

TEST(RegistryTest, DroppedConnectionsDetachAndExpireAfterTheGrace) {
  SessionRegistry registry;
  registry.add("i1", "u1", K::kInterview, 10);
  registry.add("q1", "u1", K::kQuickAsk, 11);
  registry.add("p1", "u2", K::kPractice, 12);
  EXPECT_TRUE(registry.owned_by("i1", 10));
  EXPECT_FALSE(registry.owned_by("i1", 11));

  EXPECT_EQ(registry.detach(10, 1000), std::vector<std::string>{"i1"});
  EXPECT_EQ(registry.detach(10, 5000), std::vector<std::string>{});  // already detached: the first time counts
  EXPECT_EQ(registry.detach(12, 30000), std::vector<std::string>{"p1"});
  EXPECT_FALSE(registry.owned_by("i1", 10));

  struct Case {
    Millis now;
    std::vector<std::string> expired;
  };
  const Case cases[] = {{60999, {}}, {61000, {"i1"}}, {90000, {"i1", "p1"}}};
  for (const Case& c : cases) EXPECT_EQ(registry.expired(c.now), c.expired) << c.now;

  // u1 reconnects to the interview namespace: the session moves to the new connection.
  EXPECT_EQ(registry.reattach("u1", K::kQuickAsk, 20), std::nullopt);  // q1 was never detached
  EXPECT_EQ(registry.reattach("u1", K::kInterview, 20), "i1");
  EXPECT_TRUE(registry.owned_by("i1", 20));
  EXPECT_EQ(registry.expired(90000), std::vector<std::string>{"p1"});
  EXPECT_EQ(registry.reattach("u2", K::kInterview, 21), std::nullopt);  // the wrong namespace
}

}  // namespace
}  // namespace quillbay::server::live
