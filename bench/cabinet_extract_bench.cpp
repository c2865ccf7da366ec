// Extraction speed of the cabinet reader on generated MSZIP cabinets (made with
// gcab): many small files, the same files over an earlier extraction of them, one
// large file, a few large files, small and large in one cabinet, and growing
// numbers of files in one directory (the time per file should stay flat). The same
// cabinets unpacked by cabextract give the figures to compare against. cabextract
// does not flush its files to disk, while the reader does once per call; the
// "Synced" runs of cabextract add that flush (syncfs) for the same durable end.
// The "Paired" runs extract with both in every iteration, so that both meet the
// same load on a shared machine, and report the ratios of the two.
//
// Besides wall time, every run reports the CPU time (user and system together) of
// the extraction itself per iteration as "cpu_ms", for cabextract that of the child
// process; the benchmark's own CPU column misses the child. Each timed iteration
// starts with the volume flushed, so that what earlier iterations wrote or removed
// is not written out on its time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cabinet_reader.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kSmallFiles = 2000;
constexpr int kSmallDirectories = 20;
constexpr size_t kLargeFileBytes = 64u << 20;
constexpr int kFewLargeFiles = 4;
constexpr size_t kFewLargeFileBytes = 16u << 20;
constexpr int kOneDirectoryCounts[] = {1250, 2500, 5000};

// Text of words chosen by a simple generator: compresses about as well as data files.
std::string WordText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"ENGINE ", "brake ",  "0042 ", "torque ", "valve\r\n",
                                       "A6-3.2 ", "manual ", "1998 ", "sensor ", "pump\r\n"};
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    out += kWords[(seed >> 16) % 10];
    if ((seed & 0xFF) < 40) out += std::to_string(seed % 100000);
  }
  out.resize(size);
  return out;
}

void WriteFile(const stdfs::path& path, const std::string& content) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct Workspace {
  stdfs::path root;
  std::string smallCab, largeCab, fewLargeCab, mixedCab;
  uint64_t smallBytes = 0;
  struct Cabinet {
    std::string path;
    uint64_t bytes = 0;
  };
  std::map<int, Cabinet> oneDirectoryCabs;  // by file count

  Workspace() {
    root =
        stdfs::temp_directory_path() / ("tavo-cab-bench-" + std::to_string(std::random_device()()));
    stdfs::remove_all(root);
    const stdfs::path src = root / "src";
    std::string smallList;
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::string rel =
          "data/d" + std::to_string(i % kSmallDirectories) + "/f" + std::to_string(i) + ".txt";
      const std::string content = WordText(500 + (i * 37) % 3500, static_cast<uint32_t>(i));
      smallBytes += content.size();
      WriteFile(src / rel, content);
      smallList += " " + rel;
    }
    WriteFile(src / "data/large.mdb", WordText(kLargeFileBytes, 99));
    std::string fewLargeList;
    for (int i = 0; i < kFewLargeFiles; ++i) {
      const std::string rel = "big/b" + std::to_string(i) + ".mdb";
      WriteFile(src / rel, WordText(kFewLargeFileBytes, static_cast<uint32_t>(100 + i)));
      fewLargeList += " " + rel;
    }
    std::string flatList;
    uint64_t flatBytes = 0;
    // Each cabinet holds the files of the one before and more.
    for (int i = 0; const int count : kOneDirectoryCounts) {
      for (; i < count; ++i) {
        const std::string rel = "flat/f" + std::to_string(i) + ".txt";
        const std::string content = WordText(500 + (i * 37) % 3500, static_cast<uint32_t>(i));
        flatBytes += content.size();
        WriteFile(src / rel, content);
        flatList += " " + rel;
      }
      oneDirectoryCabs[count] = {Pack("flat" + std::to_string(count) + ".cab", flatList),
                                 flatBytes};
    }
    smallCab = Pack("small.cab", smallList);
    largeCab = Pack("large.cab", " data/large.mdb");
    fewLargeCab = Pack("few-large.cab", fewLargeList);
    mixedCab = Pack("mixed.cab", smallList + " data/large.mdb");
    // Otherwise the first flush of a timed extraction writes the sources out too.
    tavo::PosixFileSystem().SyncVolume(root.string());
  }
  ~Workspace() { stdfs::remove_all(root); }

  std::string Pack(const std::string& name, const std::string& list) const {
    const std::string cab = (root / name).string();
    const std::string command =
        "cd '" + (root / "src").string() + "' && gcab -c -z '" + cab + "'" + list;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("gcab failed");
    return cab;
  }

  std::string FreshOutput(const char* name = "out") const {
    const stdfs::path out = root / name;
    stdfs::remove_all(out);
    stdfs::create_directories(out);
    return out.string();
  }

  // ext4 without a journal passes over inodes removed while their table block is
  // still unwritten when it allocates new ones: left unflushed, the removal of the
  // last output made the next extraction's file creation the larger part of its time.
  void Flush() const { tavo::PosixFileSystem().SyncVolume(root.string()); }
};

Workspace& Shared() {
  static Workspace workspace;
  return workspace;
}

// Over an earlier extraction every file replaces one of the same name.
enum class Output { kFresh, kOverEarlier };
// Whether cabextract's files are flushed to disk before the time stops.
enum class Durable { kNo, kSynced };

// User and system CPU time in milliseconds of this process (RUSAGE_SELF) or of its
// waited-for children. Only the sum is exact: the kernel splits it by sampling.
double CpuMilliseconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto milliseconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

// Sums the CPU time spent between Start and Stop over the timed iterations.
class CpuMeter {
 public:
  explicit CpuMeter(int who) : who_(who) {}
  void Start() { start_ = CpuMilliseconds(who_); }
  void Stop() { total_ += CpuMilliseconds(who_) - start_; }
  void Report(benchmark::State& state) const {
    state.counters["cpu_ms"] = benchmark::Counter(total_, benchmark::Counter::kAvgIterations);
  }

 private:
  const int who_;
  double start_ = 0;
  double total_ = 0;
};

std::string OutputFor(Output output, bool first) {
  const std::string out =
      output == Output::kFresh || first ? Shared().FreshOutput() : (Shared().root / "out").string();
  Shared().Flush();
  return out;
}

// Runs cabextract directly (no shell, whose time would count) and waits for it.
bool RunCabextract(const std::string& out, const std::string& cabinet) {
  const char* const args[] = {"cabextract", "-q", "-d", out.c_str(), cabinet.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "cabextract", nullptr, nullptr, const_cast<char* const*>(args),
                   environ) != 0) {
    return false;
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The engine's way: every file below `out`, its directories made first.
bool ExtractAll(tavo::CabinetReader& reader, tavo::FileSystem& fs, const std::string& cabinet,
                const std::string& out) {
  return reader.Iterate(cabinet, [&](const tavo::CabinetEntry& entry, std::string& target) {
    target = tavo::NormalizePath(out + "/" + entry.name);
    fs.CreateDirectories(tavo::DirectoryOf(target));
    return tavo::CabinetAction::kExtract;
  });
}

void ExtractWithReader(benchmark::State& state, const std::string& cabinet, int files,
                       uint64_t bytes, Output output = Output::kFresh) {
  tavo::PosixFileSystem fs;
  tavo::MspackCabinetReader reader(fs);
  CpuMeter cpu(RUSAGE_SELF);
  bool first = true;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = OutputFor(output, first);
    first = false;
    state.ResumeTiming();
    cpu.Start();
    const bool ok = ExtractAll(reader, fs, cabinet, out);
    cpu.Stop();
    if (!ok) state.SkipWithError(tavo::LastError::Text().c_str());
  }
  cpu.Report(state);
  state.SetItemsProcessed(state.iterations() * files);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void ExtractWithCabextract(benchmark::State& state, const std::string& cabinet, int files,
                           uint64_t bytes, Output output = Output::kFresh,
                           Durable durable = Durable::kNo) {
  CpuMeter cpu(RUSAGE_CHILDREN);
  bool first = true;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = OutputFor(output, first);
    first = false;
    state.ResumeTiming();
    cpu.Start();
    if (!RunCabextract(out, cabinet)) state.SkipWithError("cabextract failed");
    cpu.Stop();
    if (durable == Durable::kSynced) tavo::PosixFileSystem().SyncVolume(out);
  }
  cpu.Report(state);
  state.SetItemsProcessed(state.iterations() * files);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Wall and CPU time of one extraction of each kind, in milliseconds.
struct Pair {
  double readerWall = 0, readerCpu = 0;
  double cabextractWall = 0, cabextractSyncedWall = 0, cabextractCpu = 0;
};

Pair ExtractBoth(benchmark::State& state, tavo::CabinetReader& reader, tavo::FileSystem& fs,
                 const std::string& cabinet, bool readerFirst) {
  Pair pair;
  for (const bool readerTurn : {readerFirst, !readerFirst}) {
    const std::string out = Shared().FreshOutput(readerTurn ? "out" : "out2");
    Shared().Flush();
    const double cpuSelf = CpuMilliseconds(RUSAGE_SELF);
    const double cpuChildren = CpuMilliseconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    if (readerTurn) {
      if (!ExtractAll(reader, fs, cabinet, out)) {
        state.SkipWithError(tavo::LastError::Text().c_str());
      }
      pair.readerWall = MillisecondsSince(start);
      pair.readerCpu = CpuMilliseconds(RUSAGE_SELF) - cpuSelf;
    } else {
      if (!RunCabextract(out, cabinet)) state.SkipWithError("cabextract failed");
      pair.cabextractWall = MillisecondsSince(start);
      pair.cabextractCpu = CpuMilliseconds(RUSAGE_CHILDREN) - cpuChildren;
      fs.SyncVolume(out);
      pair.cabextractSyncedWall = MillisecondsSince(start);
    }
  }
  return pair;
}

// Per iteration the reader and cabextract, in turns first, each into a fresh flushed
// directory. Reports the means per iteration of their wall and CPU times, cabextract's
// wall time with its flush ("cabextract_sync_ms"), and of the ratios reader /
// cabextract of CPU time and of wall time (against cabextract with its flush). The
// time column is the reader's.
void ExtractPaired(benchmark::State& state, const std::string& cabinet, int files, uint64_t bytes) {
  tavo::PosixFileSystem fs;
  tavo::MspackCabinetReader reader(fs);
  std::map<std::string, double> sums;
  bool readerFirst = true;
  for (auto _ : state) {
    const Pair pair = ExtractBoth(state, reader, fs, cabinet, readerFirst);
    readerFirst = !readerFirst;
    state.SetIterationTime(pair.readerWall / 1e3);
    sums["reader_ms"] += pair.readerWall;
    sums["reader_cpu_ms"] += pair.readerCpu;
    sums["cabextract_ms"] += pair.cabextractWall;
    sums["cabextract_sync_ms"] += pair.cabextractSyncedWall;
    sums["cabextract_cpu_ms"] += pair.cabextractCpu;
    sums["cpu_ratio"] += pair.readerCpu / pair.cabextractCpu;
    sums["wall_ratio"] += pair.readerWall / pair.cabextractSyncedWall;
  }
  for (const auto& [name, sum] : sums) {
    state.counters[name] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
  }
  state.SetItemsProcessed(state.iterations() * files * 2);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * 2));
}

void BM_PairedSmallFiles(benchmark::State& state) {
  ExtractPaired(state, Shared().smallCab, kSmallFiles, Shared().smallBytes);
}
void BM_PairedLargeFile(benchmark::State& state) {
  ExtractPaired(state, Shared().largeCab, 1, kLargeFileBytes);
}
void BM_PairedFewLargeFiles(benchmark::State& state) {
  ExtractPaired(state, Shared().fewLargeCab, kFewLargeFiles, kFewLargeFiles * kFewLargeFileBytes);
}

void BM_ReaderSmallFiles(benchmark::State& state) {
  ExtractWithReader(state, Shared().smallCab, kSmallFiles, Shared().smallBytes);
}
void BM_ReaderSmallFilesOverEarlier(benchmark::State& state) {
  ExtractWithReader(state, Shared().smallCab, kSmallFiles, Shared().smallBytes,
                    Output::kOverEarlier);
}
void BM_ReaderOneDirectory(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const Workspace::Cabinet& cabinet = Shared().oneDirectoryCabs.at(files);
  ExtractWithReader(state, cabinet.path, files, cabinet.bytes);
}
void BM_ReaderLargeFile(benchmark::State& state) {
  ExtractWithReader(state, Shared().largeCab, 1, kLargeFileBytes);
}
void BM_ReaderFewLargeFiles(benchmark::State& state) {
  ExtractWithReader(state, Shared().fewLargeCab, kFewLargeFiles,
                    kFewLargeFiles * kFewLargeFileBytes);
}
void BM_ReaderMixed(benchmark::State& state) {
  ExtractWithReader(state, Shared().mixedCab, kSmallFiles + 1,
                    Shared().smallBytes + kLargeFileBytes);
}
void BM_CabextractSmallFiles(benchmark::State& state) {
  ExtractWithCabextract(state, Shared().smallCab, kSmallFiles, Shared().smallBytes);
}
void BM_CabextractSyncedSmallFiles(benchmark::State& state) {
  ExtractWithCabextract(state, Shared().smallCab, kSmallFiles, Shared().smallBytes, Output::kFresh,
                        Durable::kSynced);
}
void BM_CabextractSmallFilesOverEarlier(benchmark::State& state) {
  ExtractWithCabextract(state, Shared().smallCab, kSmallFiles, Shared().smallBytes,
                        Output::kOverEarlier);
}
void BM_CabextractOneDirectory(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const Workspace::Cabinet& cabinet = Shared().oneDirectoryCabs.at(files);
  ExtractWithCabextract(state, cabinet.path, files, cabinet.bytes);
}
void BM_CabextractLargeFile(benchmark::State& state) {
  ExtractWithCabextract(state, Shared().largeCab, 1, kLargeFileBytes);
}
void BM_CabextractSyncedLargeFile(benchmark::State& state) {
  ExtractWithCabextract(state, Shared().largeCab, 1, kLargeFileBytes, Output::kFresh,
                        Durable::kSynced);
}
void BM_CabextractFewLargeFiles(benchmark::State& state) {
  ExtractWithCabextract(state, Shared().fewLargeCab, kFewLargeFiles,
                        kFewLargeFiles * kFewLargeFileBytes);
}
void BM_CabextractSyncedFewLargeFiles(benchmark::State& state) {
  ExtractWithCabextract(state, Shared().fewLargeCab, kFewLargeFiles,
                        kFewLargeFiles * kFewLargeFileBytes, Output::kFresh, Durable::kSynced);
}
void BM_CabextractMixed(benchmark::State& state) {
  ExtractWithCabextract(state, Shared().mixedCab, kSmallFiles + 1,
                        Shared().smallBytes + kLargeFileBytes);
}

BENCHMARK(BM_ReaderSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabextractSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabextractSyncedSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderSmallFilesOverEarlier)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabextractSmallFilesOverEarlier)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderOneDirectory)
    ->Arg(kOneDirectoryCounts[0])
    ->Arg(kOneDirectoryCounts[1])
    ->Arg(kOneDirectoryCounts[2])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CabextractOneDirectory)
    ->Arg(kOneDirectoryCounts[0])
    ->Arg(kOneDirectoryCounts[1])
    ->Arg(kOneDirectoryCounts[2])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReaderLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabextractLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabextractSyncedLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderFewLargeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabextractFewLargeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabextractSyncedFewLargeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PairedSmallFiles)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PairedLargeFile)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PairedFewLargeFiles)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReaderMixed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CabextractMixed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
