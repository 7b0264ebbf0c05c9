#include "core/protocols/graphql/schema_fetch.h"

#include <atomic>
#include <charconv>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/models/exec_scope.h"
#include "core/http/send_request.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/prepare.h"
#include "core/protocols/graphql/request/prepare_graphql_request.h"
#include "core/protocols/graphql/schema/schema_from_introspection.h"
#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/live/graphql_schema_cache.h"
#include "core/runtime/blocking.h"
#include "core/runtime/file_reads.h"
#include "core/runtime/runtime.h"
#include "core/util/checked_file.h"
#include "core/util/json_depth.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

const std::string_view kIntrospectionQuery =
    "query IntrospectionQuery {\n"
    "  __schema {\n"
    "    queryType { name }\n"
    "    mutationType { name }\n"
    "    subscriptionType { name }\n"
    "    types { ...FullType }\n"
    "    directives { name description locations args { ...InputValue } }\n"
    "  }\n"
    "}\n"
    "\n"
    "fragment FullType on __Type {\n"
    "  kind\n"
    "  name\n"
    "  description\n"
    "  fields(includeDeprecated: true) {\n"
    "    name\n"
    "    description\n"
    "    args { ...InputValue }\n"
    "    type { ...TypeRef }\n"
    "    isDeprecated\n"
    "    deprecationReason\n"
    "  }\n"
    "  inputFields { ...InputValue }\n"
    "  interfaces { ...TypeRef }\n"
    "  enumValues(includeDeprecated: true) { name description isDeprecated deprecationReason }\n"
    "  possibleTypes { ...TypeRef }\n"
    "}\n"
    "\n"
    "fragment InputValue on __InputValue {\n"
    "  name\n"
    "  description\n"
    "  type { ...TypeRef }\n"
    "  defaultValue\n"
    "}\n"
    "\n"
    "fragment TypeRef on __Type {\n"
    "  kind\n"
    "  name\n"
    "  ofType { kind name ofType { kind name ofType { kind name ofType { kind name ofType { kind name ofType { kind name ofType { kind name } } } } } } }\n"
    "}";

namespace {

constexpr std::string_view kExampleEndpoint = "https://rickandmortyapi.com/graphql";
constexpr std::size_t kSnippetBytes = 300;

std::unexpected<CoreError> invalid_config(std::string message) { return make_error(CoreErrorKind::InvalidConfig, std::move(message)); }

//! A schema file's text, checked before it is read (only regular files up to 64 MiB): a
//! FIFO or device named by a shared collection would hold the worker, a huge file the memory.
Result<std::string> read_schema_file(const std::string& path, const FileReader& read) {
  const auto fault = [&path](std::string_view reason) {
    return invalid_config(fmt::format("Cannot read the schema file '{}': {}", path, reason));
  };
  auto text = read(path, kSchemaFile);
  if (!text) {
    const FileFault& why = text.error();
    if (why.reason == FileFault::Reason::System) return fault(fmt::format("{} (os error {})", why.text, why.os_error));
    return fault(why.text);
  }
  if (!is_valid_utf8(*text)) return fault("the file is not valid UTF-8 text");
  return std::move(*text);
}

//! NetworkError for an introspection answer over kMaxIntrospectionAnswerBytes, with its
//! size as its Content-Length gives it (else "more than").
CoreError oversized_answer(const HttpExecutionResult& result) {
  std::optional<std::uint64_t> size;
  for (const KeyValueRow& header : result.headers) {
    if (ascii_lower(header.key) != "content-length") continue;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(header.value.data(), header.value.data() + header.value.size(), value);
    if (error == std::errc() && end == header.value.data() + header.value.size()) size = value;
  }
  const std::string how_large =
      size ? fmt::format("{} bytes", *size) : fmt::format("more than {} bytes", kMaxIntrospectionAnswerBytes);
  return CoreError{CoreErrorKind::NetworkError,
                   fmt::format("Introspection failed: the answer of {} is {}; answers over {} MiB are not read",
                               result.final_url, how_large, kMaxIntrospectionAnswerBytes / (1024 * 1024))};
}

//! The schema in an introspection answer, or why the answer holds none.
Result<GraphqlSchema> schema_from_answer(const HttpExecutionResult& result) {
  const std::string& body = *result.body;
  auto read = parse_json_bounded<nlohmann::json>(body);
  if (!read) {
    std::string message = fmt::format("Introspection failed: {} answered HTTP {} {} without a GraphQL JSON body",
                                      result.final_url, result.status_code, result.status_text);
    if (!body.empty()) message += ": " + body_snippet(body);
    return make_error(CoreErrorKind::NetworkError, std::move(message));
  }
  nlohmann::json& answer = *read;
  const bool success = result.status_code >= 200 && result.status_code <= 299;
  // A schema in the answer counts whatever the status (servers answer 500 with data too).
  if (!success && !answer.contains(nlohmann::json::json_pointer("/data/__schema"))) {
    const nlohmann::json* errors = answer.is_object() && answer.contains("errors") ? &answer["errors"] : nullptr;
    std::optional<std::string> joined = join_error_messages(errors);
    const std::string detail = joined && !joined->empty() ? *joined : body_snippet(body);
    return make_error(CoreErrorKind::NetworkError, fmt::format("Introspection failed: HTTP {} {}: {}",
                                                               result.status_code, result.status_text, detail));
  }
  return schema_from_introspection(std::move(answer));
}

//! The changed copy of the tab that carries the introspection query; the user's query,
//! variables, operation and scripts stay in the tab. It keeps the tab's id while it is
//! prepared, so that it may use the tab's own secrets; the send runs under an id of its own.
RequestTabState introspection_request(const RequestTabState& tab) {
  RequestTabState copy = tab;
  copy.protocol = RequestProtocol::Http;
  copy.method = HttpMethod::Post;
  copy.body = std::string(kIntrospectionQuery);
  copy.body_mode = BodyMode::Graphql;
  copy.graphql_variables.clear();
  copy.graphql.operation_name = "IntrospectionQuery";
  copy.pre_request_script.clear();
  copy.test_script.clear();
  return copy;
}

struct LoadedSchema {
  std::string key;
  std::string source;
  GraphqlSchema schema;
  std::vector<std::string> warnings;
};

boost::asio::awaitable<Result<LoadedSchema>> load_from_sdl_file(const RequestTabState& tab, const ProtocolContext& engine) {
  std::string path(trim_unicode_whitespace(tab.graphql.schema_file));
  if (path.empty()) co_return invalid_config("Choose a schema file (.graphql / .graphqls / .gql) in Settings → Schema");
  auto load = [path, read = lane_file_reader(engine.runtime)]() -> Result<GraphqlSchema> {
    std::string text = CORV_TRY(read_schema_file(path, read));
    return build_schema_from_sdl(text);
  };  // named before the co_await: see spawn_blocking
  auto built = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(load));
  GraphqlSchema schema = CORV_TRY_CO(std::move(built));
  co_return LoadedSchema{"sdl|" + path, "SDL file " + path, std::move(schema), {}};
}

boost::asio::awaitable<Result<LoadedSchema>> load_by_introspection(const RequestTabState& tab, ProtocolContext& engine) {
  if (trim_unicode_whitespace(tab.url).empty()) {
    co_return invalid_config(fmt::format("Enter the GraphQL endpoint, e.g. {} or http://localhost:45123/__debug/graphql",
                                         kExampleEndpoint));
  }
  // Preparation reads the database and the keychain: the blocking pool's work.
  auto prepare = [&engine, copy = introspection_request(tab)]() mutable -> Result<pipeline::PreparedRequest> {
    RequestTabState request = CORV_TRY(prepare_graphql_request(std::move(copy)));
    request.graphql.operation_name = "IntrospectionQuery";
    pipeline::EffectiveAuth effective = CORV_TRY(pipeline::resolve_effective_auth(engine, std::move(request)));
    ChainValues chain_values = pipeline::resolve_stored_chain_values(engine.storage, engine.collections.get(), effective.tab);
    pipeline::FinalizeOptions options;
    options.keychain_values = std::move(effective.keychain_values);
    return pipeline::finalize_request(engine, default_exec_scope(), std::move(effective.tab), std::move(chain_values),
                                      std::move(effective.source), std::move(options));
  };  // named before the co_await: see spawn_blocking
  auto prepared = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(prepare));
  RequestTabState request = std::move(CORV_TRY_CO(std::move(prepared)).tab);
  request.id = tab.id + "::introspection";

  // The address alias and the built-in test server, started first when the URL points at
  // it. The port is the one the server is bound to (45123 in the application).
  std::uint16_t debug_port = test_server_port(engine);
  if (pipeline::is_debug_url_alias(request.url) || pipeline::is_test_server_url(request.url, debug_port)) {
    auto start = [&engine]() { return start_test_server_on_first_use(engine); };
    auto started = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(start));
    debug_port = CORV_TRY_CO(std::move(started));
  }
  request.url = pipeline::expand_debug_url_alias(request.url, debug_port);

  auto passphrase =
      pipeline::resolve_client_cert_passphrase(engine.storage.vault, request.network.client_cert_passphrase);
  std::string client_cert_passphrase = CORV_TRY_CO(std::move(passphrase));
  const std::string request_url = request.url;

  // Each load is in flight under a key of its own: two loads of one tab both finish (a
  // send under the tab's own key would replace the other one).
  static std::atomic<std::uint64_t> next_load{1};
  ExecScope scope;
  scope.cancel_key = fmt::format("{}#{}", request.id, next_load.fetch_add(1));
  auto sent = co_await engine_execute(*engine.runtime, engine.http, scope, std::move(request),
                                      std::move(client_cert_passphrase), {}, kMaxIntrospectionAnswerBytes);
  HttpExecutionResult result = CORV_TRY_CO(std::move(sent));
  // An answer over the limit is neither parsed nor kept: the hop stopped reading it there.
  if (result.body_truncated) co_return std::unexpected(oversized_answer(result));

  // The body travels with the result: the recent executions may have let it go already
  // when other sends ran meanwhile.
  auto parse = [&result]() { return schema_from_answer(result); };  // named before the co_await
  auto parsed = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(parse));
  GraphqlSchema schema = CORV_TRY_CO(std::move(parsed));
  co_return LoadedSchema{"introspection|" + std::string(trim_unicode_whitespace(request_url)),
                         "Introspection of " + request_url, std::move(schema), std::move(result.warnings)};
}

}  // namespace

std::string body_snippet(std::string_view body) {
  std::string text(trim_unicode_whitespace(utf8_lossy(body.substr(0, kSnippetBytes))));
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  if (body.size() > kSnippetBytes) text += "…";
  return text;
}

boost::asio::awaitable<Result<GraphqlSchemaInfo>> fetch_graphql_schema(RequestTabState tab, ProtocolContext engine) {
  Result<LoadedSchema> loaded;
  if (tab.graphql.schema_source == GraphqlSchemaSource::SdlFile) {
    loaded = co_await load_from_sdl_file(tab, engine);
  } else {
    loaded = co_await load_by_introspection(tab, engine);
  }
  LoadedSchema schema = CORV_TRY_CO(std::move(loaded));
  GraphqlSchemaInfo info = build_schema_info(schema.key, std::move(schema.source), schema.schema,
                                             std::move(schema.warnings));
  if (engine.graphql_schemas) {
    auto kept = std::make_shared<const GraphqlSchema>(std::move(schema.schema));
    const std::uint64_t bytes = graphql_schema_bytes(*kept);
    engine.graphql_schemas->put(std::move(schema.key), std::move(kept), bytes);
  }
  co_return info;
}

}  // namespace corvanite
