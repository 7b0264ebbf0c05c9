// Reading a large YAML request document into its record, against python3-yaml's
// CSafeLoader (libyaml underneath, building Python objects) on the same text: best of
// five runs each, and their ratio. The document is about 20 MB: 10,000 header rows and a
// long literal body. Run: cmake --preset bench && cmake --build --preset bench &&
// build/bench/bench_yaml_read
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/core.h>

#include "core/models/rows.h"
#include "core/reader/document_reader.h"
#include "core/reader/record_table.h"

namespace {

using namespace corvanite;

// Stands in for a request record with only the members the generated text fills. Its member names
// are also the YAML keys, because describe_record below names each member once through CORV_FIELD.
struct BenchDocument {
  std::string id;
  std::string name;
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<KeyValueRow> params;
  std::vector<KeyValueRow> headers;
  std::string body;
};

const reader::RecordSpec<BenchDocument>& describe_record(reader::tag<BenchDocument>) {
  using D = BenchDocument;
  // The element type is deduced from the entries, so all of them must share one type even though
  // the members differ. The array and the spec are static because a reference to the spec outlives
  // the call.
  static constexpr std::array kFields{
      CORV_FIELD(D, id),         CORV_FIELD(D, name, reader::Presence::Required),
      CORV_FIELD(D, method), CORV_FIELD(D, url, reader::Presence::Required),
      CORV_FIELD(D, params), CORV_FIELD(D, headers),
      CORV_FIELD(D, body),
  };
  static constexpr reader::RecordSpec<BenchDocument> kSpec{"BenchDocument", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(BenchDocument)

std::string make_document() {
  std::string text = "id: req-bench\nname: Large request\nmethod: POST\nurl: https://api.example.com/v1/items\n";
  text += "params:\n";
  // The doubled braces are fmt escapes, so row 0 reads "- {key: p0, value: v0}", a flow mapping,
  // while the header rows below use block style.
  for (int i = 0; i < 100; ++i) text += fmt::format("  - {{key: p{0}, value: v{0}}}\n", i);
  text += "headers:\n";
  for (int i = 0; i < 10'000; ++i) {
    // The enabled value is false when i is a multiple of 7 (0, 7, 14 and so on), so both booleans
    // occur.
    text += fmt::format("  - id: h-{0}\n    key: X-Header-{0}\n    value: \"value {0} with some text\"\n"
                        "    enabled: {1}\n",
                        i, i % 7 ? "true" : "false");
  }
  text += "body: |\n";
  // The four leading spaces keep each line inside the literal block, so body has to stay the last
  // key. The loop may pass 20,000,000 bytes by less than one line.
  const std::string line = "    {\"id\": 12345, \"name\": \"a line of the body that repeats\", \"ok\": true}\n";
  while (text.size() < 20'000'000) text += line;
  return text;
}

// Returns the shortest run in seconds, which is the one least disturbed by other load. With no
// runs it would return the starting 1e9.
double best_of(int runs, auto&& fn) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string text = make_document();
  std::size_t rows = 0;
  double ours = best_of(5, [&] {
    auto doc = reader::read_document<BenchDocument>(text, reader::DocumentFormat::Yaml);
    if (!doc) {
      std::fprintf(stderr, "read failed: %s\n", doc.error().message.c_str());
      std::exit(1);
    }
    // The record is destroyed when the lambda returns, so its destruction is part of the timed
    // run.
    rows = doc->headers.size();
  });

  auto path = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-{}.yaml", ::getpid());
  // The temporary stream closes at the end of this statement, so the whole text is written before
  // Python opens the file.
  std::ofstream(path, std::ios::binary) << text;
  const std::string command = fmt::format(
      "python3 -c \"import sys,time,yaml\n"
      "t=open(sys.argv[1]).read()\n"
      "b=1e9\n"
      "for _ in range(5):\n"
      "  s=time.perf_counter(); yaml.load(t, Loader=yaml.CSafeLoader); b=min(b,time.perf_counter()-s)\n"
      "print(b)\" '{}'",
      path.string());
  double python = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // A missing interpreter or yaml module prints no number on stdout, which leaves python at -1
    // and skips the ratio.
    if (std::fscanf(pipe, "%lf", &python) != 1) python = -1;
    pclose(pipe);
  }
  std::filesystem::remove(path);

  std::printf("document: %.1f MB, %zu header rows\n", static_cast<double>(text.size()) / 1e6, rows);
  std::printf("read_document (YAML -> record): %.3f s\n", ours);
  if (python > 0) {
    std::printf("python3-yaml CSafeLoader load:  %.3f s\n", python);
    std::printf("ratio (python / ours):          %.2fx\n", python / ours);
  } else {
    std::printf("python3-yaml CSafeLoader: not available\n");
  }
  return 0;
}
