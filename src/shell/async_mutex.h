#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <deque>
#include <functional>
#include <mutex>

namespace quillbay::shell {

// A one-permit lock for tasks on the worker pool. A task that asks for it while it is held
// is queued (first come, first served) instead of blocking a worker thread; it runs on the
// executor once the holder releases the lock. Never use it from the main thread.
class AsyncMutex {
 public:
  // Holding a Guard is holding the lock; destroying or releasing it hands the lock on.
  class Guard {
   public:
    Guard(Guard&& other) noexcept : mutex_(other.mutex_) { other.mutex_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    void release() {
      if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_;
  };

  explicit AsyncMutex(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  // Runs `task` on the executor once the lock is free, handing it the guard.
  void lock(std::function<void(Guard)> task);

 private:
  void unlock();
  void start(std::function<void(Guard)> task);

  boost::asio::any_io_executor executor_;
  std::mutex mutex_;
  bool locked_ = false;                             // guarded by mutex_
  std::deque<std::function<void(Guard)>> waiting_;  // guarded by mutex_
};

}  // namespace quillbay::shell
