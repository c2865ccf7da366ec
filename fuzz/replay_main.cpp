// Runs a fuzz target's entry function once on every file of the directories given,
// without libFuzzer, so that the normal build's tests replay the seed corpora and the
// findings kept beside them. A finding aborts, as it does under the fuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], error)) {
      if (!entry.is_regular_file()) continue;
      std::printf("replay: %s\n", entry.path().c_str());
      std::fflush(stdout);
      const std::vector<uint8_t> input = Contents(entry.path());
      LLVMFuzzerTestOneInput(input.data(), input.size());
      ++replayed;
    }
    if (error) {
      std::fprintf(stderr, "replay: cannot read the directory %s: %s\n", argv[i],
                   error.message().c_str());
      return 1;
    }
  }
  std::printf("replay: %zu inputs, no finding\n", replayed);
  // A corpus that is missing or empty replays nothing and shows nothing.
  return replayed > 0 ? 0 : 1;
}
