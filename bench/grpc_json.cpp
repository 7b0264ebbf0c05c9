// A 5 MB gRPC request message typed as JSON: the editor's check, the check + encode of a
// send, and the decode back to indented JSON of a received message, against
// python3-protobuf's json_format on the same text (parse + encode, decode + write).
//
//   bench_grpc_json [size_mb=5] [runs=5]
//
// Best of `runs` for each row. Ratio = json_format's time / ours. The message panel checks
// 180 ms after each keystroke, so the check row is the one the editor feels.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <unistd.h>

#include "core/protocols/grpc/descriptors.h"
#include "core/protocols/grpc/json/message_decode.h"
#include "core/protocols/grpc/json/message_json.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

//! An order whose items, labels and numbers fill about `bytes`.
std::string order_text(std::size_t bytes) {
  // The value of "big" is 2^53 + 1, which a double cannot hold exactly, so it is written as a
  // string.
  std::string text = R"({"name": "bench", "big": "9007199254740993", "created": "2026-01-31T12:00:00Z", "items": [)";
  // The three loops share the size as 60, 20 and 20 percent: for 5,242,880 bytes, items run to
  // 3,145,728, labels to 4,194,304 and numbers to the end. Each tests the length before adding, so
  // it overshoots by one entry at most.
  for (std::size_t i = 0; text.size() < bytes * 3 / 5; ++i) {
    if (i > 0) text += ",";
    // Doubled braces are literal ones to fmt. Item 1234 gets sku "SKU-00001234-é", quantity 234
    // and unitPrice 234.34; the é puts non-ASCII text in every item.
    text += fmt::format(R"(
  {{"sku": "SKU-{:08}-é", "quantity": {}, "unitPrice": {}.{:02}}})", i, i % 1000, i % 500, i % 100);
  }
  text += "],\n\"labels\": {";
  for (std::size_t i = 0; text.size() < bytes * 4 / 5; ++i) {
    if (i > 0) text += ", ";
    // The index makes every key different, so no label replaces an earlier one.
    text += fmt::format(R"("label-{}": "value {}")", i, i);
  }
  text += "},\n\"numbers\": [";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ", ";
    // The remainder keeps each number below 2^31 - 1, so it fits a signed 32-bit integer; the
    // first ones are 0, 7919 and 15838.
    text += std::to_string(i * 7919 % 2147483647);
  }
  text += "]}";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int size_mb = argc > 1 ? std::atoi(argv[1]) : 5;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string fixtures = std::string(CORVANITE_SOURCE_DIR) + "/tests/core/protocols/grpc/fixtures";
  auto compiled = compile_proto_files({fixtures + "/shop.proto"}, {});
  if (!compiled) return std::fprintf(stderr, "%s\n", compiled.error().message.c_str()), 1;
  // The descriptor belongs to the pool inside `compiled`, which therefore has to stay alive as
  // long as `type` is used.
  const auto* type = compiled->descriptors->pool->FindMessageTypeByName("shop.Order");
  // The size is in units of 2^20 bytes, and the cast comes before the shift so that the shift is
  // done in size_t rather than int.
  const std::string text = order_text(static_cast<std::size_t>(size_mb) << 20);

  // Starting far above any real time lets the first run set each minimum.
  double check_s = 1e9, encode_s = 1e9, decode_s = 1e9;
  std::string bytes;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    // An empty list of issues means the text is valid. Any issue ends the bench, as the timings
    // are meant for text that passes.
    if (!check_json_message(*type, text).empty()) return std::fprintf(stderr, "the text has issues\n"), 1;
    check_s = std::min(check_s, seconds_since(start));
    start = Clock::now();
    auto encoded = json_to_protobuf(*type, text);
    if (!encoded) return std::fprintf(stderr, "the text has issues\n"), 1;
    encode_s = std::min(encode_s, seconds_since(start));
    // Moved only after the encode time is taken, so the move is not counted; the decode below then
    // reads the message this same run produced.
    bytes = std::move(*encoded);
    start = Clock::now();
    auto decoded = decode_grpc_message_json(*type, bytes);
    if (!decoded) return std::fprintf(stderr, "%s\n", decoded.error().c_str()), 1;
    decode_s = std::min(decode_s, seconds_since(start));
  }

  const fs::path dir = fs::temp_directory_path() / fmt::format("corvanite-bench-grpc-json-{}", ::getpid());
  fs::create_directories(dir);
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before Python opens it.
  std::ofstream(dir / "order.json", std::ios::binary) << text;
  // --include_imports puts the imported files into the set as well, so the Python side can build
  // the type from this one file.
  const std::string protoc = fmt::format("protoc -I'{}' -I/usr/include --include_imports --descriptor_set_out='{}' shop.proto",
                                         fixtures, (dir / "set.pb").string());
  if (std::system(protoc.c_str()) != 0) return 1;
  // Python gets the same text, message type and run count as the loop above.
  const std::string python = fmt::format("/usr/bin/python3 '{}/bench/grpc_json.py' '{}' shop.Order '{}' {}",
                                         CORVANITE_SOURCE_DIR, (dir / "set.pb").string(),
                                         (dir / "order.json").string(), runs);
  double py_encode_s = 0, py_decode_s = 0;
  unsigned long long py_bytes = 0;
  if (FILE* pipe = ::popen(python.c_str(), "r")) {
    // The script must print three numbers: encode seconds, decode seconds and encoded size. With
    // fewer, the encode time goes back to 0 and its row shows a ratio of 0.0.
    if (std::fscanf(pipe, "%lf %lf %llu", &py_encode_s, &py_decode_s, &py_bytes) != 3) py_encode_s = 0;
    ::pclose(pipe);
  }
  // pclose has waited for the script by now, so nothing still reads these files.
  fs::remove_all(dir);

  // Both encoded sizes are printed side by side, so a difference between the two encoders shows.
  std::printf("message: %.2f MB of JSON, %zu protobuf bytes (json_format: %llu), best of %d\n",
              static_cast<double>(text.size()) / (1 << 20), bytes.size(), py_bytes, runs);
  std::printf("%-24s %10s %14s %8s\n", "row", "ours ms", "json_format ms", "ratio");
  std::printf("%-24s %10.1f %14s %8s\n", "check (editor)", check_s * 1e3, "-", "-");
  // Seconds become milliseconds in the columns, while the ratio needs no scaling: 0.120 s against
  // 0.040 s prints 3.0.
  std::printf("%-24s %10.1f %14.1f %8.1f\n", "check + encode", encode_s * 1e3, py_encode_s * 1e3, py_encode_s / encode_s);
  std::printf("%-24s %10.1f %14.1f %8.1f\n", "decode + indented JSON", decode_s * 1e3, py_decode_s * 1e3,
              py_decode_s / decode_s);
  return 0;
}
