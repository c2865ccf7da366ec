#pragma once
// Makes written data durable on a thread of its own, so that the caller can go on
// writing the next files while the earlier ones reach the disk. One thread serves
// every flush of the object's life.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavo {

class BackgroundFlush {
 public:
  BackgroundFlush() = default;
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;
  // A flush in progress is waited for: what it flushes must outlive it.
  ~BackgroundFlush();

  // Starts `flush` (true when the data is durable, LastError set otherwise) after
  // the one in progress, if any, has ended; that one's result is then lost, so a
  // caller that needs it waits first.
  void Start(std::function<bool()> flush);
  // Waits for the flush in progress. True when none was started since the last
  // wait or it succeeded; false with its LastError code and text otherwise.
  bool Wait();

 private:
  void Work();
  // Waits, with `lock` held, until no flush is given or running.
  void AwaitIdle(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<bool()> next_;  // given and not yet taken by the thread
  bool running_ = false;
  bool stopping_ = false;
  bool succeeded_ = true;
  int errorCode_ = 0;
  std::string errorText_;
  std::thread worker_;  // started with the first flush
};

}  // namespace tavo
