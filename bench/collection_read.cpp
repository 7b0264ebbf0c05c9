// Registering a collection of 2,000 request files (reading the folder into its summary),
// first in YAML, then in TOML, against python3 reading and parsing the same files (yaml
// with CSafeLoader, libyaml underneath; tomllib): best of five runs each, and their ratio.
// Python builds plain objects and checks nothing; the collection read also walks and
// sorts the folders, checks every key and fills the records. Run: cmake --preset bench &&
// cmake --build --preset bench && build/bench/bench_collection_read
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/document_files.h"

namespace {

using namespace corvanite;
namespace fs = std::filesystem;

// Does the same round twice, once per format: write a fresh temporary tree of generated requests,
// time registration in this process, then time a python3 child over the same files, delete the
// tree and print both figures. The tree must stay on disk until both sides have been timed. A
// failed write or read ends the process with status 1, whereas a missing python3 figure only drops
// the comparison.
constexpr int kFiles = 2000;
constexpr int kFolders = 20;

// Everything derives from the index, so the YAML and TOML rounds hold the same requests and
// repeated benches read the same content.
DiskRequestDocument make_request(int i) {
  DiskRequestDocument doc;
  doc.id = fmt::format("req-item-{}", i);
  doc.name = fmt::format("Item {}", i);
  // Multiples of 3 become POST, so indexes 0 to 1999 give 667 POST and 1333 GET requests.
  doc.method = i % 3 ? HttpMethod::Get : HttpMethod::Post;
  doc.url = fmt::format("https://api.example.com/v1/items/{}?expand=owner", i);
  for (int p = 0; p < 3; ++p) {
    doc.params.push_back(
        KeyValueRow{fmt::format("p-{}", p), fmt::format("q{}", p), fmt::format("{}", i * p), "", true});
  }
  for (int h = 0; h < 5; ++h) {
    doc.headers.push_back(
        KeyValueRow{fmt::format("h-{}", h), fmt::format("X-Header-{}", h), "value with some text", "a header", h != 4});
  }
  doc.body = "{\n  \"id\": 12345,\n  \"name\": \"a body of a few lines\",\n  \"ok\": true\n}\n";
  doc.body_mode = BodyMode::Raw;
  doc.auth.type = AuthType::Bearer;
  doc.auth.bearer.token = fmt::format("$keychain:auth:req:req-item-{}:bearer.token", i);
  doc.test_script = "pm.test('ok', () => pm.response.to.have.status(200));\n";
  return doc;
}

// Keeps the minimum, not the mean, so a run slowed by other work on the machine doesn't shift the
// figure.
double best_of(int runs, auto&& fn) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double python_best(const fs::path& dir, bool toml) {
  const std::string parse = toml ? "tomllib.loads(open(p,encoding='utf-8').read())"
                                 : "yaml.load(open(p,encoding='utf-8').read(), Loader=yaml.CSafeLoader)";
  // The clock starts after the imports, so interpreter start-up isn't counted. Both parsers are
  // imported for either format, so lacking one leaves both rounds without a python3 figure.
  const std::string command = fmt::format(
      "python3 -c \"import sys,os,time,yaml,tomllib\n"
      "b=1e9\n"
      "for _ in range(5):\n"
      "  s=time.perf_counter()\n"
      "  for root,dirs,files in os.walk(sys.argv[1]):\n"
      "    for f in files:\n"
      "      if f.endswith(('.yaml','.toml')) and not f.startswith('collection.'):\n"
      "        p=os.path.join(root,f); {}\n"
      "  b=min(b,time.perf_counter()-s)\n"
      "print(b)\" '{}' 2>/dev/null",
      parse, dir.string());
  // Stays negative when there is no figure: popen can succeed with python3 absent, because it
  // starts a shell, and then fscanf finds no number.
  double python = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &python) != 1) python = -1;
    pclose(pipe);
  }
  return python;
}

void run(bool toml) {
  // The process id keeps concurrent benches apart, and the flag, formatted as true or false,
  // separates the two rounds.
  const fs::path dir = fs::temp_directory_path() / fmt::format("corvanite-bench-collection-{}-{}", ::getpid(), toml);
  fs::remove_all(dir);
  DiskCollectionManifest manifest;
  manifest.id = "col-bench";
  manifest.name = "Bench";
  manifest.format = toml ? CollectionFormat::Toml : CollectionFormat::Yaml;
  if (!write_collection_manifest(dir, manifest)) std::exit(1);
  std::size_t bytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    // Files are dealt out in turn: 0, 20 and 40 land in folder-0, making 100 per folder.
    const std::string folder = fmt::format("folder-{}", i % kFolders);
    auto path = write_new_request_file(dir, toml, make_request(i), folder, std::nullopt);
    if (!path) {
      std::fprintf(stderr, "write failed: %s\n", path.error().message.c_str());
      std::exit(1);
    }
    bytes += fs::file_size(*path);
  }

  CollectionStore store;
  std::size_t requests = 0;
  const double ours = best_of(5, [&] {
    auto summary = register_collection(store, "col-bench", "ws-default", "Bench", dir, manifest.format);
    if (!summary) {
      std::fprintf(stderr, "read failed: %s\n", summary.error().message.c_str());
      std::exit(1);
    }
    // Taken from the last run's summary, so the printed count is what was read, not what was meant
    // to be written.
    requests = summary->requests.size();
  });
  const double python = python_best(dir, toml);
  fs::remove_all(dir);

  const char* format = toml ? "TOML" : "YAML";
  std::printf("%s: %zu request files in %d folders, %.1f MB\n", format, requests, kFolders,
              static_cast<double>(bytes) / 1e6);
  std::printf("  register_collection:        %.3f s\n", ours);
  // Above 1 the ratio favours register_collection: 0.9 s against 0.3 s prints 3.00x.
  if (python > 0) {
    std::printf("  python3 %-19s %.3f s\n", toml ? "tomllib:" : "yaml CSafeLoader:", python);
    std::printf("  ratio (python / ours):      %.2fx\n", python / ours);
  } else {
    std::printf("  python3 %s: not available\n", toml ? "tomllib" : "yaml");
  }
}

}  // namespace

int main() {
  run(false);
  run(true);
  return 0;
}
