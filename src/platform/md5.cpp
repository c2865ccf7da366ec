/*
 * Computes MD5 digests through OpenSSL's EVP interface and formats them as lower-case hex. Md5File
 * reads the file in 64 KiB chunks through FileSystem, and Md5Hex hashes a string held in memory.
 */
#include "platform/md5.h"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include "platform/file_system.h"
#include "platform/last_error.h"

namespace tavo {
namespace {

constexpr size_t kChunk = 64 * 1024;

struct ContextDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Context NewMd5Context() {
  Context ctx(EVP_MD_CTX_new());
  // If initialisation fails the context is freed, so callers only have to test for null.
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) ctx.reset();
  if (!ctx) LastError::Set(ENOMEM, "cannot create an MD5 context");
  return ctx;
}

// Each digest byte becomes two hex digits, high nibble first: 0x3A gives "3a". MD5's 16 bytes give
// 32 characters.
std::optional<std::string> FinishHex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace

std::optional<std::string> Md5File(FileSystem& fs, std::string_view path) {
  auto file = fs.Open(path, OpenMode::kRead);
  if (!file) return std::nullopt;
  Context ctx = NewMd5Context();
  if (!ctx) return std::nullopt;
  // The chunk buffer is put on the heap instead of the stack.
  auto buffer = std::make_unique<char[]>(kChunk);
  for (;;) {
    const int64_t n = file->Read(buffer.get(), kChunk);
    // A read error drops the partial digest.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(n)) != 1) return std::nullopt;
  }
  return FinishHex(ctx.get());
}

// Answers an empty string on any failure, because it has no optional to report one.
std::string Md5Hex(std::string_view data) {
  Context ctx = NewMd5Context();
  if (!ctx || EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) return {};
  return FinishHex(ctx.get()).value_or(std::string());
}

}  // namespace tavo
