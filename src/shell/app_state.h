#pragma once

#include <atomic>
#include <memory>

#include "audio/native_audio_source.h"
#include "shell/async_mutex.h"

namespace quillbay::shell {

// The shell's shared state for the life of the process. Both members are shared handles:
// the setup hook keeps its own references to the same flag and source.
struct AppState {
  // True while the main window is in interview mode. Written by the window commands under
  // the lock below; read without a lock by the focus handler on the main thread.
  std::shared_ptr<std::atomic<bool>> interview_mode;
  std::shared_ptr<audio::NativeAudioSource> audio_source;
};

// AppState behind its asynchronous lock: commands that need the state wait their turn on
// the worker pool. The lock is never taken on the main thread.
class ManagedAppState {
 public:
  ManagedAppState(AppState state, boost::asio::any_io_executor executor)
      : state_(std::move(state)), mutex_(std::move(executor)) {}

  // The shared handles themselves, for work that needs no lock (they never change after
  // start-up; what they point to is synchronised on its own).
  const AppState& handles() const { return state_; }

  // Runs `task` on the worker pool while holding the lock.
  void with_lock(std::function<void(AppState&, AsyncMutex::Guard)> task) {
    mutex_.lock([this, task = std::move(task)](AsyncMutex::Guard guard) {
      task(state_, std::move(guard));
    });
  }

 private:
  AppState state_;
  AsyncMutex mutex_;
};

}  // namespace quillbay::shell
