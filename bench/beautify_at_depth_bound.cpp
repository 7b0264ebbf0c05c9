// Beautify of valid JSON at the nesting bound as the interface calls it: `format_json_body`
// over the headless bridge (`corvanite --serve`) with 1 MiB of zeros in an array nested 128
// deep, whose every line a layout would indent 256 spaces (about 130 times the input).
// Printed: the call's seconds, the answer's size as a multiple of the input (the body comes
// back as written past eight times), and the engine's resident set before the call and
// its peak (VmHWM) after it. Then, the same for an ordinary body of the same size (an
// array of small objects two levels deep), which is laid out.
//
//   bench_beautify_at_depth_bound [MiB=1] [corvanite binary]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/headless_bridge.h"

namespace {

using namespace corvanite;

//! About `bytes` of zeros in an array nested 128 deep: valid JSON at the bound.
std::string zeros_at_bound(std::size_t bytes) {
  std::string text(128, '[');
  for (std::size_t i = 0; text.size() < bytes; ++i) text += i ? ",0" : "0";
  return text + std::string(128, ']');
}

//! About `bytes` of small objects in one array.
std::string ordinary(std::size_t bytes) {
  std::string text = "[";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += fmt::format("{}{{\"id\":{},\"name\":\"item {}\",\"tags\":[\"a\",\"b\"]}}", i ? "," : "", i, i);
  }
  return text + "]";
}

void run(bench::BridgeConnection& bridge, const bench::ServeProcess& server, const std::string& label,
         const std::string& body) {
  const long before_kb = server.status_kb("VmRSS:");
  const auto sent = std::chrono::steady_clock::now();
  const auto reply = bridge.call("format_json_body", {{"text", body}});
  const double seconds = std::chrono::duration<double>(reply.arrived - sent).count();
  if (!reply.ok) {
    std::printf("%-40s failed\n", label.c_str());
    return;
  }
  const auto& text = reply.value["text"].get_ref<const std::string&>();
  std::printf("%-40s input %8.1f KiB  answer %6.2fx %s  %7.3f s  engine %6.1f MiB before, peak %6.1f MiB\n",
              label.c_str(), static_cast<double>(body.size()) / 1024.0,
              static_cast<double>(text.size()) / static_cast<double>(body.size()),
              text == body ? "(as written)" : "(laid out)  ", seconds, static_cast<double>(before_kb) / 1024.0,
              static_cast<double>(server.status_kb("VmHWM:")) / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const double mib = argc > 1 ? std::atof(argv[1]) : 1.0;
  const std::string binary = bench::corvanite_binary(argc > 2 ? argv[2] : "");
  const auto bytes = static_cast<std::size_t>(mib * 1024 * 1024);
  // A serve process for each body, so that each peak is its own.
  for (const bool deep : {true, false}) {
    bench::ServeProcess server;
    if (!bench::start_serve_process(binary, server)) return 1;
    bench::BridgeConnection bridge(server);
    run(bridge, server, "warm-up, a small body", "{\"a\":[1,2]}");
    run(bridge, server, deep ? "zeros nested 128 deep" : "small objects at depth 2",
        deep ? zeros_at_bound(bytes) : ordinary(bytes));
  }
  return 0;
}
