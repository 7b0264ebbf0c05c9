// The typed command list against the dispatcher, what the binder adds of its own (argument
// names from their keys, channels, nested types collected once, unions written inline),
// and the generated bindings against the committed ones. The committed bindings carry every
// command's name, order, arguments, result and documentation: a change to those shows there.

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "core/chaining/chain_types.h"
#include "core/chaos/chaos_log_types.h"
#include "core/chaos/chaos_presets.h"
#include "core/chaos/mock_event.h"
#include "core/engine_health.h"
#include "core/runner/cron/schedule_event.h"
#include "core/runner/cron/schedule_list_item.h"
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

TEST(TypedCommandListTest, TheListsCommandsThenTheAdditionsAndTheRawByteCommandsBeside) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  // After the list's 196: the served page's own file picker, then the results screen's
  // pages of a saved run.
  const std::vector<std::string> additions = {"list_directory", "list_start_folders", "keep_dropped_file",
                                              "data_run_rows"};
  ASSERT_EQ(list.size(), 196u + additions.size());
  for (std::size_t i = 0; i < additions.size(); ++i) EXPECT_EQ(list[196 + i].name, additions[i]);
  EXPECT_EQ(list[195].name, "loadtest_export");  // the list's last entry
  std::size_t raw = 0;
  for (const auto& row : app_command_table().rows()) raw += row.reply_form == ReplyForm::RawBytes ? 1 : 0;
  EXPECT_EQ(raw, 4u);
}

TEST(TypedCommandListTest, EveryEntryHasTheBindersShape) {
  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  for (const auto& entry : list) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(entry.asynchronous);
    EXPECT_EQ(entry.error, "CoreError");
    // An argument is named by its key in snake case.
    for (const auto& argument : entry.arguments) EXPECT_EQ(argument.name, snake_case_of(argument.key));
    if (entry.documentation.empty()) continue;
    // A comment's every line keeps the blank after the comment marker.
    EXPECT_EQ(entry.documentation.front(), ' ');
    EXPECT_EQ(entry.documentation.find("\n\n"), std::string::npos);
  }
  // Nested records are held once, ordered by name.
  std::string previous;
  for (const auto& [key, type] : types.types()) {
    EXPECT_LT(previous, key.name);
    previous = key.name;
  }
}

TEST(TypedCommandListTest, SnakeCaseOfKeys) {
  EXPECT_EQ(snake_case_of("envId"), "env_id");
  EXPECT_EQ(snake_case_of("onEvent"), "on_event");
  EXPECT_EQ(snake_case_of("secretBase64"), "secret_base64");
  EXPECT_EQ(snake_case_of("limit"), "limit");
}

//! A channel argument: the command, the argument's key, and the type of what it carries.
using ChannelRow = std::tuple<std::string, std::string, std::string>;

TEST(TypedCommandListTest, ChannelArgumentsByFamily) {
  // One table per family; together they are every channel of the command list.
  const std::vector<std::vector<ChannelRow>> families = {
      // collections and the send road
      {{"subscribe_collection_watcher", "onEvent", "CollectionSyncEvent"},
       {"execute_http_request", "onEvent", "StreamTelemetryEvent"},
       {"execute_http_request", "onStream", "StreamMessage"},
       {"oauth2_get_new_token", "onProgress", "OAuth2Progress"}},
      // live protocols
      {{"ws_connect", "onEvent", "WsMessage"},
       {"grpc_invoke", "onEvent", "GrpcEvent"},
       {"graphql_subscribe", "onEvent", "LiveEvent"},
       {"mqtt_connect", "onEvent", "LiveEvent"},
       {"socketio_connect", "onEvent", "LiveEvent"}},
      // local servers
      {{"webhook_subscribe", "onEvent", "WebhookEvent"},
       {"proxy_subscribe", "onEvent", "ProxyEvent"},
       {"mock_subscribe", "onEvent", "MockEvent"}},
      // runners
      {{"flow_subscribe", "onEvent", "FlowEvent"},
       {"data_run_start", "onEvent", "DataRunEvent"},
       {"schedule_subscribe", "onEvent", "ScheduleEvent"},
       {"loadtest_start", "onEvent", "LoadTestEvent"}},
  };
  std::vector<ChannelRow> expected;
  for (const auto& family : families) expected.insert(expected.end(), family.begin(), family.end());

  TypeCollection types;
  const auto list = command_type_list(app_command_table(), types);
  std::vector<ChannelRow> found;
  for (const auto& entry : list) {
    for (const auto& argument : entry.arguments) {
      if (argument.type.kind != reader::TypeKind::Channel) continue;
      found.emplace_back(entry.name, argument.key, std::string(argument.type.element().name));
      // What a channel carries is described like any argument.
      EXPECT_TRUE(types.contains(argument.type.element().name)) << entry.name;
    }
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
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

TEST(TypedCommandListTest, ScheduleRecordsNestTheirTypesOnce) {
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
}

TEST(TypedCommandListTest, UnionVariantsAreWrittenInlineAndUnusedTypesLeftOut) {
  TypeCollection types;
  (void)command_type_list(app_command_table(), types);
  for (auto name : {"ChaosAction", "MockEvent", "ScheduleTarget", "FlowNodeConfig", "FlowEvent"}) {
    EXPECT_TRUE(types.contains(name)) << name;
  }
  // The union variants are written inline, not as named types.
  for (auto name : {"ChaosLatencyAction", "MockLogEvent", "ScheduleCollectionTarget", "FlowStartSettings",
                    "FlowRunStartedEvent"}) {
    EXPECT_FALSE(types.contains(name)) << name;
  }
  // Described, but no command or record refers to it.
  EXPECT_FALSE(types.contains("TriggerPolicy"));
}

Result<FlowDocument> flow_row(FlowDocument flow) { return flow; }

TEST(TypedCommandListTest, FlowDocumentTypesAndTheNodeConfigUnion) {
  TypeCollection types;
  types.add(reader::type_info<FlowDocument>());
  for (auto name : {"FlowDocument", "FlowNode", "FlowEdge", "FlowViewport", "FlowNodeConfig", "FlowHttpConfig",
                    "FlowAssignment", "FlowTrigger", "HttpMethod", "KeyValueRow", "RawBodyLanguage"}) {
    EXPECT_TRUE(types.contains(name)) << name;
  }
  EXPECT_EQ(types.size(), 11u);  // the eight flow types and the three of the request model they nest

  const reader::TypeInfo config = types.types().at(TypeKey{"FlowNodeConfig", type_id_of("FlowNodeConfig")});
  EXPECT_EQ(config.kind, reader::TypeKind::Union);
  EXPECT_EQ(config.tag, "kind");
  const auto variants = config.alternatives();
  ASSERT_EQ(variants.size(), config.variants.size());
  EXPECT_EQ(variants[0].fields()[2].presence, reader::Presence::OmittedAtDefault);
  // The http variant is FlowHttpConfig's members beside `kind`: one nameless field.
  ASSERT_EQ(variants[1].fields().size(), 1u);
  EXPECT_EQ(variants[1].fields()[0].name, "");
  EXPECT_EQ(variants[1].fields()[0].type().name, "FlowHttpConfig");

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

}  // namespace
}  // namespace corvanite::desktop
