/*
 * Runs each flush function on a single worker thread, one at a time, with a mutex and condition
 * variable guarding the handoff and the result. Start waits until the thread is idle, stores the
 * function and launches the thread on first use. Wait blocks until idle and reports a failure only
 * once. The destructor waits for idle before stopping the thread.
 */
#include "platform/background_flush.h"

#include <utility>

#include "platform/last_error.h"

namespace tavo {

BackgroundFlush::~BackgroundFlush() {
  if (!worker_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    AwaitIdle(lock);
    // Set only once idle, so a flush already given still runs before the thread exits.
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void BackgroundFlush::Start(std::function<bool()> flush) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    AwaitIdle(lock);
    next_ = std::move(flush);
    succeeded_ = true;
  }
  if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  changed_.notify_all();
}

bool BackgroundFlush::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  AwaitIdle(lock);
  if (succeeded_) return true;
  succeeded_ = true;  // reported once
  LastError::Set(errorCode_, errorText_);
  return false;
}

void BackgroundFlush::AwaitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !next_ && !running_; });
}

void BackgroundFlush::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return next_ || stopping_; });
    if (!next_) return;
    const std::function<bool()> flush = std::move(next_);
    next_ = nullptr;
    running_ = true;
    // Released during the flush so that Start and Wait can take the mutex and wait on changed_.
    lock.unlock();
    const bool succeeded = flush();
    // LastError belongs to this thread; its text travels with the result.
    const int code = succeeded ? 0 : LastError::Code();
    std::string text = succeeded ? std::string() : LastError::Text();
    lock.lock();
    running_ = false;
    succeeded_ = succeeded;
    errorCode_ = code;
    errorText_ = std::move(text);
    changed_.notify_all();
  }
}

}  // namespace tavo
