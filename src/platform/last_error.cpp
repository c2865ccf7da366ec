#include "platform/last_error.h"

#include <cstring>

namespace tavo {
namespace {

struct ErrorState {
  int code = kErrorSuccess;
  std::string text;
};

thread_local ErrorState tlsError;

// errno values fit well below the first Windows code we use.
constexpr int kLargestErrno = 255;

std::string SystemText(int code) {
  switch (code) {
    case kErrorCancelled:
      return "The operation was canceled by the user.";
    case kErrorNoMoreItems:
      return "No more data is available.";
    default:
      break;
  }
  if (code <= 0 || code > kLargestErrno) return {};
  char buffer[256];
  // GNU strerror_r may answer a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return {};
  return text;
}

}  // namespace

void LastError::Set(int code, std::string text) {
  tlsError.code = code;
  tlsError.text = text.empty() ? SystemText(code) : std::move(text);
}

void LastError::SetFromErrno(int err) { Set(err); }

void LastError::Clear() {
  tlsError.code = kErrorSuccess;
  tlsError.text.clear();
}

int LastError::Code() { return tlsError.code; }

std::string LastError::Text() {
  return tlsError.text.empty() ? std::string("unknown error") : tlsError.text;
}

}  // namespace tavo
