/*
 * Hands the queued lock from task to task: lock takes the free lock or queues, unlock passes it to
 * the oldest waiter or frees it, and start posts the task with a new Guard.
 */
#include "shell/async_mutex.h"

#include <boost/asio/post.hpp>

namespace quillbay::shell {

void AsyncMutex::lock(std::function<void(Guard)> task) {
  {
    std::lock_guard lock(mutex_);
    if (locked_) {
      waiting_.push_back(std::move(task));
      return;
    }
    locked_ = true;
  }
  start(std::move(task));
}

void AsyncMutex::unlock() {
  std::function<void(Guard)> next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      // locked_ is cleared only when nobody waits, so a queued task never sees the lock free
      // between holders.
      locked_ = false;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  start(std::move(next));  // the lock passes straight to the next task
}

void AsyncMutex::start(std::function<void(Guard)> task) {
  // The Guard is created on the executor, and its destruction once the task drops it calls unlock.
  boost::asio::post(executor_, [this, task = std::move(task)] { task(Guard(this)); });
}

}  // namespace quillbay::shell
