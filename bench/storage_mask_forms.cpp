// What a send's mask costs as its secrets' forms grow: building the mask of a send that
// knows one long secret (a 40-character token, a base64 client secret, a secret holding a
// quote, a backslash and a space, one past ASCII), and storing what it masks: a 64 KiB JSON
// answer that echoes the secret once near its end, the same answer in UTF-16 (no charset
// declared), and the request's URL holding the secret in its query.
//
//   bench_storage_mask_forms [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/http/stored_result.h"

namespace {

using namespace corvanite;

const std::vector<std::string>& bench_secrets() {
  static const std::vector<std::string> secrets{
      "q7Lm2Xv9Rt4Kp8Wz3Yb6Nc1Hd5Jf0Gs2Aa7Ee9Uu",  // a token of letters and digits
      "AbC+dEf/GhI=JkLmNoPqRsT7",                  // base64
      "Qx\"7 pL\\m2+Zr9/Wk=Tn4Ys8",                // a quote, a backslash and a space
      "p\u00e4ssw\u00f6rd-\u00dcn\u00efcode-\u20ac2024",  // past ASCII
  };
  return secrets;
}

StorageMask mask_of(const std::string& secret) {
  SendSecrets secrets;
  secrets.values = {secret};
  const std::vector<KeyValueRow> none;
  return StorageMask(std::move(secrets), {&none});
}

std::string json_answer(const std::string& secret) {
  std::string body = "{\"items\":[";
  while (body.size() < 64 * 1024) body += "{\"id\":12345,\"name\":\"an item of the list\",\"ok\":true},";
  body += "{\"echo\":\"" + secret + "\"}]}";
  return body;
}

std::string in_utf16le(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

void BM_BuildMask(benchmark::State& state) {
  const std::string& secret = bench_secrets()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    StorageMask mask = mask_of(secret);
    benchmark::DoNotOptimize(mask.long_secret_forms().data());
  }
}
BENCHMARK(BM_BuildMask)->DenseRange(0, 3);

void BM_StoreJsonAnswer(benchmark::State& state) {
  const std::string& secret = bench_secrets()[static_cast<std::size_t>(state.range(0))];
  const StorageMask mask = mask_of(secret);
  HttpExecutionResult result;
  result.content_type = "application/json";
  result.body = std::make_shared<const std::string>(json_answer(secret));
  for (auto _ : state) {
    StoredResponse stored = mask.response(result);
    benchmark::DoNotOptimize(stored.body->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * result.body->size()));
}
BENCHMARK(BM_StoreJsonAnswer)->DenseRange(0, 3);

void BM_StoreUtf16Answer(benchmark::State& state) {
  const std::string& secret = bench_secrets()[static_cast<std::size_t>(state.range(0))];
  const StorageMask mask = mask_of(secret);
  HttpExecutionResult result;
  result.content_type = "text/plain";
  result.body = std::make_shared<const std::string>(in_utf16le(json_answer(secret)));
  for (auto _ : state) {
    StoredResponse stored = mask.response(result);
    benchmark::DoNotOptimize(stored.body->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * result.body->size()));
}
BENCHMARK(BM_StoreUtf16Answer)->Arg(0)->Arg(1);

void BM_StoreUrl(benchmark::State& state) {
  const std::string& secret = bench_secrets()[static_cast<std::size_t>(state.range(0))];
  const StorageMask mask = mask_of(secret);
  const std::string url = "https://api.example.com/v1/items?page=2&key=" + secret + "&sort=name";
  for (auto _ : state) {
    std::string stored = mask.request_url(url, url);
    benchmark::DoNotOptimize(stored.data());
  }
}
BENCHMARK(BM_StoreUrl)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
