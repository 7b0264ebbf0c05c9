// The typed command list against the dispatcher, and the generated bindings against the
// committed ones.

#include <chrono>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "core/chaining/chain_types.h"
#include "core/chaos/chaos_log_types.h"
#include "core/chaos/chaos_presets.h"
#include "core/chaos/mock_event.h"
#include "core/runner/cron/schedule_event.h"
#include "core/runner/cron/schedule_list_item.h"
#include "core/engine_health.h"
#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_graph.h"
#include "core/runtime/runtime.h"
#include "core/transfer/export/export_types.h"
#include "desktop/bindings/bindings_writer.h"
#include "desktop/bindings/typed_command_list.h"
#include "desktop/bridge/binder.h"
#include "tests/support/temp_dir.h"

namespace corvanite::desktop {
namespace {

//! Dispatches one call without an engine and waits (bounded) for its reply.
CommandReply call_without_engine(Runtime& runtime, const std::string& name) {
  std::promise<CommandReply> promise;
  auto future = promise.get_future();
  CommandCall call;
  call.name = name;
  call.reply = ReplyHandle([&promise](CommandReply r) { promise.set_value(std::move(r)); });
  dispatch_call(app_command_table(), CommandEnv{nullptr, nullptr, &runtime}, std::move(call));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
  return future.get();
}

TEST(TypedCommandListTest, ListAndDispatcherHoldTheSameCommands) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  std::set<std::string> listed;
  for (const auto& entry : list) EXPECT_TRUE(listed.insert(entry.name).second) << "listed twice: " << entry.name;

  // Every registered command is listed, except the raw-byte commands, which have no entry.
  for (const auto& row : app_command_table().rows()) {
    EXPECT_EQ(listed.contains(std::string(row.name)), row.reply_form != ReplyForm::RawBytes) << row.name;
  }
  // Every listed command is dispatched: it reaches its wrapper instead of "not found".
  Runtime runtime{1, 1};
  for (const auto& entry : list) {
    auto reply = call_without_engine(runtime, entry.name);
    auto* refused = std::get_if<Rejection>(&reply);
    ASSERT_NE(refused, nullptr) << entry.name;  // no engine: the frame refuses, the body never runs
    EXPECT_NE(refused->text, "Command " + entry.name + " not found");
  }
}

TEST(TypedCommandListTest, EntriesOfTheRegisteredCommands) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  const std::vector<std::string> expected_order = {
      "app_ready", "get_engine_health", "set_active_environment", "toggle_local_server",
      "list_collections", "create_collection", "save_collection_request", "reload_collections",
      "subscribe_collection_watcher",
      "list_environment_details", "upsert_environment", "delete_environment", "inspect_environment_secret",
      "get_raw_environment_sqlite_json", "search_history", "delete_history_entry", "clear_history", "execute_http_request", "cancel_http_request",
      "list_cookies", "clear_cookies",
      "create_folder", "rename_folder", "delete_folder", "duplicate_folder", "move_folder", "delete_request",
      "rename_request", "duplicate_request", "move_request", "rename_collection", "remove_collection",
      "set_collection_network", "set_folder_network",
      "get_global_network_settings", "set_global_network_settings", "format_json_body", "strip_disabled_body_paths",
      "generate_code_snippet", "import_pasted_request", "import_collections_preview", "import_collections",
      "export_collections_plan", "export_collections",
      "get_chain_source", "preview_chain_value",
      "set_collection_auth", "set_folder_auth", "oauth2_get_new_token", "oauth2_cancel", "list_oauth2_tokens", "delete_oauth2_token", "refresh_oauth2_token",
      "inspect_jwt", "preview_jwt", "reveal_auth_secret", "open_response_view", "search_response_body",
      "query_response_jsonpath", "open_response_diff", "compute_response_diff", "run_environment_diff",
      "cancel_environment_diff", "ws_connect", "ws_send", "ws_ping", "ws_disconnect", "ws_open_sessions",
      "grpc_load_descriptors", "grpc_sample_message", "grpc_validate_message",
      "grpc_invoke", "grpc_send", "grpc_end_stream", "grpc_cancel", "grpc_open_calls", "grpc_start_demo_server",
      "graphql_fetch_schema", "graphql_validate", "graphql_complete", "graphql_subscribe", "graphql_unsubscribe",
      "mqtt_connect", "mqtt_publish", "mqtt_subscribe", "mqtt_unsubscribe", "mqtt_disconnect",
      "mqtt_start_demo_broker", "socketio_connect", "socketio_emit", "socketio_disconnect",
      "live_close_tab", "webhook_status", "webhook_start", "webhook_stop", "webhook_autostart",
      "webhook_update_settings", "webhook_subscribe", "webhook_unsubscribe", "webhook_list_inboxes",
      "webhook_create_inbox", "webhook_update_inbox",
      "webhook_delete_inbox", "webhook_list_hits", "webhook_hit_detail", "webhook_delete_hit", "webhook_clear_hits",
      "webhook_hit_as_request", "webhook_replay", "proxy_status", "proxy_start", "proxy_stop", "proxy_autostart",
      "proxy_update_settings", "proxy_subscribe", "proxy_unsubscribe", "proxy_list_exchanges",
      "proxy_exchange_detail", "proxy_delete_exchange", "proxy_clear", "proxy_exchange_as_request",
      "proxy_export_ca", "proxy_regenerate_ca", "mock_list_servers", "mock_create_server",
      "mock_update_server", "mock_delete_server", "mock_start", "mock_stop", "mock_autostart",
      "mock_subscribe", "mock_unsubscribe", "mock_list_routes", "mock_save_route", "mock_delete_route",
      "mock_set_routes", "mock_state_list", "mock_state_set", "mock_state_delete", "mock_state_clear",
      "mock_import_collection", "mock_sync_collection", "mock_import_openapi",
      "chaos_get_policy", "chaos_set_policy", "chaos_presets", "chaos_log", "chaos_log_detail", "chaos_clear_log",
      "chaos_stats", "chaos_probe", "flow_list", "flow_get", "flow_create", "flow_save", "flow_delete",
      "flow_duplicate", "flow_validate", "flow_run", "flow_cancel", "flow_subscribe", "flow_unsubscribe", "flow_runs",
      "flow_run_detail", "flow_export", "flow_import", "flow_start_scheduler", "data_dataset_load", "data_dataset_parse", "data_run_start", "data_run_cancel",
      "data_run_cell", "data_run_history", "data_run_record", "data_run_delete", "data_run_clear_history",
      "data_run_export",
      "schedule_list", "schedule_save",
      "schedule_delete", "schedule_set_enabled", "schedule_runs", "schedule_clear_runs", "schedule_preview",
      "schedule_run_now", "schedule_start", "schedule_subscribe", "schedule_unsubscribe",
      "loadtest_start", "loadtest_cancel", "loadtest_running", "loadtest_history", "loadtest_report",
      "loadtest_delete", "loadtest_clear_history", "loadtest_export", "list_directory",
      "list_start_folders", "keep_dropped_file"};
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry.name);
  EXPECT_EQ(names, expected_order);

  // The commands listed without documentation.
  const std::set<std::string> undocumented = {
      "webhook_list_inboxes", "webhook_create_inbox", "webhook_delete_inbox", "webhook_delete_hit",
      "webhook_clear_hits",   "proxy_unsubscribe",    "proxy_delete_exchange", "proxy_clear",
      "mock_unsubscribe",     "chaos_log_detail",     "flow_get",             "flow_delete",
      "flow_duplicate",       "flow_unsubscribe",     "flow_run_detail",      "flow_cancel",
      "mock_state_delete",    "mock_state_clear",     "schedule_delete",      "schedule_set_enabled",
      "schedule_clear_runs",  "schedule_unsubscribe", "webhook_unsubscribe",  "data_run_delete",
      "data_run_clear_history", "data_run_cancel", "mock_delete_route",
      "loadtest_report", "loadtest_delete", "loadtest_clear_history"};
  for (const auto& entry : list) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(entry.asynchronous);
    EXPECT_EQ(entry.error, "CoreError");
    ASSERT_EQ(entry.documentation.empty(), undocumented.contains(entry.name));
    if (entry.documentation.empty()) continue;
    // A comment's every line keeps the blank after the comment marker.
    EXPECT_EQ(entry.documentation.front(), ' ');
    EXPECT_EQ(entry.documentation.find("\n\n"), std::string::npos);
  }
  auto find = [&](std::string_view name) -> const CommandDescription& {
    for (const auto& entry : list)
      if (entry.name == name) return entry;
    throw std::runtime_error("not listed");
  };
  const auto& upsert = find("upsert_environment");
  ASSERT_EQ(upsert.arguments.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> names_keys = {
      {"env_id", "envId"}, {"name", "name"}, {"is_active", "isActive"}, {"variables", "variables"}, {"color", "color"}};
  for (std::size_t i = 0; i < names_keys.size(); ++i) {
    EXPECT_EQ(upsert.arguments[i].name, names_keys[i].first);
    EXPECT_EQ(upsert.arguments[i].key, names_keys[i].second);
  }
  EXPECT_EQ(upsert.arguments[0].type.kind, reader::TypeKind::Optional);
  EXPECT_EQ(upsert.arguments[3].type.kind, reader::TypeKind::List);
  EXPECT_EQ(upsert.arguments[3].type.element().name, "EnvironmentVariable");
  EXPECT_EQ(find("upsert_environment").documentation.substr(0, 18), " Create or update ");
  EXPECT_NE(find("upsert_environment").documentation.find("\n `color`"), std::string::npos);
  EXPECT_FALSE(find("app_ready").result.has_value());  // answers nothing
  EXPECT_EQ(find("clear_history").result->name, "u32");
  const auto& strip = find("strip_disabled_body_paths");
  ASSERT_EQ(strip.arguments.size(), 3u);
  EXPECT_EQ(strip.arguments[1].type.kind, reader::TypeKind::Enum);
  EXPECT_EQ(strip.arguments[1].type.name, "ToggleLanguage");
  EXPECT_EQ(strip.arguments[2].type.kind, reader::TypeKind::List);
  EXPECT_EQ(strip.result->kind, reader::TypeKind::Text);
  EXPECT_EQ(strip.documentation,
            " The text that is sent for an editor with unticked keys / elements (WebSocket, MQTT,\n"
            " Socket.IO and gRPC stream messages). `{{templates}}` are kept; they resolve when sent.");
  EXPECT_EQ(find("search_history").arguments[1].type.name, "u32");
  EXPECT_EQ(find("format_json_body").result->name, "FormattedBody");
  EXPECT_EQ(find("format_json_body").documentation,
            " Re-indent a JSON body in C++ (works with `{{variables}}` outside strings).");
  const auto& snippet = find("generate_code_snippet");
  EXPECT_EQ(snippet.result->name, "CodeSnippet");
  EXPECT_EQ(snippet.arguments.at(0).type.name, "RequestTabState");
  EXPECT_EQ(snippet.documentation,
            " `curl` command for exactly what Send would transmit (variables resolved,\n"
            " unticked JSON keys removed, inherited network settings applied).");
  // The export pair takes the same options; only the export takes a target.
  const auto& plan = find("export_collections_plan");
  ASSERT_EQ(plan.arguments.size(), 1u);
  EXPECT_EQ(plan.arguments[0].key, "options");
  EXPECT_EQ(plan.arguments[0].type.name, "ExportOptions");
  EXPECT_EQ(plan.result->name, "ExportPlan");
  EXPECT_EQ(plan.documentation,
            " QRX-601: the files an export would create (one file → save dialog, several → folder).");
  const auto& exported = find("export_collections");
  ASSERT_EQ(exported.arguments.size(), 2u);
  EXPECT_EQ(exported.arguments[0].type.name, "ExportOptions");
  EXPECT_EQ(exported.arguments[1].key, "target");
  EXPECT_EQ(exported.arguments[1].type.kind, reader::TypeKind::Text);
  EXPECT_EQ(exported.result->name, "ExportResult");
  // The one pair among the results, and the nullable arguments of the collection edits.
  const auto& duplicate = find("duplicate_request");
  ASSERT_EQ(duplicate.result->kind, reader::TypeKind::Tuple);
  const auto pair = duplicate.result->alternatives();
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0].kind, reader::TypeKind::List);
  EXPECT_EQ(pair[0].element().name, "CollectionSummary");
  EXPECT_EQ(pair[1].kind, reader::TypeKind::Text);
  EXPECT_EQ(duplicate.documentation,
            " Copy a saved request as \"<name> Copy\". Returns the collections and the new request id.");
  const std::vector<std::pair<std::string, std::size_t>> nullable = {
      {"create_folder", 1},          {"move_folder", 2},     {"move_request", 3},   {"set_collection_network", 1},
      {"set_folder_network", 2},     {"set_collection_auth", 1}, {"set_folder_auth", 2}};
  for (const auto& [name, position] : nullable) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find(name).arguments.at(position).type.kind, reader::TypeKind::Optional);
    EXPECT_EQ(find(name).result->kind, reader::TypeKind::List);
  }
  EXPECT_EQ(find("create_folder").arguments[1].key, "parentPath");
  EXPECT_EQ(find("move_request").arguments[2].key, "targetCollectionId");
  for (auto name : {"get_engine_health", "set_active_environment", "toggle_local_server"})
    EXPECT_EQ(find(name).result->name, "EngineHealthReport");
  // The proxy's lifecycle takes nothing but the engine and answers its status.
  for (auto name : {"proxy_status", "proxy_start", "proxy_stop", "proxy_autostart"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(find(name).arguments.empty());
    EXPECT_EQ(find(name).result->name, "ProxyStatus");
  }
  EXPECT_EQ(find("proxy_start").documentation, " Start the proxy (it also starts with Corvanite from now on).");
  EXPECT_EQ(find("proxy_update_settings").arguments.at(0).type.name, "ProxySettings");
  EXPECT_EQ(find("proxy_regenerate_ca").result->name, "ProxyStatus");
  EXPECT_EQ(find("proxy_exchange_as_request").result->name, "WebhookRequestDraft");
  // The JWT tools: `inspect_jwt` takes no engine, so all three of its parameters are listed.
  const auto& inspect = find("inspect_jwt");
  ASSERT_EQ(inspect.arguments.size(), 3u);
  EXPECT_EQ(inspect.arguments[1].name, "key");
  EXPECT_EQ(inspect.arguments[1].type.kind, reader::TypeKind::Optional);
  EXPECT_EQ(inspect.arguments[2].name, "secret_base64");
  EXPECT_EQ(inspect.arguments[2].key, "secretBase64");
  EXPECT_EQ(inspect.arguments[2].type.kind, reader::TypeKind::Bool);
  EXPECT_EQ(inspect.documentation,
            " Decode a JWT and, with `key`, verify its signature (HMAC secret or PEM public key).");
  const auto& preview = find("preview_jwt");
  ASSERT_EQ(preview.arguments.size(), 1u);
  EXPECT_EQ(preview.arguments[0].type.name, "AuthConfig");
  EXPECT_EQ(preview.documentation, " Sign the JWT this auth config would send now, and decode it.");
  for (const auto* entry : {&inspect, &preview}) EXPECT_EQ(entry->result->name, "JwtInspection");
  const reader::TypeInfo inspection = *inspect.result;
  EXPECT_EQ(inspection.doc, "Decoded (and optionally verified) JWT.");
  const auto fields = inspection.fields();
  std::vector<std::string> field_names;
  for (const auto& field : fields) {
    field_names.emplace_back(field.name);
    EXPECT_EQ(field.presence, reader::Presence::Required) << field.name;
  }
  EXPECT_EQ(field_names, (std::vector<std::string>{"token", "header_json", "payload_json", "algorithm", "issued_at",
                                                   "expires_at", "is_expired", "signature_valid", "error"}));
  EXPECT_EQ(fields[7].doc, "`None` when no key was given to verify with.");
  EXPECT_EQ(fields[7].type().kind, reader::TypeKind::Optional);

  // Nested records are held once, ordered by name; the engine's own state is never described.
  for (auto name : {"EngineHealthReport", "LocalServerStatus", "EnvironmentSummary", "EnvironmentDetail",
                    "EnvironmentVariable", "SecretInspectionReport", "HistorySearchResult", "HistoryEntryRecord",
                    "HttpMethod", "KeyValueRow", "NetworkSettings"})
    EXPECT_TRUE(types.contains(name)) << name;
  std::string previous;
  for (const auto& [key, type] : types.types()) {
    EXPECT_LT(previous, key.name);
    previous = key.name;
  }
}

TEST(TypedCommandListTest, CollectionAddsEachTypeOnce) {
  TypeCollection types;
  types.add(reader::type_info<EngineHealthReport>());
  const auto after_first = types.size();
  types.add(reader::type_info<std::vector<std::optional<EngineHealthReport>>>());
  types.add(reader::type_info<LocalServerStatus>());
  EXPECT_EQ(types.size(), after_first);
  EXPECT_EQ(after_first, 3u);  // the report, its server status, the environment summary
}

TEST(TypedCommandListTest, ExportTypesNestTheirEnumerations) {
  TypeCollection types;
  types.add(reader::type_info<transfer::ExportOptions>());
  EXPECT_EQ(types.size(), 3u);  // the options, the format, the secret mode
  types.add(reader::type_info<transfer::ExportPlan>());
  types.add(reader::type_info<transfer::ExportResult>());
  types.add(reader::type_info<transfer::SecretMode>());
  EXPECT_EQ(types.size(), 5u);
}

TEST(TypedCommandListTest, SnakeCaseOfKeys) {
  EXPECT_EQ(snake_case_of("envId"), "env_id");
  EXPECT_EQ(snake_case_of("onEvent"), "on_event");
  EXPECT_EQ(snake_case_of("secretBase64"), "secret_base64");
  EXPECT_EQ(snake_case_of("limit"), "limit");
}

TEST(TypedCommandListTest, MockFeedAndChaosEntries) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  auto find = [&](std::string_view name) {
    const auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
    if (entry == list.end()) throw std::runtime_error("not listed");
    return *entry;
  };
  const auto subscribe = find("mock_subscribe");
  ASSERT_EQ(subscribe.arguments.size(), 1u);
  EXPECT_EQ(subscribe.arguments[0].name, "on_event");
  EXPECT_EQ(subscribe.arguments[0].key, "onEvent");
  EXPECT_EQ(subscribe.arguments[0].type.kind, reader::TypeKind::Channel);
  EXPECT_EQ(subscribe.arguments[0].type.element().name, "MockEvent");
  EXPECT_EQ(subscribe.result->name, "u32");
  EXPECT_EQ(subscribe.documentation,
            " Live log rows, server list and policy changes over a `Channel`. Returns the subscription id.");
  const auto unsubscribe = find("mock_unsubscribe");
  ASSERT_EQ(unsubscribe.arguments.size(), 1u);
  EXPECT_EQ(unsubscribe.arguments[0].name, "subscription_id");
  EXPECT_EQ(unsubscribe.arguments[0].type.name, "u32");
  EXPECT_FALSE(unsubscribe.result.has_value());

  struct Entry {
    std::string_view name;
    std::vector<std::string_view> keys;
    std::string_view result;  //!< the result's name, "list of X", or empty for nothing
  };
  const Entry entries[] = {
      {"chaos_get_policy", {}, "ChaosPolicy"},
      {"chaos_set_policy", {"policy"}, "ChaosPolicy"},
      {"chaos_presets", {}, "list of ChaosPreset"},
      {"chaos_log", {"limit"}, "list of ChaosLogEntry"},
      {"chaos_log_detail", {"entryId"}, "ChaosLogDetail"},
      {"chaos_clear_log", {}, ""},
      {"chaos_stats", {}, "ChaosStats"},
      {"mock_state_list", {}, "list of MockStateEntry"},
      {"mock_state_set", {"key", "value"}, "list of MockStateEntry"},
      {"mock_state_delete", {"key"}, "list of MockStateEntry"},
      {"mock_state_clear", {}, ""},
      {"chaos_probe", {"serverId", "path", "count"}, "ChaosProbeResult"},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    const auto entry = find(e.name);
    std::vector<std::string_view> keys;
    for (const auto& argument : entry.arguments) keys.push_back(argument.key);
    EXPECT_EQ(keys, e.keys);
    std::string result;
    if (entry.result) {
      result = entry.result->kind == reader::TypeKind::List ? "list of " + std::string(entry.result->element().name)
                                                            : std::string(entry.result->name);
    }
    EXPECT_EQ(result, e.result);
  }
  EXPECT_EQ(find("chaos_log_detail").arguments[0].name, "entry_id");
  EXPECT_EQ(find("chaos_set_policy").documentation,
            " Save and apply a chaos policy (values are clamped); returns what was applied.");
  EXPECT_EQ(find("chaos_stats").documentation,
            " Chaos counters (every target) since Corvanite started or the log was cleared.");
  for (auto name : {"MockEvent", "ChaosPolicy", "ChaosTargets", "LatencyFault", "LatencyDistribution", "ErrorFault",
                    "DropFault", "DropMode", "CorruptFault", "CorruptMode", "ChaosPreset", "ChaosLogEntry",
                    "ChaosSource", "ChaosOutcome", "ChaosAction", "ChaosLogDetail", "ChaosStats",
                    "MockStateEntry"}) {
    EXPECT_TRUE(types.contains(name)) << name;
  }
  // The union variants are written inline, not as named types.
  EXPECT_FALSE(types.contains("ChaosLatencyAction"));
  EXPECT_FALSE(types.contains("MockLogEvent"));
}

TEST(TypedCommandListTest, ChaosRecordsNestTheirTypesOnce) {
  TypeCollection policy;
  policy.add(reader::type_info<ChaosPolicy>());
  EXPECT_EQ(policy.size(), 9u);
  policy.add(reader::type_info<ChaosPolicy>());
  policy.add(reader::type_info<ChaosPreset>());
  EXPECT_EQ(policy.size(), 10u);  // the preset itself
  TypeCollection entry;
  entry.add(reader::type_info<ChaosLogEntry>());
  EXPECT_EQ(entry.size(), 4u);  // the entry, its source, outcome and actions
  TypeCollection detail;
  detail.add(reader::type_info<ChaosLogDetail>());
  EXPECT_EQ(detail.size(), 6u);  // and the detail with one KeyValueRow
  EXPECT_TRUE(detail.contains("KeyValueRow"));
  TypeCollection event;
  event.add(reader::Codec<MockEvent>::type());
  // The event, the policy's nine, the entry's four, a server's status with its settings
  // and counters.
  EXPECT_EQ(event.size(), 1u + 9u + 4u + 3u);
}

TEST(TypedCommandListTest, ScheduleEntriesAndTheirTypes) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  auto find = [&](std::string_view name) {
    const auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
    if (entry == list.end()) throw std::runtime_error("not listed");
    return *entry;
  };
  struct Entry {
    std::string_view name;
    std::vector<std::string_view> keys;
    std::string_view result;  //!< the result's name, "list of X", or empty for nothing
  };
  const Entry entries[] = {
      {"schedule_list", {}, "list of ScheduleListItem"},
      {"schedule_save", {"schedule"}, "Schedule"},
      {"schedule_delete", {"scheduleId"}, "bool"},
      {"schedule_set_enabled", {"scheduleId", "enabled"}, "Schedule"},
      {"schedule_runs", {"scheduleId", "limit"}, "list of ScheduleRun"},
      {"schedule_clear_runs", {"scheduleId"}, ""},
      {"schedule_subscribe", {"onEvent"}, "u32"},
      {"schedule_unsubscribe", {"subscriptionId"}, ""},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    const auto entry = find(e.name);
    std::vector<std::string_view> keys;
    for (const auto& argument : entry.arguments) keys.push_back(argument.key);
    EXPECT_EQ(keys, e.keys);
    std::string result;
    if (entry.result) {
      result = entry.result->kind == reader::TypeKind::List ? "list of " + std::string(entry.result->element().name)
                                                            : std::string(entry.result->name);
    }
    EXPECT_EQ(result, e.result);
  }
  EXPECT_EQ(find("schedule_subscribe").arguments[0].type.element().name, "ScheduleEvent");
  EXPECT_EQ(find("schedule_subscribe").documentation,
            " Schedule changes and health-check runs over a `Channel`. Returns the subscription id.");

  // What each record brings into an empty collection: the union variants stay inline.
  TypeCollection item;
  item.add(reader::type_info<ScheduleListItem>());
  EXPECT_EQ(item.size(), 9u);
  for (auto name : {"ScheduleListItem", "Schedule", "ScheduleTarget", "ScheduleRun", "ScheduleRunTrigger",
                    "ScheduleRunStatus", "ScheduleRequestResult", "CellOutcome", "ScheduleStats"}) {
    EXPECT_TRUE(item.contains(name)) << name;
  }
  TypeCollection event;
  event.add(reader::Codec<ScheduleEvent>::type());
  EXPECT_EQ(event.size(), 6u);
  TypeCollection schedule;
  schedule.add(reader::type_info<Schedule>());
  EXPECT_EQ(schedule.size(), 2u);
  EXPECT_FALSE(schedule.contains("ScheduleCollectionTarget"));
}

//! The committed ui/src/gen must be what the generator writes from today's table.
TEST(GeneratedBindingsTest, CommittedFilesAreCurrent) {
  testing::TempDir dir;
  ASSERT_TRUE(write_bindings(app_command_table(), dir.path()));
  const std::filesystem::path committed = std::filesystem::path(CORVANITE_SOURCE_DIR) / "ui/src/gen";
  for (auto file : {kBindingsFile, kSchemaFile}) {
    SCOPED_TRACE(file);
    const auto fresh = testing::read_file_bytes(dir.path() / file);
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(fresh == testing::read_file_bytes(committed / file))
        << "ui/src/gen/" << file << " is stale: run build/default/corvanite_gen_bindings ui/src/gen";
  }
}

TEST(GeneratedBindingsTest, GenerationIsDeterministicAndTyped) {
  const auto a = generate_bindings(app_command_table());
  const auto b = generate_bindings(app_command_table());
  EXPECT_EQ(a.commands_ts, b.commands_ts);
  EXPECT_EQ(a.schema_json, b.schema_json);
  EXPECT_NE(a.commands_ts.find("  upsertEnvironment: (envId: string | null, name: string, isActive: boolean, "
                               "variables: EnvironmentVariable[], color: string | null): "
                               "Promise<CommandReply<EnvironmentDetail>> =>\n"
                               "    toReply(invoke<EnvironmentDetail>(\"upsert_environment\", { envId, name, "
                               "isActive, variables, color })),"),
            std::string::npos);
  EXPECT_NE(a.commands_ts.find("export interface EngineHealthReport {\n  status: string;\n"), std::string::npos);
  EXPECT_NE(a.commands_ts.find("  active_environment: EnvironmentSummary | null;\n"), std::string::npos);
  EXPECT_NE(a.commands_ts.find("export type HttpMethod = \"GET\" | \"POST\""), std::string::npos);
  // Documentation of the types and fields comes from the same field tables.
  EXPECT_NE(a.commands_ts.find("/**\n * Summary of a workspace environment (e.g., Local, Staging, Production).\n */\n"
                               "export interface EnvironmentSummary {\n"),
            std::string::npos);
  EXPECT_NE(a.commands_ts.find("  /**\n   * Hex color (`#rrggbb`) shown in the switcher and as the workbench accent "
                               "strip.\n   */\n  color: string | null;\n"),
            std::string::npos);
  const auto schema = nlohmann::json::parse(a.schema_json);
  EXPECT_EQ(schema["definitions"]["EngineHealthReport"]["description"],
            "Overall backend engine health and local server telemetry shown in the status bar.");
  EXPECT_EQ(schema["properties"]["clear_history"]["properties"]["result"]["maximum"], 4294967295u);
  EXPECT_EQ(schema["definitions"]["EnvironmentSummary"]["required"].size(), 5u);
}

Result<bool> watch(Channel<EnvironmentSummary>, std::optional<std::vector<std::uint16_t>>) { return true; }
Result<RawBytes> fetch_bytes(std::string) { return RawBytes{}; }

TEST(GeneratedBindingsTest, ChannelsAndRawByteCommands) {
  const CommandTable table{std::vector<CommandRow>{
      bind_command<&watch>("watch_things", {"onEvent", "ports"}, "Line one.\nLine */ two."),
      bind_command<&fetch_bytes>("fetch_bytes", {"id"}, ""),
  }};
  TypeCollection types;
  const auto list = command_type_list(table, types);
  ASSERT_EQ(list.size(), 1u);  // the raw-byte command has no entry
  EXPECT_EQ(list[0].arguments[0].name, "on_event");
  EXPECT_EQ(list[0].arguments[0].type.kind, reader::TypeKind::Channel);
  EXPECT_TRUE(types.contains("EnvironmentSummary"));  // what the channel carries

  const auto generated = generate_bindings(table);
  EXPECT_NE(generated.commands_ts.find("import type { EventChannel } from \"../bridge/channel\";"), std::string::npos);
  EXPECT_NE(generated.commands_ts.find("watchThings: (onEvent: EventChannel<EnvironmentSummary>, ports: number[] | null): "
                                       "Promise<CommandReply<boolean>> =>"),
            std::string::npos);
  EXPECT_NE(generated.commands_ts.find("   * Line one.\n   * Line *\\/ two.\n"), std::string::npos);
  EXPECT_EQ(generated.commands_ts.find("fetch_bytes"), std::string::npos);
  const auto schema = nlohmann::json::parse(generated.schema_json);
  const auto& args = schema["properties"]["watch_things"]["properties"]["args"];
  EXPECT_EQ(args["properties"]["onEvent"]["pattern"], "^__CHANNEL__:\\+?[0-9]+$");
  EXPECT_EQ(args["required"], nlohmann::json::array({"onEvent"}));
}

TEST(TypedCommandListTest, ChainingEntriesAndTypes) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  auto find = [&](std::string_view name) -> const CommandDescription& {
    return *std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.name == name; });
  };
  const auto& source = find("get_chain_source");
  ASSERT_EQ(source.arguments.size(), 1u);
  EXPECT_EQ(source.arguments[0].key, "requestId");
  EXPECT_EQ(source.result->kind, reader::TypeKind::Optional);
  EXPECT_EQ(source.result->element().name, "ChainSourcePreview");
  EXPECT_EQ(source.documentation,
            " Latest stored response of a saved request (for the \"Chain from request\" picker), or `null`\n"
            " when it was never sent.");
  const auto& preview = find("preview_chain_value");
  ASSERT_EQ(preview.arguments.size(), 3u);
  EXPECT_EQ(preview.arguments[1].type.kind, reader::TypeKind::Enum);
  EXPECT_EQ(preview.arguments[1].type.name, "ChainSource");
  EXPECT_EQ(preview.result->name, "string");
  EXPECT_TRUE(types.contains("ChainSource"));
  EXPECT_TRUE(types.contains("ChainSourcePreview"));
  EXPECT_TRUE(types.contains("KeyValueRow"));
  // Described, but no command or record refers to it.
  EXPECT_FALSE(types.contains("TriggerPolicy"));
  constexpr reader::EnumSpec policy = describe_enum(reader::tag<TriggerPolicy>{});
  EXPECT_EQ(std::vector<std::string_view>(policy.names.begin(), policy.names.end()),
            (std::vector<std::string_view>{"last_response", "if_missing_or_expired", "always_run"}));
  EXPECT_EQ(policy.variant_docs[2], "Always send the upstream request first.");
  EXPECT_TRUE(policy.doc.empty());
}

TEST(TypedCommandListTest, MqttStartDemoBrokerEntry) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  const auto entry =
      std::find_if(list.begin(), list.end(), [](const auto& e) { return e.name == "mqtt_start_demo_broker"; });
  ASSERT_NE(entry, list.end());
  EXPECT_TRUE(entry->arguments.empty());
  ASSERT_TRUE(entry->result.has_value());
  EXPECT_EQ(entry->result->kind, reader::TypeKind::Text);
  EXPECT_EQ(entry->documentation,
            " Start the built-in demo MQTT broker (`mqtt://localhost:45127`); returns its URL.");
}

TEST(TypedCommandListTest, LiveCloseTabEntry) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  const auto entry = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.name == "live_close_tab"; });
  ASSERT_NE(entry, list.end());
  ASSERT_EQ(entry->arguments.size(), 1u);
  EXPECT_EQ(entry->arguments[0].name, "session_id");
  EXPECT_EQ(entry->arguments[0].key, "sessionId");
  EXPECT_EQ(entry->arguments[0].type.kind, reader::TypeKind::Text);
  EXPECT_FALSE(entry->result.has_value());  // answers nothing
  EXPECT_EQ(entry->documentation,
            " A tab was closed: hang up its MQTT / Socket.IO / GraphQL subscription connections.");
}

TEST(TypedCommandListTest, SocketIoEntries) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  auto find = [&](std::string_view name) {
    const auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
    if (entry == list.end()) throw std::runtime_error("not listed");
    return *entry;
  };
  const auto connect = find("socketio_connect");
  ASSERT_EQ(connect.arguments.size(), 2u);
  EXPECT_EQ(connect.arguments[1].name, "on_event");
  EXPECT_EQ(connect.arguments[1].key, "onEvent");
  EXPECT_EQ(connect.arguments[1].type.kind, reader::TypeKind::Channel);
  EXPECT_TRUE(types.contains("LiveEvent"));
  EXPECT_EQ(connect.result->name, "LiveConnectInfo");
  const auto emit = find("socketio_emit");
  std::vector<std::string> keys;
  for (const auto& argument : emit.arguments) keys.push_back(argument.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"sessionId", "event", "payload", "format", "spread", "ackTimeoutMs", "note"}));
  EXPECT_EQ(emit.arguments[3].type.name, "WsPayloadFormat");
  EXPECT_EQ(emit.arguments[5].name, "ack_timeout_ms");
  EXPECT_EQ(emit.arguments[5].type.kind, reader::TypeKind::Optional);
  EXPECT_EQ(emit.arguments[6].type.kind, reader::TypeKind::Optional);
  EXPECT_EQ(emit.result->name, "LiveSendResult");
  EXPECT_EQ(emit.documentation,
            " Emit a Socket.IO event (`json`: one JSON argument, or several with `spread`; `text`: one\n"
            " string). `ack_timeout_ms` asks for an acknowledgement.");
  const auto disconnect = find("socketio_disconnect");
  EXPECT_EQ(disconnect.result->kind, reader::TypeKind::Bool);
}

TEST(TypedCommandListTest, GrpcCallEntries) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  auto find = [&](std::string_view name) {
    const auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
    if (entry == list.end()) throw std::runtime_error("not listed");
    return *entry;
  };
  const auto invoke = find("grpc_invoke");
  ASSERT_EQ(invoke.arguments.size(), 2u);
  EXPECT_EQ(invoke.arguments[0].type.name, "RequestTabState");
  EXPECT_EQ(invoke.arguments[1].name, "on_event");
  EXPECT_EQ(invoke.arguments[1].type.kind, reader::TypeKind::Channel);
  EXPECT_EQ(invoke.result->name, "GrpcCallInfo");
  EXPECT_EQ(invoke.documentation,
            " Start a gRPC call for a tab (session id = tab id). Response headers, sent / received\n"
            " messages (batched in C++, at most every 50 ms) and the final status stream over\n"
            " `on_event`; resolves once the connection is open.");
  // The event union and every record it nests, each once.
  for (const char* name : {"GrpcEvent", "KeyValueRow", "GrpcStreamMessage", "GrpcDirection", "GrpcEntryKind",
                           "GrpcStats", "GrpcStatusInfo", "GrpcErrorDetail", "GrpcCallInfo", "GrpcMethodKind",
                           "TlsInspection", "GrpcTiming", "GrpcSendResult"}) {
    EXPECT_TRUE(types.contains(name)) << name;
  }
  const auto send = find("grpc_send");
  std::vector<std::string> keys;
  for (const auto& argument : send.arguments) keys.push_back(argument.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"sessionId", "message", "note"}));
  EXPECT_EQ(send.arguments[2].type.kind, reader::TypeKind::Optional);
  EXPECT_EQ(send.result->name, "GrpcSendResult");
  EXPECT_EQ(find("grpc_end_stream").result->kind, reader::TypeKind::Bool);
  EXPECT_EQ(find("grpc_cancel").result->kind, reader::TypeKind::Bool);
  const auto open = find("grpc_open_calls");
  EXPECT_TRUE(open.arguments.empty());
  EXPECT_EQ(open.result->kind, reader::TypeKind::List);
}

TEST(TypedCommandListTest, GraphqlSubscriptionEntries) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  auto find = [&](std::string_view name) {
    return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
  };
  const auto subscribe = find("graphql_subscribe");
  ASSERT_NE(subscribe, list.end());
  ASSERT_EQ(subscribe->arguments.size(), 2u);
  EXPECT_EQ(subscribe->arguments[0].name, "tab");
  EXPECT_EQ(subscribe->arguments[0].type.name, "RequestTabState");
  EXPECT_EQ(subscribe->arguments[1].name, "on_event");
  EXPECT_EQ(subscribe->arguments[1].key, "onEvent");
  EXPECT_EQ(subscribe->arguments[1].type.kind, reader::TypeKind::Channel);
  EXPECT_TRUE(types.contains("LiveEvent"));
  ASSERT_TRUE(subscribe->result.has_value());
  EXPECT_EQ(subscribe->result->name, "LiveConnectInfo");
  EXPECT_EQ(subscribe->documentation,
            " Start a tab's GraphQL subscription over WebSocket (session id = tab id); events stream\n"
            " over `on_event`.");

  const auto unsubscribe = find("graphql_unsubscribe");
  ASSERT_NE(unsubscribe, list.end());
  ASSERT_EQ(unsubscribe->arguments.size(), 1u);
  EXPECT_EQ(unsubscribe->arguments[0].key, "sessionId");
  EXPECT_EQ(unsubscribe->arguments[0].type.kind, reader::TypeKind::Text);
  EXPECT_EQ(unsubscribe->result->kind, reader::TypeKind::Bool);
  EXPECT_EQ(unsubscribe->documentation, " Stop a tab's GraphQL subscription. `false` when it had none.");
}

TEST(TypedCommandListTest, ImportPastedRequestEntry) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  const auto& entry = *std::find_if(list.begin(), list.end(), [](const auto& e) { return e.name == "import_pasted_request"; });
  ASSERT_EQ(entry.arguments.size(), 1u);
  EXPECT_EQ(entry.arguments[0].key, "text");
  EXPECT_EQ(entry.result->kind, reader::TypeKind::Optional);
  EXPECT_EQ(entry.result->element().name, "PastedRequest");
  EXPECT_TRUE(types.contains("PasteSource"));
  EXPECT_TRUE(types.contains("RequestTabState"));
  EXPECT_EQ(entry.documentation.substr(0, 52), " QRX-601: a pasted `curl` / `grpcurl` / `wscat` / `w");
}

TEST(TypedCommandListTest, FlowValidateEntry) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  const auto entry = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.name == "flow_validate"; });
  ASSERT_NE(entry, list.end());
  ASSERT_EQ(entry->arguments.size(), 1u);
  EXPECT_EQ(entry->arguments[0].name, "flow");
  EXPECT_EQ(entry->arguments[0].key, "flow");
  EXPECT_EQ(entry->arguments[0].type.name, "FlowDocument");
  ASSERT_TRUE(entry->result.has_value());
  EXPECT_EQ(entry->result->kind, reader::TypeKind::List);
  EXPECT_EQ(entry->result->element().name, "FlowIssue");
  EXPECT_EQ(entry->documentation, " Problems that would stop the flow from running (empty = runnable).");
  EXPECT_EQ(entry->result->element().doc, "Result of checking a flow without running it.");
  EXPECT_TRUE(types.contains("FlowIssue"));
}

//! A record's fields as (name, may be absent, doc).
struct FieldRow {
  std::string name;
  bool may_be_absent;
  std::string doc;
  bool operator==(const FieldRow&) const = default;
};

std::vector<FieldRow> rows_of(const std::vector<reader::FieldInfo>& fields) {
  std::vector<FieldRow> out;
  for (const auto& f : fields) {
    out.push_back({std::string(f.name), f.presence == reader::Presence::MayBeAbsent, std::string(f.doc)});
  }
  return out;
}

Result<FlowDocument> flow_row(FlowDocument flow) { return flow; }

TEST(TypedCommandListTest, FlowDocumentTypes) {
  TypeCollection types;
  types.add(reader::type_info<FlowDocument>());
  for (auto name : {"FlowDocument", "FlowNode", "FlowEdge", "FlowViewport", "FlowNodeConfig", "FlowHttpConfig",
                    "FlowAssignment", "FlowTrigger", "HttpMethod", "KeyValueRow", "RawBodyLanguage"}) {
    EXPECT_TRUE(types.contains(name)) << name;
  }
  EXPECT_EQ(types.size(), 11u);  // the eight flow types and the three of the request model they nest
  auto type = [&](std::string_view name) { return types.types().at(TypeKey{std::string(name), type_id_of(name)}); };

  EXPECT_EQ(type("FlowDocument").doc, "A saved Visual Flow: a DAG of nodes connected by wires.");
  EXPECT_EQ(rows_of(type("FlowDocument").fields()),
            (std::vector<FieldRow>{{"id", false, "Empty when creating a flow; the engine assigns one."},
                                   {"name", false, ""}, {"description", false, ""}, {"nodes", false, ""},
                                   {"edges", false, ""}, {"viewport", false, ""}, {"created_at", false, ""},
                                   {"updated_at", false, ""}}));
  EXPECT_EQ(type("FlowViewport").doc, "Canvas pan / zoom, remembered per flow.");
  EXPECT_EQ(rows_of(type("FlowViewport").fields()),
            (std::vector<FieldRow>{{"x", false, ""}, {"y", false, ""}, {"zoom", false, ""}}));
  EXPECT_EQ(type("FlowNode").doc, "");
  EXPECT_EQ(rows_of(type("FlowNode").fields()),
            (std::vector<FieldRow>{
                {"id", false, ""},
                {"key", false, "Name used in templates and expressions: `{{node1.body.token}}`, `node1.status == 200`."},
                {"label", false, "Title shown on the canvas (empty = a default title for the node type)."},
                {"x", false, ""}, {"y", false, ""}, {"config", false, ""}}));
  EXPECT_EQ(type("FlowEdge").doc, "A wire from an output port to another node's input.");
  EXPECT_EQ(rows_of(type("FlowEdge").fields()),
            (std::vector<FieldRow>{{"id", false, ""}, {"source", false, ""},
                                   {"source_port", false, "`out`, `error`, `true`, `false`, `each`, `done`."},
                                   {"target", false, ""}}));
  EXPECT_EQ(type("FlowHttpConfig").doc,
            "An HTTP Request node: a saved collection request, or a request defined in the node.");
  EXPECT_EQ(rows_of(type("FlowHttpConfig").fields()),
            (std::vector<FieldRow>{
                {"request_id", true,
                 "A collection request to run as saved (its auth, scripts and collection variables\napply). `None`: "
                 "the request below."},
                {"method", true, ""}, {"url", true, ""}, {"headers", true, ""}, {"body", true, ""},
                {"body_language", true, ""},
                {"disabled_body_paths", true,
                 "Parts of `body` unticked in the editor (see `processing::body_toggles`); kept, not sent."},
                {"fail_on_error_status", true, "Treat a 4xx / 5xx status as a failure (routed to `error`)."},
                {"fail_on_test_failure", true, "Treat a failed `pm.test` as a failure (routed to `error`)."}}));
  EXPECT_EQ(type("FlowAssignment").doc, "`name = expression` in a Transform node.");
  EXPECT_EQ(rows_of(type("FlowAssignment").fields()),
            (std::vector<FieldRow>{{"name", false, ""},
                                   {"expression", false,
                                    "`$.body.token` (JSONPath on the input), `node1.body.items | length` (expression), "
                                    "or\ntext with `{{templates}}`."},
                                   {"enabled", true, ""}}));
  EXPECT_EQ(type("FlowTrigger").kind, reader::TypeKind::Enum);
  EXPECT_EQ(std::vector<std::string_view>(type("FlowTrigger").variants.begin(), type("FlowTrigger").variants.end()),
            (std::vector<std::string_view>{"manual", "schedule"}));
  EXPECT_EQ(describe_enum(reader::tag<FlowTrigger>{}).variant_docs[1],
            "Runs every `every_secs` while Corvanite is open (Run Flow works too).");

  const reader::TypeInfo config = type("FlowNodeConfig");
  EXPECT_EQ(config.kind, reader::TypeKind::Union);
  EXPECT_EQ(config.tag, "kind");
  EXPECT_EQ(config.doc, "What a node does. The kind decides its output ports.");
  EXPECT_EQ(std::vector<std::string_view>(config.variants.begin(), config.variants.end()),
            (std::vector<std::string_view>{"start", "http", "condition", "loop", "delay", "transform"}));
  const auto variants = config.alternatives();
  ASSERT_EQ(variants.size(), 6u);
  const std::vector<std::string_view> variant_docs{
      "Entry point. Port `out`.",
      "Sends a request. Ports `out` (a response arrived) and `error` (no response, or a\nfailure the node is set to "
      "report). Output: `status`, `headers`, `body`, `duration_ms`, ...",
      "Ports `true` / `false`.",
      "Runs the nodes wired to `each` once per item, then continues on `done`.",
      "Waits, then continues on `out`.",
      "Sets flow variables (`{{name}}`, `vars.name`) from expressions. Port `out`."};
  for (std::size_t i = 0; i < variants.size(); ++i) EXPECT_EQ(variants[i].doc, variant_docs[i]) << i;
  EXPECT_EQ(rows_of(variants[0].fields()),
            (std::vector<FieldRow>{
                {"trigger", true, ""},
                {"every_secs", true, "Seconds between scheduled runs (`trigger = schedule`)."},
                {"schedule_paused", false,
                 "The schedule is kept but switched off until the user switches it on (imported flows)."}}));
  EXPECT_EQ(variants[0].fields()[2].presence, reader::Presence::OmittedAtDefault);
  // The http variant is FlowHttpConfig's members beside `kind`: one nameless field.
  ASSERT_EQ(variants[1].fields().size(), 1u);
  EXPECT_EQ(variants[1].fields()[0].name, "");
  EXPECT_EQ(variants[1].fields()[0].type().name, "FlowHttpConfig");
  EXPECT_EQ(rows_of(variants[2].fields()),
            (std::vector<FieldRow>{{"expression", false,
                                    "`$.status == 200 && $.body.authenticated == true` (`$` / `input` = the upstream "
                                    "output)."}}));
  EXPECT_EQ(rows_of(variants[3].fields()),
            (std::vector<FieldRow>{
                {"items", false, "The array: `$.body.items`, `node1.body.items`, a JSONPath like `$.body[*].id`."},
                {"max_iterations", true, ""},
                {"continue_on_error", true,
                 "Keep iterating when an iteration fails (the loop then reports how many failed)."}}));
  EXPECT_EQ(rows_of(variants[4].fields()), (std::vector<FieldRow>{{"ms", false, ""}}));
  EXPECT_EQ(rows_of(variants[5].fields()), (std::vector<FieldRow>{{"assignments", true, ""}}));

  // The bindings show the http members beside the tag, and the settings that may be left out.
  const CommandTable table{std::vector<CommandRow>{bind_command<&flow_row>("flow_save", {"flow"}, "")}};
  const auto generated = generate_bindings(table);
  EXPECT_NE(generated.commands_ts.find("  | { kind: \"http\" } & FlowHttpConfig\n"), std::string::npos);
  EXPECT_NE(generated.commands_ts.find(
                "  | { kind: \"start\"; trigger?: FlowTrigger; every_secs?: number; schedule_paused?: boolean }\n"),
            std::string::npos);
  EXPECT_NE(generated.commands_ts.find("  request_id?: string | null;\n"), std::string::npos);
  const auto schema = nlohmann::json::parse(generated.schema_json);
  const auto& http = schema["definitions"]["FlowNodeConfig"]["oneOf"][1];
  EXPECT_EQ(http["properties"]["kind"]["const"], "http");
  EXPECT_TRUE(http["properties"].contains("fail_on_test_failure"));
  EXPECT_EQ(http["required"], nlohmann::json::array({"kind"}));
}

}  // namespace
}  // namespace corvanite::desktop

namespace corvanite::desktop {
namespace {

TEST(TypedCommandListTest, WebhookInboxEntries) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  struct Entry {
    std::string name;
    std::vector<std::string> keys;
    std::string result;  //!< the record's name, or the primitive's
    std::string documentation;
  };
  const std::vector<Entry> expected{
      {"webhook_status", {}, "WebhookServerStatus", " Receiver state (running, port, last error)."},
      {"webhook_start", {}, "WebhookServerStatus",
       " Start the receiver (and remember to start it on the next launch)."},
      {"webhook_stop", {}, "WebhookServerStatus", " Stop the receiver (it stays stopped on the next launch)."},
      {"webhook_autostart", {}, "WebhookServerStatus",
       " Start the receiver if it was running when Corvanite last closed."},
      {"webhook_update_settings", {"port", "listenAll"}, "WebhookServerStatus",
       " Change the receiver port / interface; a running receiver restarts."},
      {"webhook_subscribe", {"onEvent"}, "u32",
       " Stream captured hits and receiver status changes over `on_event`. Returns the subscription id."},
      {"webhook_list_inboxes", {}, "", ""},
      {"webhook_create_inbox", {"name", "slug", "response"}, "WebhookInbox", ""},
      {"webhook_update_inbox", {"inboxId", "name", "response"}, "WebhookInbox",
       " Rename an inbox (empty name = keep) and set its response template."},
      {"webhook_delete_inbox", {"inboxId"}, "bool", ""},
      {"webhook_list_hits", {"inboxId", "limit"}, "", " Newest hits of an inbox first."},
      {"webhook_hit_detail", {"hitId"}, "WebhookHitDetail",
       " One hit for the inspector: headers, query, analysed body (formatted in C++, ≤ 256 KB)."},
      {"webhook_delete_hit", {"hitId"}, "bool", ""},
      {"webhook_clear_hits", {"inboxId"}, "u32", ""},
      {"webhook_hit_as_request", {"hitId"}, "WebhookRequestDraft",
       " A captured hit as a request tab (Save to Collection / Open in Tab)."},
      {"webhook_replay", {"hitId", "targetUrl", "appendPath"}, "WebhookReplayResult",
       " Forward a captured hit (same method, headers, exact body) to `target_url`."},
  };
  for (const auto& want : expected) {
    SCOPED_TRACE(want.name);
    const auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == want.name; });
    ASSERT_NE(entry, list.end());
    std::vector<std::string> keys;
    for (const auto& argument : entry->arguments) keys.push_back(argument.key);
    EXPECT_EQ(keys, want.keys);
    ASSERT_TRUE(entry->result.has_value());
    if (!want.result.empty()) {
      EXPECT_EQ(entry->result->name, want.result);
    }
    EXPECT_EQ(entry->documentation, want.documentation);
  }
  auto find = [&](std::string_view name) {
    return *std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
  };
  // The feed: a channel of WebhookEvent in, a subscription id out; the id comes back alone.
  EXPECT_EQ(find("webhook_subscribe").arguments[0].type.kind, reader::TypeKind::Channel);
  EXPECT_EQ(find("webhook_subscribe").arguments[0].type.element().name, "WebhookEvent");
  EXPECT_EQ(find("webhook_unsubscribe").arguments[0].name, "subscription_id");
  EXPECT_EQ(find("webhook_unsubscribe").arguments[0].type.name, "u32");
  EXPECT_FALSE(find("webhook_unsubscribe").result.has_value());
  EXPECT_EQ(find("webhook_update_settings").arguments[1].name, "listen_all");
  EXPECT_TRUE(types.contains("WebhookEvent"));
  // The one nullable argument: the template of a new inbox. An update needs one.
  EXPECT_EQ(find("webhook_create_inbox").arguments[2].type.kind, reader::TypeKind::Optional);
  EXPECT_EQ(find("webhook_create_inbox").arguments[2].type.element().name, "WebhookResponseTemplate");
  EXPECT_EQ(find("webhook_update_inbox").arguments[0].name, "inbox_id");
  EXPECT_EQ(find("webhook_update_inbox").arguments[2].type.name, "WebhookResponseTemplate");
  EXPECT_EQ(find("webhook_list_hits").arguments[1].type.name, "u32");
  for (auto name : {"webhook_list_inboxes", "webhook_list_hits"}) {
    EXPECT_EQ(find(name).result->kind, reader::TypeKind::List) << name;
  }
  EXPECT_EQ(find("webhook_list_inboxes").result->element().name, "WebhookInbox");
  EXPECT_EQ(find("webhook_list_hits").result->element().name, "WebhookHitSummary");
  for (auto name : {"WebhookInbox", "WebhookResponseTemplate", "WebhookHitSummary", "WebhookBodyKind",
                    "WebhookHitDetail", "WebhookPart", "WebhookRequestDraft", "RequestTabState",
                    "WebhookReplayResult"}) {
    EXPECT_TRUE(types.contains(name)) << name;
  }
}

}  // namespace
}  // namespace corvanite::desktop
