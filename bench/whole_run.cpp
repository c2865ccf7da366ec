// A whole silent run of tavo-datasetup on the medium builder's generated medium
// (tavo-demo-medium --generate) against cabextract unpacking the same cabinets into
// an empty directory followed by sync (the same durable end state). Runs the pair --repeat
// times, interleaved, each run into a fresh installation; prints wall time, CPU time and peak
// memory of every run, their medians and the ratios of the medians.
//
//   whole_run [--cabinets N] [--files M] [--size BYTES] [--content mixed|text] [--repeat N]
//             [--listed-missing K] [--program PATH] [--work DIR] [--keep]
// --program runs another build of tavo-datasetup (to compare two builds on one medium).
// --listed-missing adds K cabinets to the medium's list that are not on it: a silent run
// surveys them all, then ends at the first as a user abort (exit 2), where the cost of a
// large list shows.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

struct Options {
  int cabinets = 200;
  int files = 100;                // per cabinet
  size_t size = 25000;            // bytes per file, about 500 MB in all
  std::string content = "mixed";  // the medium builder's --content
  int repeat = 3;
  int listedMissing = 0;
  std::string program = std::string(TAVO_BIN_DIR) + "/tavo-datasetup";
  stdfs::path work = stdfs::temp_directory_path() / "tavo-whole-run";
  bool keep = false;
};

struct Measure {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long peakKb = 0;
  int status = -1;
};

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs argv as a child and measures it (CPU time and peak memory of the child).
Measure Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  Measure m;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.peakKb = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

void ListMissingCabinets(const stdfs::path& list, int count) {
  std::string text;
  {
    std::ifstream in(list, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t end = text.rfind("</setup>");
  if (end == std::string::npos) throw std::runtime_error("no cabinet list in " + list.string());
  std::string added;
  char line[128];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(line, sizeof line,
                  "  <cab name=\"KDS._.DE.M%06d.CAB\" disk=\"1\" version=\"2026-12-01\" />\n", i);
    added += line;
  }
  text.insert(end, added);
  std::ofstream(list, std::ios::binary | std::ios::trunc) << text;
}

// The builder's generated medium: disc 1 in medium/CD1, the cabinets' names in
// list order.
std::vector<std::string> MakeMedium(const Options& o, const stdfs::path& medium) {
  const std::string command = std::string(TAVO_BIN_DIR) + "/tavo-demo-medium --generate" +
                              " --cabinets " + std::to_string(o.cabinets) + " --files " +
                              std::to_string(o.files) + " --size " + std::to_string(o.size) +
                              " --content " + o.content + " '" + medium.string() + "' >/dev/null";
  if (Shell(command) != 0) throw std::runtime_error("the medium builder failed: " + command);
  if (o.listedMissing > 0) ListMissingCabinets(medium / "CD1" / "setup.xml", o.listedMissing);
  std::vector<std::string> cabinets;
  for (const auto& entry : stdfs::directory_iterator(medium / "CD1")) {
    if (entry.path().extension() == ".CAB") cabinets.push_back(entry.path().string());
  }
  std::sort(cabinets.begin(), cabinets.end());
  return cabinets;
}

void MakeInstallation(const stdfs::path& store, const stdfs::path& product) {
  std::string error;
  auto registry = tavo::OpenSqliteRegistry(store.string(), &error);
  if (!registry) throw std::runtime_error(error);
  const char* setup = "SOFTWARE\\Norvent AG\\TavoWin\\Setup";
  auto key = registry->CreateKey(setup, tavo::reg_access::kAllAccess, tavo::RegView::k32);
  key->SetValue("InstallType", tavo::RegType::kString, tavo::RegStringData("1"));
  const std::string configuration = "A-1-35-4096-1";
  std::vector<uint8_t> bytes(configuration.begin(), configuration.end());
  bytes.push_back(0);
  key->SetValue("Configuration", tavo::RegType::kBinary, bytes);
  registry
      ->CreateKey("SOFTWARE\\Norvent AG\\TavoWin\\Directories", tavo::reg_access::kAllAccess,
                  tavo::RegView::k32)
      ->SetValue("ProductDir", tavo::RegType::kString, tavo::RegStringData(product.string()));
  auto languages = registry->CreateKey("SOFTWARE\\Norvent AG\\TavoWin\\Languages",
                                       tavo::reg_access::kAllAccess, tavo::RegView::k32);
  languages->SetValue("countOf", tavo::RegType::kDword, tavo::RegDwordData(1));
  languages->SetValue("LANGID#1", tavo::RegType::kDword, tavo::RegDwordData(1031));
  stdfs::create_directories(product / "Log");
}

void Print(const char* what, const Measure& m) {
  std::printf("%-26s wall %8.3f s   cpu %8.3f s   peak %7.1f MB   exit %d\n", what, m.wallSeconds,
              m.cpuSeconds, static_cast<double>(m.peakKb) / 1024.0, m.status);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool value = i + 1 < argc;
    if (arg == "--cabinets" && value)
      o.cabinets = std::atoi(argv[++i]);
    else if (arg == "--files" && value)
      o.files = std::atoi(argv[++i]);
    else if (arg == "--size" && value)
      o.size = std::strtoul(argv[++i], nullptr, 10);
    else if (arg == "--content" && value)
      o.content = argv[++i];
    else if (arg == "--program" && value)
      o.program = argv[++i];
    else if (arg == "--listed-missing" && value)
      o.listedMissing = std::atoi(argv[++i]);
    else if (arg == "--repeat" && value)
      o.repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--work" && value)
      o.work = argv[++i];
    else if (arg == "--keep")
      o.keep = true;
  }
  return o;
}

// ext4 without a journal passes over inodes freed within the last minute when it
// makes new ones, which would charge a run for what was removed before it. So each
// round writes into directories of its own, removed only after the last round, and
// the first round starts a minute after the last removal of a benchmark's files,
// which the time stamp beside the work directory tells.
constexpr auto kFreedInodesAvoided = std::chrono::seconds(61);

stdfs::path RemovalStamp(const Options& o) { return o.work.string() + ".removed"; }

void RemoveWork(const Options& o) {
  if (!stdfs::exists(o.work)) return;
  stdfs::remove_all(o.work);
  std::ofstream(RemovalStamp(o), std::ios::trunc) << "";
}

void WaitForFreedInodes(const Options& o) {
  std::error_code error;
  const auto removed = stdfs::last_write_time(RemovalStamp(o), error);
  if (error) return;
  const auto since = stdfs::file_time_type::clock::now() - removed;
  if (since >= kFreedInodesAvoided) return;
  const auto wait = std::chrono::duration_cast<std::chrono::seconds>(kFreedInodesAvoided - since);
  std::printf("waiting %lld s for the inodes removed last to age\n",
              static_cast<long long>(wait.count()));
  std::fflush(stdout);
  std::this_thread::sleep_for(kFreedInodesAvoided - since);
}

stdfs::path RoundPath(const Options& o, const std::string& name, int round) {
  return o.work / (name + "-" + std::to_string(round));
}

// One silent run into a fresh installation; the number of files it installed.
Measure RunSetup(const Options& o, const stdfs::path& medium, int round, size_t& installed) {
  const stdfs::path product = RoundPath(o, "product", round);
  const stdfs::path store = RoundPath(o, "registry", round).replace_extension(".db");
  MakeInstallation(store, product);
  Shell("sync");
  const Measure setup = Run({o.program, "/S", (medium / "CD1").string()},
                            {"TAVO_REGISTRY=" + store.string(), "TAVO_UI=none"});
  installed = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(product / "data")) {
    installed += entry.is_regular_file() ? 1 : 0;
  }
  return setup;
}

// cabextract into an empty directory, then sync: one measure of both.
Measure RunReference(const Options& o, const std::vector<std::string>& cabinets, int round) {
  const stdfs::path unpacked = RoundPath(o, "cabextract", round);
  stdfs::create_directories(unpacked);
  Shell("sync");
  std::vector<std::string> cabextract = {"cabextract", "-q", "-d", unpacked.string()};
  cabextract.insert(cabextract.end(), cabinets.begin(), cabinets.end());
  Measure reference = Run(cabextract);
  const Measure sync = Run({"sync"});
  reference.wallSeconds += sync.wallSeconds;
  reference.cpuSeconds += sync.cpuSeconds;
  reference.status = reference.status != 0 ? reference.status : sync.status;
  return reference;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Measure MedianOf(const std::vector<Measure>& runs) {
  std::vector<double> wall, cpu, peak;
  for (const Measure& m : runs) {
    wall.push_back(m.wallSeconds);
    cpu.push_back(m.cpuSeconds);
    peak.push_back(static_cast<double>(m.peakKb));
  }
  Measure median;
  median.wallSeconds = Median(wall);
  median.cpuSeconds = Median(cpu);
  median.peakKb = static_cast<long>(Median(peak));
  median.status = 0;
  for (const Measure& m : runs) median.status = median.status != 0 ? median.status : m.status;
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  RemoveWork(o);
  const stdfs::path medium = o.work / "medium";
  std::printf("medium: %d cabinets x %d files x %zu bytes (%.0f MB, %s) in %s\n", o.cabinets,
              o.files, o.size, static_cast<double>(o.cabinets) * o.files * o.size / 1e6,
              o.content.c_str(), o.work.c_str());
  const std::vector<std::string> cabinets = MakeMedium(o, medium);
  WaitForFreedInodes(o);

  std::vector<Measure> setups, references;
  bool complete = true;
  for (int round = 0; round < o.repeat; ++round) {
    // Paired and alternating in order, so that a change of the machine's load falls on both.
    size_t installed = 0;
    if (round % 2 == 0) {
      setups.push_back(RunSetup(o, medium, round, installed));
      references.push_back(RunReference(o, cabinets, round));
    } else {
      references.push_back(RunReference(o, cabinets, round));
      setups.push_back(RunSetup(o, medium, round, installed));
    }
    complete = complete && installed == static_cast<size_t>(o.cabinets) * o.files;
    Print("tavo-datasetup /S", setups.back());
    Print("cabextract + sync", references.back());
    std::printf("files installed: %zu of %d\n", installed, o.cabinets * o.files);
  }
  const Measure setup = MedianOf(setups);
  const Measure reference = MedianOf(references);
  std::printf("medians of %d:\n", o.repeat);
  Print("tavo-datasetup /S", setup);
  Print("cabextract + sync", reference);
  std::printf("ratio of wall times (run / cabextract + sync): %.3f\n",
              setup.wallSeconds / reference.wallSeconds);
  std::printf("ratio of CPU times (run / cabextract + sync): %.3f\n",
              setup.cpuSeconds / reference.cpuSeconds);
  std::printf("peak memory of the run: %.1f MB\n", static_cast<double>(setup.peakKb) / 1024.0);
  if (!o.keep) RemoveWork(o);
  return setup.status == 0 && complete ? 0 : 1;
}
