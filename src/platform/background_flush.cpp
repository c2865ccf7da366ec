#include "platform/background_flush.h"

#include "platform/last_error.h"

namespace tavo {

BackgroundFlush::~BackgroundFlush() {
  if (worker_.joinable()) worker_.join();
}

void BackgroundFlush::Start(std::function<bool()> flush) {
  if (worker_.joinable()) worker_.join();
  succeeded_ = true;
  // The results are read only after the join, which orders them.
  worker_ = std::thread([this, flush = std::move(flush)] {
    succeeded_ = flush();
    if (succeeded_) return;
    errorCode_ = LastError::Code();
    errorText_ = LastError::Text();
  });
}

bool BackgroundFlush::Wait() {
  if (!worker_.joinable()) return true;
  worker_.join();
  if (succeeded_) return true;
  succeeded_ = true;  // reported once
  LastError::Set(errorCode_, errorText_);
  return false;
}

}  // namespace tavo
