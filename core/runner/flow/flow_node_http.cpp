/*
 * Runs one HTTP Request node: builds a request, sends it through the pipeline and turns the answer
 * or the failure into a `NodeOutcome`. Two forms of the output travel side by side: the one later
 * nodes read, left as it came, and `stored_output` for the run's record, with secrets masked. The
 * masks arrive through a callback during the send, so the stored form can only be made afterwards.
 * Failures go through `fail_http_node`, which decides by the flow's wires whether the run can go
 * on at the `error` port.
 */
#include "core/runner/flow/flow_node_http.h"

#include <cmath>
#include <map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/http/stored_result.h"
#include "core/runner/flow/flow_record_mask.h"
#include "core/runner/run_context.h"
#include "core/models/request_tab.h"
#include "core/pipeline/execute.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/util/json_depth.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace asio = boost::asio;
using ojson = nlohmann::ordered_json;

namespace {

//! The request the node sends, or the message of why there is none.
std::variant<RequestTabState, std::string> flow_request_tab(const RunContext& engine, const FlowNode& node,
                                                            const FlowHttpConfig& config) {
  // A linked request wins over the node's own URL, headers and body, which are not looked at. An
  // engine without collections gives the same message as a deleted request.
  if (config.request_id) {
    auto saved = engine.collections ? find_saved_request(*engine.collections, *config.request_id) : std::nullopt;
    if (!saved) return std::string("The linked collection request no longer exists. Pick it again or unlink it.");
    return saved_request_to_tab(*saved);
  }
  const std::string_view url = trim_unicode_whitespace(config.url);
  if (url.empty()) return std::string("Enter a URL for this request.");
  RequestTabState tab = new_request_tab(node.id, node_display_name(node));
  tab.method = config.method;
  tab.url = std::string(url);
  tab.headers = config.headers;
  tab.auth = default_auth_config();
  // Set after the defaults, so a request defined in the node goes out without auth whatever type
  // the defaults carry.
  tab.auth.type = AuthType::None;
  // A body typed for a POST stays in the configuration when the method is changed to GET or HEAD,
  // but is left out of the request.
  if (!is_blank_text(config.body) && config.method != HttpMethod::Get && config.method != HttpMethod::Head) {
    tab.body = config.body;
    tab.body_mode = BodyMode::Raw;
    tab.raw_language = config.body_language;
    tab.disabled_json_paths = config.disabled_body_paths;
  }
  return tab;
}

// Microseconds to milliseconds with one decimal: 12345 gives 123.45, rounded to 123, then 12.3.
double tenth_ms_of(std::uint64_t total_us) { return std::round(static_cast<double>(total_us) / 100.0) / 10.0; }

// A fixed set of characters, independent of the locale.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct TestCounts {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t total = 0;
};

// A test with any other status counts in `total` alone, so passed and failed need not add up to
// it: one passed, one failed and one other give 1, 1 and 3.
TestCounts count_tests(const HttpExecutionResult& result) {
  TestCounts counts;
  if (!result.scripts) return counts;
  for (const ScriptTestResult& test : result.scripts->tests) {
    if (test.status == "passed") ++counts.passed;
    if (test.status == "failed") ++counts.failed;
    ++counts.total;
  }
  return counts;
}

//! Every text in `value` (object keys too) as the mask keeps answer texts.
void mask_answer_texts(ojson& value, const StorageMask& mask) {
  mask_json_texts(value, [&mask](std::string_view text) -> std::optional<std::string> {
    std::string masked = mask.answer_text(text);
    // None tells the walk that this text stays as it is.
    if (masked == text) return std::nullopt;
    return masked;
  });
}

//! The outcome of a send that failed: the run's record shows the message with the send's
//! own secrets masked, whatever their length (it may quote the host or the URL the send
//! was given); the output that later nodes read keeps it as it is.
NodeOutcome failed_send_outcome(const std::vector<FlowEdge>& edges, std::string_view node_id, std::string message,
                                ojson input, const std::shared_ptr<const StorageMask>& send) {
  // Worked out first, because `message` is moved away further down. It stays none when masking
  // changes nothing, and the outcome then needs no separate stored form.
  std::optional<std::string> shown;
  if (send) {
    shown = mask_send_words(message, *send);
    if (*shown == message) shown.reset();
  }
  NodeOutcome outcome = fail_http_node(edges, node_id, std::move(message), std::move(input), std::nullopt);
  if (shown) {
    // A full copy in which the error text alone is replaced, so the record keeps the same shape as
    // the output.
    outcome.stored_output = outcome.output;
    (*outcome.stored_output)["error"] = *shown;
    outcome.error = std::move(shown);
  }
  return outcome;
}

}  // namespace

std::optional<ojson> flow_stored_response_output(const ojson& response, const HttpExecutionResult& result) {
  // None means that nothing has to be masked. A returned copy may still equal the response when
  // the mask finds no text to change.
  if (!result.storage_mask) return std::nullopt;
  const StorageMask& mask = *result.storage_mask;
  const auto url = response.find("url");
  const bool url_masked = url != response.end() && *url != result.stored_url;
  if (!url_masked && !mask.masks_answers()) return std::nullopt;
  ojson output = response;
  if (url_masked) output["url"] = result.stored_url;
  if (!mask.masks_answers()) return output;
  for (auto& [name, value] : output.items()) {
    // Already replaced by `stored_url` where the two differ, so it is not masked a second time.
    if (name == "url") continue;
    // Headers are walked one by one for the sake of the cookie exception; everything else is
    // masked as a whole.
    if (name != "headers" || !value.is_object()) {
      mask_answer_texts(value, mask);
      continue;
    }
    // The cookies the server set stay as it set them, as in the history row.
    for (auto& [header, text] : value.items()) {
      // A plain comparison is enough, as `flow_response_output` has lowered the header names.
      if (header != "set-cookie") mask_answer_texts(text, mask);
    }
  }
  return output;
}

ojson flow_response_body(std::string_view content_type, std::string_view body) {
  const std::string lowered = ascii_lower(content_type);
  // Matches any type with "json" in it, such as `application/problem+json`. Without that, a first
  // character of `{` or `[` after white space is taken as a sign of JSON.
  bool json = lowered.find("json") != std::string::npos;
  if (!json) {
    std::size_t first = 0;
    while (first < body.size() && is_ascii_space(body[first])) ++first;
    json = first < body.size() && (body[first] == '{' || body[first] == '[');
  }
  // A body over the limit, or one that does not parse, is no failure: it falls through to the text
  // form.
  if (json && body.size() <= kFlowJsonBodyBytes) {
    if (auto parsed = parse_json_bounded<ojson>(body)) return std::move(*parsed);
  }
  // Cut first and repaired second, as the cut may fall inside a multi-byte character, and
  // nlohmann's `dump` by default throws on invalid UTF-8.
  return ojson(utf8_lossy(body.substr(0, kFlowTextBodyBytes)));
}

ojson flow_response_output(const HttpExecutionResult& result, ojson body) {
  ojson output = ojson::object();
  output["status"] = result.status_code;
  output["status_text"] = result.status_text;
  output["ok"] = result.status_code >= 200 && result.status_code <= 299;
  ojson headers = ojson::object();
  // Names are lowered so that expressions find a header however the server spelled it. Repeated
  // ones are joined: `Vary: Accept` and `vary: Origin` become `vary` with "Accept, Origin".
  for (const KeyValueRow& row : result.headers) {
    const std::string name = ascii_lower(row.key);
    auto it = headers.find(name);
    if (it == headers.end()) headers[name] = row.value;
    else it->get_ref<std::string&>() += ", " + row.value;
  }
  output["headers"] = std::move(headers);
  output["body"] = std::move(body);
  const double duration = tenth_ms_of(result.timing.total_us);
  output["duration_ms"] = std::isfinite(duration) ? ojson(duration) : ojson(nullptr);
  output["size"] = result.body_size_bytes;
  output["url"] = result.final_url;
  output["method"] = result.method;
  const TestCounts counts = count_tests(result);
  // `tests` is absent when no test ran. A total above 0 also proves that `scripts` is set, which
  // the loop relies on.
  if (counts.total > 0) {
    ojson results = ojson::array();
    for (const ScriptTestResult& test : result.scripts->tests) {
      ojson entry = ojson::object();
      entry["name"] = test.name;
      entry["status"] = test.status;
      entry["error"] = test.error ? ojson(*test.error) : ojson(nullptr);
      results.push_back(std::move(entry));
    }
    output["tests"] = ojson{{"passed", counts.passed}, {"failed", counts.failed}, {"results", std::move(results)}};
  }
  if (!result.warnings.empty()) output["warnings"] = result.warnings;
  return output;
}

std::string flow_response_detail(const HttpExecutionResult& result) {
  // Rounds the tenths again: 12345 microseconds show as 12 ms here and as 12.3 in the output.
  const double whole_ms = std::round(tenth_ms_of(result.timing.total_us));
  std::string detail = fmt::format("{} {} \u00B7 {} ms", result.status_code, result.status_text,
                                   static_cast<long long>(whole_ms));
  const TestCounts counts = count_tests(result);
  if (counts.total > 0) detail += fmt::format(" \u00B7 {}/{} tests", counts.passed, counts.total);
  return detail;
}

NodeOutcome fail_http_node(const std::vector<FlowEdge>& edges, std::string_view node_id, std::string message,
                           ojson input, std::optional<ojson> response) {
  // One wire from this node's `error` port is enough; where it leads does not matter.
  bool error_wire = false;
  for (const FlowEdge& edge : edges) {
    if (edge.source == node_id && edge.source_port == kPortError) {
      error_wire = true;
      break;
    }
  }
  // A response that counts as a failure keeps its status, headers and body beside `error`.
  ojson output = response ? std::move(*response) : ojson::object();
  output["error"] = message;
  // Moves the message, so the copy into `output` has to come before.
  NodeOutcome outcome = failed_outcome(std::move(message), std::move(input));
  outcome.output = std::move(output);
  // With a wire the next node receives the output, error text included. Without one, port and next
  // input stay as `failed_outcome` set them.
  if (error_wire) {
    outcome.port = std::string(kPortError);
    outcome.next_input = outcome.output;
  }
  return outcome;
}

// `node` and `config` are references held across suspensions, so they must outlive the coroutine.
// `run` is taken by value and keeps the document, and with it `edges`, alive.
asio::awaitable<NodeOutcome> execute_flow_http_node(std::shared_ptr<const FlowRun> run, const FlowNode& node,
                                                    const FlowHttpConfig& config, ojson input, std::string iterations,
                                                    FlowContext snapshot) {
  const std::vector<FlowEdge>& edges = run->document->edges;
  if (!run->engine) {
    co_return fail_http_node(edges, node.id, "HTTP Request nodes need the engine to send.", std::move(input),
                             std::nullopt);
  }
  const RunContext& engine = *run->engine;
  auto tab = flow_request_tab(engine, node, config);
  if (auto* message = std::get_if<std::string>(&tab)) {
    co_return fail_http_node(edges, node.id, std::move(*message), std::move(input), std::nullopt);
  }

  // The templates see the context and, above it, this node's input: the run's context is
  // shared as it is, never copied (it holds every earlier node's output).
  ExecScope scope;
  scope.json_variables = snapshot ? std::move(snapshot) : std::make_shared<const FlowContextValues>();
  // Copies the input instead of moving it, as the failure paths below still hand it on.
  scope.json_overlay = std::make_shared<const FlowContextValues>(FlowContextValues{{"input", input}});
  // The iterations part tells apart the sends of one node inside a loop.
  scope.execution_id = fmt::format("flow:{}:{}:{}", run->context->run_id, node.id, iterations);
  // Sends of one saved request in parallel (or beside its editor tab) must not replace
  // each other in flight.
  scope.cancel_key = scope.execution_id;
  // Every send of this node (upstream requests, a script's sends, then its own, last)
  // tells the run's record what to mask; the node keeps the last for its failure message.
  auto own_mask = std::make_shared<std::shared_ptr<const StorageMask>>();
  // Holds the run's context weakly, so a callback that lives on does not keep it alive. `own_mask`
  // is a shared slot, as callback and coroutine both need it.
  scope.on_storage_mask = [record = std::weak_ptr<FlowRunContext>(run->context),
                           own_mask](std::shared_ptr<const StorageMask> mask) {
    if (!mask) return;
    if (auto context = record.lock()) context->record_mask.add(*mask);
    *own_mask = std::move(mask);
  };
  auto sending = pipeline::run_request_boxed(engine, std::move(scope), std::move(std::get<RequestTabState>(tab)));
  auto sent = co_await std::move(sending);
  // The slot is still null when the send failed before any mask was reported; the message is then
  // stored as it is.
  if (!sent) co_return failed_send_outcome(edges, node.id, sent.error().display(), std::move(input), *own_mask);
  HttpExecutionResult& result = *sent;

  // The result may come without its body, which is then looked up among the recent executions by
  // id. If it is gone from there too, the node goes on with an empty text.
  std::shared_ptr<const std::string> raw = result.body;
  if (!raw) {
    auto cached = get_cached_execution(*engine.http.recent, result.execution_id);
    raw = cached ? (*cached)->body : std::make_shared<const std::string>();
  }
  ojson body;
  // Large bodies are parsed on the blocking pool, so other coroutines on this executor are not
  // held up. The lambda owns its share of the text and a copy of the content type, and so does not
  // depend on `result`.
  if (raw->size() > kFlowBodyParsedInlineBytes) {
    auto parse = [raw, content_type = result.content_type]() -> Result<ojson> {
      return flow_response_body(content_type, *raw);
    };
    auto parsed = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(parse));
    // If the pool returns an error, the body becomes an empty text and the node still counts as
    // answered.
    body = parsed ? std::move(*parsed) : ojson("");
  } else {
    body = flow_response_body(result.content_type, *raw);
  }
  ojson output = flow_response_output(result, std::move(body));
  // Has to come before `output` is moved into the outcome.
  std::optional<ojson> stored = flow_stored_response_output(output, result);

  std::optional<std::string> failure;
  const TestCounts counts = count_tests(result);
  // One message at most, with the status first: a 404 with failed tests reports the 404 if both
  // options are on.
  if (config.fail_on_error_status && result.status_code >= 400) {
    failure = fmt::format("The server answered {} {}.", result.status_code, result.status_text);
  } else if (config.fail_on_test_failure && counts.failed > 0) {
    failure = fmt::format("{} of {} tests failed.", counts.failed, counts.total);
  }
  NodeOutcome outcome;
  if (failure) {
    // The stored form was made before the failure was known, so it gets the text separately, and
    // before `failure` is moved.
    if (stored) (*stored)["error"] = *failure;
    outcome = fail_http_node(edges, node.id, std::move(*failure), std::move(input), std::move(output));
  } else {
    outcome.next_input = output;
    outcome.output = std::move(output);
    outcome.port = std::string(kPortOut);
  }
  // These fields are set last because the failure branch assigns a whole new outcome, which would
  // wipe them.
  outcome.stored_output = std::move(stored);
  outcome.detail = flow_response_detail(result);
  outcome.execution_id = result.execution_id;
  co_return outcome;
}

}  // namespace corvanite
