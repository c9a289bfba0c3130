/*
 * Tests the broadcast channel through its reads: where a subscription starts, how loss is reported
 * when a receiver falls behind the ring, closing once every sender is gone, and asynchronous reads
 * on an executor. describe() turns each read into a short string so the expectations read as
 * sequences.
 */
#include "audio/broadcast_channel.h"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace quillbay::audio {
namespace {

using Kind = Received<int>::Kind;

// A read as "item 7", "lagged 44", "closed" or "empty", for readable expectations.
std::string describe(const Received<int>& received) {
  switch (received.kind) {
    case Kind::kItem: return "item " + std::to_string(*received.item);
    case Kind::kLagged: return "lagged " + std::to_string(received.lost);
    case Kind::kClosed: return "closed";
    case Kind::kEmpty: return "empty";
  }
  return "?";
}

TEST(BroadcastChannel, EverySubscriberReadsEveryValueSentAfterItSubscribedInOrder) {
  BroadcastSender<int> sender(4);
  sender.send(1);  // nobody subscribed: dropped
  auto first = sender.subscribe();
  sender.send(2);
  auto second = sender.subscribe();
  sender.send(3);
  sender.send(4);

  // Capacity 4 holds all three values, so nothing is lost; after the last item the read is empty,
  // not closed, because the sender is still alive.
  for (const char* expected : {"item 2", "item 3", "item 4", "empty"}) {
    EXPECT_EQ(describe(first.try_receive()), expected);
  }
  // second subscribed after value 2 was sent, so it starts at 3.
  for (const char* expected : {"item 3", "item 4", "empty"}) {
    EXPECT_EQ(describe(second.try_receive()), expected);
  }
}

TEST(BroadcastChannel, AReceiverTooFarBehindIsToldHowManyItLostAndGoesOnWithTheOldestHeld) {
  const struct {
    int sent;
    const char* first_read;
    int next_value;
  } cases[] = {
      {255, "item 0", 1},
      {256, "item 0", 1},
      {257, "lagged 1", 1},
      {300, "lagged 44", 44},
      {1000, "lagged 744", 744},
  };
  // With 256 slots, the oldest value held after n sends is n - 256 when n exceeds 256, else 0. So
  // 256 sends lose nothing, 257 lose 1 and resume at value 1, and 1000 lose 744 and resume at 744.
  for (const auto& c : cases) {
    BroadcastSender<int> sender(256);
    auto receiver = sender.subscribe();
    for (int i = 0; i < c.sent; ++i) sender.send(i);

    EXPECT_EQ(describe(receiver.try_receive()), c.first_read) << c.sent;
    std::vector<int> rest;
    // Reads until the first non-item, which is empty here because the sender still lives.
    for (auto r = receiver.try_receive(); r.kind == Kind::kItem; r = receiver.try_receive()) {
      rest.push_back(*r.item);
    }
    std::vector<int> expected;
    for (int i = c.next_value; i < c.sent; ++i) expected.push_back(i);
    EXPECT_EQ(rest, expected) << c.sent;
  }
}

TEST(BroadcastChannel, ClosesForAReceiverOnceEverySenderIsGoneAndItHasReadEverything) {
  std::optional<BroadcastSender<int>> sender(std::in_place, 8);
  auto receiver = sender->subscribe();
  // The copy counts as a second sender, so resetting the original keeps the channel open.
  std::optional<BroadcastSender<int>> copy(*sender);
  sender->send(1);
  sender.reset();
  EXPECT_EQ(describe(receiver.try_receive()), "item 1");
  EXPECT_EQ(describe(receiver.try_receive()), "empty");  // the copy still sends

  copy->send(2);
  copy.reset();
  EXPECT_EQ(describe(receiver.try_receive()), "item 2");
  EXPECT_EQ(describe(receiver.try_receive()), "closed");
  // With every sender gone the wait predicate already holds, so this returns at once instead of
  // waiting the hour.
  EXPECT_EQ(describe(receiver.receive_for(std::chrono::hours(1))), "closed");
}

TEST(BroadcastChannel, AsyncReceiveCompletesOnTheExecutorWhenAValueArrivesOrTheChannelCloses) {
  boost::asio::thread_pool pool(1);
  std::optional<BroadcastSender<int>> sender(std::in_place, 8);
  auto receiver = sender->subscribe();

  auto next = [&] {
    auto promise = std::make_shared<std::promise<std::string>>();
    receiver.async_receive(pool.get_executor(),
                           [promise](Received<int> r) { promise->set_value(describe(r)); });
    return promise->get_future();
  };

  // Nothing is readable yet, so the handler is parked as a waiter; the send wakes it and it
  // re-posts itself onto the pool.
  auto waiting = next();  // nothing sent yet: completes on the next send
  sender->send(5);
  EXPECT_EQ(waiting.get(), "item 5");

  sender->send(6);  // already readable: completes at once
  EXPECT_EQ(next().get(), "item 6");

  // Releasing the last sender wakes the parked waiter, which then posts a closed read.
  waiting = next();
  sender.reset();
  EXPECT_EQ(waiting.get(), "closed");
  // Joined while receiver is still alive, because a pending handler reads through the receiver.
  pool.join();
}

}  // namespace
}  // namespace quillbay::audio
