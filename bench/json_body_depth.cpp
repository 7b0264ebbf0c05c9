// Bodies nested far deeper than any JSON reader allows, where a layout would indent each
// level once more: the Beautify layout of 200 KB nested 100,000 deep (and 10,000 and
// 30,000), a HAR log and a pasted curl command carrying a 40 KB body nested 20,000 deep,
// and the same imports of a 40 KB body of the same brackets side by side at depth 2, which
// is laid out. Then valid bodies at the nesting bound whose every line would be indented
// 256 spaces (about 130 times their size): the Beautify of 1 MiB of zeros 128 deep and the
// HAR import of 200 KB of them, which come back as written (the answer at most eight times
// the input). Each case runs in a child process of its own, after the same work on a
// small input of its kind (so that first-use costs, such as the Unicode tables, are not
// counted); the figures are its seconds and how far its resident set rose above what it
// held once its input was built (the peak, VmHWM, after resetting it).
//
// Run: build with -DCORVANITE_BUILD_BENCH=ON, then build/<preset>/bench_json_body_depth

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "core/importers/paste/paste_dispatch.h"
#include "core/processing/json_format/reindent_json.h"
#include "core/reader/json_parser.h"
#include "core/transfer/har.h"

namespace {

using namespace corvanite;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

//! `count` zeros in an array nested 128 deep, the nesting bound: valid JSON.
std::string wide_at_bound(std::size_t count) {
  std::string text(128, '[');
  text.reserve(2 * count + 256);
  for (std::size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
  return text + std::string(128, ']');
}

//! `count` empty arrays in one array: the bytes of a deep body, two levels deep.
std::string flat(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i ? ",[]" : "[]";
  return text + "]";
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

//! Forgets the peak resident set so far: from here VmHWM is the peak of what follows.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using Make = std::function<std::string(std::size_t)>;

//! Runs `work` on the input `make` builds of `size`, in a child, once it has done the
//! same on one of size 200; prints its seconds and memory rise.
void run_case(const std::string& name, const Make& make, std::size_t size,
              const std::function<std::size_t(const std::string&)>& work) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    (void)work(make(200));
    const std::string input = make(size);
    reset_peak();
    const long before = status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const std::size_t answer_bytes = work(input);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rise = status_kib("VmHWM") - before;
    std::printf("%-52s input %8.1f KiB  answer %10.1f KiB  %8.4f s  peak rise %8ld KiB\n", name.c_str(),
                static_cast<double>(input.size()) / 1024.0, static_cast<double>(answer_bytes) / 1024.0, seconds,
                rise);
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%-52s failed\n", name.c_str());
}

std::size_t beautify(const std::string& text) { return reindent_json_text(text).text.size(); }

std::string har_log(const std::string& body) {
  return R"({"log":{"entries":[{"request":{"method":"POST","url":"https://h/x","headers":[],)"
         R"("postData":{"mimeType":"application/json","text":")" +
         body + R"("}}}]}})";
}

std::size_t import_har_text(const std::string& text) {
  auto document = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  if (!document) std::_Exit(1);
  const auto parsed = transfer::import_har(*document, "bench");
  return parsed.collections.at(0).root.requests.at(0).body.size();
}

std::string curl_line(const std::string& body) { return "curl -d '" + body + "' https://h.test/x"; }

std::size_t paste(const std::string& text) {
  auto pasted = importers::tokenize_pasted_command(text);
  if (!pasted || !*pasted) std::_Exit(1);
  return (**pasted).request.body.size();
}

}  // namespace

int main() {
  for (const std::size_t depth : {10'000, 30'000, 100'000}) {
    run_case(fmt::format("beautify, nested {}", depth), nested, depth, beautify);
  }
  run_case("beautify, 66,666 arrays at depth 2", flat, 66'666, beautify);
  run_case("beautify, 1 MiB of zeros at depth 128", wide_at_bound, 512 * 1024, beautify);
  const Make har_nested = [](std::size_t n) { return har_log(nested(n)); };
  const Make har_flat = [](std::size_t n) { return har_log(flat(n)); };
  const Make curl_nested = [](std::size_t n) { return curl_line(nested(n)); };
  const Make curl_flat = [](std::size_t n) { return curl_line(flat(n)); };
  for (const std::size_t depth : {200, 20'000, 200'000}) {
    run_case(fmt::format("HAR import, body nested {}", depth), har_nested, depth, import_har_text);
  }
  run_case("HAR import, body of 13,333 arrays at depth 2", har_flat, 13'333, import_har_text);
  const Make har_wide = [](std::size_t n) { return har_log(wide_at_bound(n)); };
  run_case("HAR import, 200 KB of zeros at depth 128", har_wide, 100'000, import_har_text);
  for (const std::size_t depth : {20'000, 200'000}) {
    run_case(fmt::format("pasted curl, body nested {}", depth), curl_nested, depth, paste);
  }
  run_case("pasted curl, body of 13,333 arrays at depth 2", curl_flat, 13'333, paste);
  return 0;
}
