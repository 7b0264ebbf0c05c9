// Dataset parsing against Python: a 50 MB CSV file (100,000 rows of 20 columns, written
// by Python's csv writer, with quoted commas, quotes and line breaks) and the same rows as
// a JSON array, read by parse_dataset and by Python's csv.reader and json.load. Each side
// runs in a process of its own, in interleaved rounds; the figures are the seconds of the
// read and parse (the file's text read from disk included) and the process's peak
// resident set, with the ratios of the medians.
//
// Run: build with -DCORVANITE_BUILD_BENCH=ON, then build/<preset>/bench_dataset_parse [rounds]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/interleaved.h"
#include "core/runner/data_driven/dataset.h"

namespace {

namespace fs = std::filesystem;
using namespace corvanite;

//! What one child process reported: the seconds it printed and its peak resident set.
struct ChildRun {
  double seconds = -1;
  double peak_mib = -1;
};

ChildRun run_child(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::_Exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {std::atof(text.c_str()), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

//! The engine side in its own process: read the file, parse it, print the seconds.
int parse_in_child(const std::string& format, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  auto dataset = parse_dataset(text, format == "csv" ? DatasetFormat::Csv : DatasetFormat::Json, "bench");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!dataset || dataset->rows.size() != 100000) {
    std::fprintf(stderr, "%s\n", dataset ? "wrong row count" : dataset.error().message.c_str());
    return 1;
  }
  std::printf("%.6f\n", seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "child") return parse_in_child(argv[2], argv[3]);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/bench/dataset_parse.py";
  const fs::path dir = fs::temp_directory_path() / ("corvanite-dataset-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  if (run_child({"python3", script, "write", dir.string()}).peak_mib < 0) {
    std::fprintf(stderr, "python3 could not write the data files\n");
    return 1;
  }
  std::printf("data.csv %.1f MB, data.json %.1f MB\n", fs::file_size(dir / "data.csv") / 1048576.0,
              fs::file_size(dir / "data.json") / 1048576.0);
  bool ok = true;
  for (const std::string format : {"csv", "json"}) {
    const std::string file = (dir / ("data." + format)).string();
    std::vector<double> engine_peaks, python_peaks;
    auto side = [&](std::vector<std::string> argv, std::vector<double>& peaks) {
      return [argv = std::move(argv), &peaks] {
        const ChildRun run = run_child(argv);
        if (run.seconds < 0) return -1.0;
        peaks.push_back(run.peak_mib);
        return run.seconds * 1000.0;
      };
    };
    const auto times = bench::compare_interleaved(
        format + " dataset, read and parse", "ms", rounds,
        {{"parse_dataset", side({self, "child", format, file}, engine_peaks)},
         {format == "csv" ? "python3 csv.reader" : "python3 json.load",
          side({"python3", script, format, file}, python_peaks)}});
    ok = ok && times.ok;
    const auto a = bench::spread_of(engine_peaks);
    const auto b = bench::spread_of(python_peaks);
    std::printf("  peak RSS MiB (median): parse_dataset %.1f, python3 %.1f, ratio %.2f\n", a.median, b.median,
                b.median > 0 ? a.median / b.median : 0.0);
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
