#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// A bounded broadcast channel: every receiver reads every value sent after it subscribed,
// in order; a send never waits for a receiver. The channel keeps the last `capacity`
// values; a receiver that falls further behind loses the oldest ones and is told how many
// on its next read. Values are shared between receivers, never copied.
namespace quillbay::audio {

// What one read from a receiver yields.
template <typename T>
struct Received {
  enum class Kind {
    kItem,    // `item` is the next value
    kLagged,  // `lost` values were overwritten before this receiver read them; the next
              // read yields the oldest value the channel still holds
    kClosed,  // every sender is gone and this receiver has read everything
    kEmpty,   // nothing to read yet (only from the non-waiting reads)
  };
  Kind kind = Kind::kEmpty;
  std::shared_ptr<const T> item;
  std::uint64_t lost = 0;
};

namespace detail {

template <typename T>
struct BroadcastState {
  explicit BroadcastState(std::size_t slots) : ring(slots) {}

  std::mutex mutex;
  std::condition_variable readable;  // signalled on every send and on close
  // Guarded by mutex. The value with sequence number s sits in ring[s % ring.size()].
  std::vector<std::shared_ptr<const T>> ring;
  std::uint64_t next_sequence = 0;  // sequence number of the next value sent
  std::size_t senders = 0;
  std::size_t receivers = 0;
  // Receivers waiting asynchronously; each is woken once by the next send or by close.
  std::vector<std::function<void()>> waiters;
};

}  // namespace detail

template <typename T>
class BroadcastReceiver;

// The sending side. Copies send on the same channel; the channel closes when the last
// copy is gone. Safe to use from any thread.
template <typename T>
class BroadcastSender {
 public:
  // Creates a channel that holds the last `capacity` values (at least 1), with no receiver.
  explicit BroadcastSender(std::size_t capacity)
      : state_(std::make_shared<detail::BroadcastState<T>>(capacity == 0 ? 1 : capacity)) {
    state_->senders = 1;
  }

  BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  BroadcastSender(BroadcastSender&& other) noexcept = default;
  BroadcastSender& operator=(BroadcastSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BroadcastSender() { release(); }

  // Hands `value` to every current receiver. With no receiver the value is dropped.
  // Takes only the channel's own short lock; never waits for a receiver.
  void send(T value) {
    auto item = std::make_shared<const T>(std::move(value));
    std::shared_ptr<const T> overwritten;
    std::vector<std::function<void()>> woken;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receivers == 0) return;
      auto& slot = state_->ring[state_->next_sequence % state_->ring.size()];
      overwritten = std::exchange(slot, std::move(item));
      ++state_->next_sequence;
      woken.swap(state_->waiters);
    }
    state_->readable.notify_all();
    for (auto& wake : woken) wake();
  }

  // A receiver that reads every value sent after this call.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

 private:
  void release() {
    if (!state_) return;
    std::vector<std::function<void()>> woken;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) woken.swap(state_->waiters);
    }
    state_->readable.notify_all();
    for (auto& wake : woken) wake();
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
};

// One receiving side. Reads are for one consumer at a time (the receiver is not shared);
// move it to hand it over.
template <typename T>
class BroadcastReceiver {
 public:
  using Handler = std::function<void(Received<T>)>;

  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::move(other.state_)), next_(other.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&&) = delete;
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->receivers;
  }

  // The next read, or kEmpty when nothing has been sent since the last one. Never waits.
  Received<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    return read_locked();
  }

  // The next read, waiting on the calling thread up to `timeout`; kEmpty when it ran out.
  Received<T> receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->readable.wait_for(lock, timeout, [this] {
      return next_ != state_->next_sequence || state_->senders == 0;
    });
    return read_locked();
  }

  // Calls `handler` on `executor` with the next read (never kEmpty) once there is one.
  // One pending call per receiver at a time; the receiver must outlive it.
  void async_receive(boost::asio::any_io_executor executor, Handler handler) {
    std::lock_guard lock(state_->mutex);
    if (next_ != state_->next_sequence || state_->senders == 0) {
      boost::asio::post(executor, [this, handler = std::move(handler)] { handler(try_receive()); });
      return;
    }
    state_->waiters.push_back([this, executor, handler = std::move(handler)]() mutable {
      async_receive(std::move(executor), std::move(handler));
    });
  }

 private:
  friend class BroadcastSender<T>;

  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state)
      : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    next_ = state_->next_sequence;
  }

  Received<T> read_locked() {
    const std::uint64_t sent = state_->next_sequence;
    if (next_ == sent) {
      return {state_->senders == 0 ? Received<T>::Kind::kClosed : Received<T>::Kind::kEmpty, {}, 0};
    }
    const std::uint64_t oldest = sent > state_->ring.size() ? sent - state_->ring.size() : 0;
    if (next_ < oldest) {
      const std::uint64_t lost = oldest - next_;
      next_ = oldest;
      return {Received<T>::Kind::kLagged, {}, lost};
    }
    auto item = state_->ring[next_ % state_->ring.size()];
    ++next_;
    return {Received<T>::Kind::kItem, std::move(item), 0};
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;  // sequence number of the next value to read; guarded by state_->mutex
};

}  // namespace quillbay::audio
