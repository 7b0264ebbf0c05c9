// Every described record against the framework's own rules, so that a record's tests keep
// only its quirks: the empty forms, both writers agreeing with the table, write -> read
// round trips in both modes, each required field's missing text, the array length texts
// and the wrong-type text. A sample record is made from each type description, with a
// value that is not the default in every field.

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/chaining/chain_types.h"
#include "core/storage/collections_fs/chain_grants.h"
#include "core/chaos/chaos_log_types.h"
#include "core/chaos/chaos_presets.h"
#include "core/chaos/mock_event.h"
#include "core/chaos/probe.h"
#include "core/runner/cron/schedule_event.h"
#include "core/runner/cron/schedule_list_item.h"
#include "core/engine_health.h"
#include "core/files/directory_listing.h"
#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_events.h"
#include "core/runner/flow/flow_files.h"
#include "core/runner/flow/flow_library.h"
#include "core/runner/flow/flow_run_records.h"
#include "core/runner/flow/flow_graph.h"
#include "core/http/execution_result.h"
#include "core/http/streaming/stream_type_info.h"
#include "core/http/telemetry.h"
#include "core/importers/paste/pasted_request.h"
#include "core/loadtest/config.h"
#include "core/loadtest/report.h"
#include "core/http/tls/tls_inspection.h"
#include "core/models/auth_config.h"
#include "core/models/mock_server_records.h"
#include "core/mock/import/route_merge.h"
#include "core/mock/server/server_draft.h"
#include "core/mock/server/stored_servers.h"
#include "core/mock/routes/mock_route.h"
#include "core/mock/state/mock_state_entry.h"
#include "core/auth/jwt/jwt_inspection.h"
#include "core/oauth/oauth2_progress.h"
#include "core/oauth/token_store.h"
#include "core/code_snippet/code_snippet.h"
#include "core/runner/data_driven/data_run_event.h"
#include "core/runner/data_driven/data_run_records.h"
#include "core/runner/data_driven/dataset.h"
#include "core/processing/diff/diff_source.h"
#include "core/protocols/graphql/complete/completion_records.h"
#include "core/protocols/graphql/schema/schema_info.h"
#include "core/protocols/graphql/validate/validation_records.h"
#include "core/protocols/grpc/call/call_events.h"
#include "core/protocols/grpc/call/invoke.h"
#include "core/protocols/grpc/descriptors.h"
#include "core/protocols/grpc/json/message_json.h"
#include "core/protocols/live/live_types.h"
#include "core/protocols/websocket/ws_types.h"
#include "core/proxy/ca/stored_ca.h"
#include "core/proxy/proxy_types.h"
#include "core/proxy/views/exchange_detail.h"
#include "core/processing/diff/diff_types.h"
#include "core/processing/json_format/formatted_body.h"
#include "core/processing/large_body/view_types.h"
#include "core/models/grpc_graphql_settings.h"
#include "core/models/mqtt_settings.h"
#include "core/models/network_settings.h"
#include "core/models/request_tab.h"
#include "core/models/rows.h"
#include "core/models/socketio_settings.h"
#include "core/models/websocket_settings.h"
#include "core/storage/collections_fs/collection_parse_error.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "core/storage/collections_fs/collection_sync_event.h"
#include "core/storage/collections_fs/disk_request_document.h"
#include "core/storage/collections_fs/manifest_records.h"
#include "core/storage/environment_commands.h"
#include "core/storage/environment_records.h"
#include "core/storage/history.h"
#include "core/transfer/export/export_types.h"
#include "core/transfer/import_types.h"
#include "core/transfer/transfer_model.h"
#include "core/scripting/script_host_protocol.h"
#include "core/http/script_report.h"
#include "core/pipeline/script_send.h"
#include "core/capture/request_draft.h"
#include "core/capture/webhook_part.h"
#include "core/webhook/hit_detail.h"
#include "core/webhook/replay.h"
#include "core/webhook/records.h"
#include "core/webhook/webhook_event.h"

namespace corvanite {
namespace {

using reader::ReadMode;
using Json = nlohmann::ordered_json;

//! A record written by both writers: the text writer's output and the document's dump.
struct Written {
  std::string text;
  std::string document;
};

//! What the test needs of one record type, with the type erased.
struct RecordProbe {
  std::string_view type_name;  //!< the C++ name, as the field table's declaration spells it
  reader::TypeInfo (*type)();
  //! Writes the default record (no JSON text) or the record read from the JSON text in the
  //! mode, with both writers.
  Result<Written> (*write)(const std::string_view* json, ReadMode mode);
  //! The fields whose rows carry a default test: the writers leave them out at default.
  std::set<std::string_view> (*left_out_at_default)();
};

// One function per record does all its reading and writing, so that each record's types
// are instantiated here once and little; the reading and writing themselves are the
// record's own functions, compiled in its unit.
template <class R>
Written written(const R& record) {
  return {reader::to_json_text(record), reader::to_json(record).dump()};
}

template <class R>
Result<Written> read_and_write(const std::string_view* json, ReadMode mode) {
  if (json == nullptr) return written(R{});
  const reader::Value value = CORV_TRY(reader::parse_for_mode(*json, mode));
  const reader::Read<R> record = reader::Codec<R>::read(value, mode);
  if (!record) return make_error(CoreErrorKind::SerializationError, record.error().message);
  return written(*record);
}

template <class R>
std::set<std::string_view> left_out_at_default() {
  std::set<std::string_view> out;
  for (const auto& f : describe_record(reader::tag<R>{}).fields) {
    if (f.is_default != nullptr) out.insert(f.name);
  }
  return out;
}

template <class R>
RecordProbe probe(std::string_view name) {
  return {name, &reader::type_info<R>, &read_and_write<R>, &left_out_at_default<R>};
}

#define CORV_PROBE(Type) probe<Type>(#Type)

const std::vector<RecordProbe>& described_records() {
  static const std::vector<RecordProbe> kProbes{
      CORV_PROBE(ApiKeyAuth),         CORV_PROBE(AuthConfig),           CORV_PROBE(AuthExchange),
      CORV_PROBE(AuthReport),         CORV_PROBE(AwsSigV4Auth),         CORV_PROBE(BasicAuth),
      CORV_PROBE(BearerAuth),         CORV_PROBE(CertificateInfo),      CORV_PROBE(ChainedValueInfo),
      CORV_PROBE(CookieEntry),        CORV_PROBE(DigestAuth),           CORV_PROBE(DnsOverride),
      CORV_PROBE(DnsResolution),      CORV_PROBE(EngineHealthReport),   CORV_PROBE(EnvironmentDetail),
      CORV_PROBE(EnvironmentSummary), CORV_PROBE(EnvironmentVariable),  CORV_PROBE(FormDataField),
      CORV_PROBE(GraphqlSettings),    CORV_PROBE(GrpcSettings),         CORV_PROBE(H2FrameEvent),
      CORV_PROBE(HistoryEntryRecord), CORV_PROBE(HistorySearchResult),  CORV_PROBE(HttpExecutionResult),
      CORV_PROBE(JwtAuth),            CORV_PROBE(JwtInspection),        CORV_PROBE(KeyValueRow),
      CORV_PROBE(LocalServerStatus),
      CORV_PROBE(MqttSettings),       CORV_PROBE(MqttSubscription),     CORV_PROBE(NetworkSettings),
      CORV_PROBE(OAuth2Auth),         CORV_PROBE(OAuth2TokenRecord),    CORV_PROBE(OAuth2TokenOwner),
      CORV_PROBE(PersistedVariableRow),
      CORV_PROBE(RedirectHop),
      CORV_PROBE(RequestTabState),    CORV_PROBE(SecretInspectionReport), CORV_PROBE(SocketIoSettings),
      CORV_PROBE(StreamBatch),        CORV_PROBE(StreamClosed),         CORV_PROBE(StreamEvent),
      CORV_PROBE(StreamOpened),       CORV_PROBE(StreamProgress),       CORV_PROBE(StreamTelemetryEvent),
      CORV_PROBE(TimingWaterfall),    CORV_PROBE(TlsInspection),        CORV_PROBE(WebSocketSettings),
      CORV_PROBE(WireCaptureSummary), CORV_PROBE(WsMessageTemplate),
      // Collection files.
      CORV_PROBE(CollectionFolder),   CORV_PROBE(CollectionParseError), CORV_PROBE(DiskCollectionManifest),
      CORV_PROBE(DiskFolderManifest), CORV_PROBE(DiskRequestDocument),
      // The collection store's replies.
      CORV_PROBE(CollectionSummary), CORV_PROBE(SavedRequestItem), CORV_PROBE(CollectionSyncEvent),
      CORV_PROBE(CollectionFileMark),
      // Views of large response bodies.
      CORV_PROBE(ResponseViewInfo), CORV_PROBE(ViewSearchMatch), CORV_PROBE(ViewSearchResult),
      CORV_PROBE(JsonPathViewResult),
      // Response diffs.
      CORV_PROBE(DiffOptions), CORV_PROBE(DiffCounts), CORV_PROBE(DiffSideSummary), CORV_PROBE(HeaderDiffRow),
      CORV_PROBE(TimingDiffRow), CORV_PROBE(StructuralChange), CORV_PROBE(BodyDiff), CORV_PROBE(ResponseDiffReport),
      CORV_PROBE(DiffSourceExecution), CORV_PROBE(DiffSourceHistory), CORV_PROBE(DiffSourceProxy),
      // Browser sign-in progress.
      CORV_PROBE(OAuth2Progress),
      // Request editor tools.
      CORV_PROBE(FormattedBody), CORV_PROBE(CodeSnippet),
      // The chain picker's preview, and the chains to other collections the user allowed.
      CORV_PROBE(ChainSourcePreview), CORV_PROBE(ChainGrant),
      // A pasted command's answer.
      probe<importers::PastedRequest>("PastedRequest"),
      // GraphQL schemas.
      CORV_PROBE(GraphqlInputValueInfo), CORV_PROBE(GraphqlFieldInfo), CORV_PROBE(GraphqlEnumValueInfo),
      CORV_PROBE(GraphqlTypeInfo), CORV_PROBE(GraphqlDirectiveInfo), CORV_PROBE(GraphqlSchema),
      CORV_PROBE(GraphqlSchemaInfo),
      // gRPC service catalogs.
      CORV_PROBE(GrpcMethodInfo), CORV_PROBE(GrpcServiceInfo), CORV_PROBE(GrpcCatalog),
      // gRPC calls and their events.
      CORV_PROBE(GrpcTiming), CORV_PROBE(GrpcCallInfo), CORV_PROBE(GrpcSendResult), CORV_PROBE(GrpcStreamMessage),
      CORV_PROBE(GrpcStats), CORV_PROBE(GrpcErrorDetail), CORV_PROBE(GrpcStatusInfo), CORV_PROBE(GrpcHeadersEvent),
      CORV_PROBE(GrpcMessagesEvent), CORV_PROBE(GrpcClosedEvent),
      // gRPC message checks.
      CORV_PROBE(GrpcFieldIssue), CORV_PROBE(GrpcValidation),
      // GraphQL completion.
      CORV_PROBE(GraphqlCompletionItem), CORV_PROBE(GraphqlCompletions),
      // GraphQL validation.
      CORV_PROBE(GraphqlDiagnostic), CORV_PROBE(GraphqlVariableInfo), CORV_PROBE(GraphqlOperationInfo),
      CORV_PROBE(GraphqlValidation),
      // Live sessions.
      CORV_PROBE(LiveEntry), CORV_PROBE(LiveStats), CORV_PROBE(LiveSubscription), CORV_PROBE(LiveEntriesEvent),
      CORV_PROBE(LiveSubscriptionsEvent), CORV_PROBE(LiveClosedEvent), CORV_PROBE(LiveTiming),
      CORV_PROBE(LiveConnectInfo), CORV_PROBE(LiveSendResult),
      // WebSocket connections.
      CORV_PROBE(WsTiming), CORV_PROBE(WsConnectInfo), CORV_PROBE(WsFrame), CORV_PROBE(WsStats),
      CORV_PROBE(WsFramesMessage), CORV_PROBE(WsClosedMessage), CORV_PROBE(WsSendResult),
      // The transfer model of imports and exports.
      probe<transfer::Document>("Document"), probe<transfer::Collection>("Collection"),
      probe<transfer::Folder>("Folder"), probe<transfer::Environment>("Environment"),
      probe<transfer::Variable>("Variable"),
      // File imports: what a preview shows and a commit answers.
      probe<transfer::ImportSourceInfo>("ImportSourceInfo"),
      probe<transfer::ImportCollectionInfo>("ImportCollectionInfo"),
      probe<transfer::ImportEnvironmentInfo>("ImportEnvironmentInfo"),
      probe<transfer::ImportPreview>("ImportPreview"), probe<transfer::ImportOptions>("ImportOptions"),
      probe<transfer::ImportResult>("ImportResult"),
      // Exports: what the user picked, the plan and what was written.
      probe<transfer::ExportOptions>("ExportOptions"), probe<transfer::ExportPlan>("ExportPlan"),
      probe<transfer::ExportResult>("ExportResult"),
      // Script phases: the documents, the report, the script host's messages.
      CORV_PROBE(ScriptKv), CORV_PROBE(ScriptRequest), CORV_PROBE(ScriptCookie), CORV_PROBE(ScriptResponse),
      CORV_PROBE(ScriptVars), CORV_PROBE(ScriptInput), CORV_PROBE(CollectedConsole), CORV_PROBE(ScriptTestResult),
      CORV_PROBE(ScriptErrorInfo), CORV_PROBE(Collected), CORV_PROBE(ScriptConsoleEntry),
      CORV_PROBE(ScriptPhaseReport), CORV_PROBE(ScriptVariableChange), CORV_PROBE(NextRequest),
      CORV_PROBE(ScriptReport), CORV_PROBE(ScriptOutcome), CORV_PROBE(ScriptHostReply), CORV_PROBE(ScriptHostCall),
      CORV_PROBE(ScriptHostCallReply), CORV_PROBE(SendSpec), CORV_PROBE(RouteScriptRun),
      CORV_PROBE(RouteScriptHostReply),
      // The served page's file picker.
      CORV_PROBE(DirectoryEntry), CORV_PROBE(DirectoryListing), CORV_PROBE(StartFolders),
      // Captured requests: the parts of a multipart body.
      CORV_PROBE(WebhookPart), CORV_PROBE(WebhookHitDetail), CORV_PROBE(WebhookRequestDraft), CORV_PROBE(WebhookReplayResult),
      // The webhook inboxes: inboxes and their templates, the receiver, hits as listed and stored.
      CORV_PROBE(WebhookResponseTemplate), CORV_PROBE(WebhookInbox), CORV_PROBE(WebhookServerSettings),
      CORV_PROBE(WebhookServerStatus), CORV_PROBE(WebhookTiming), CORV_PROBE(WebhookHitSummary),
      CORV_PROBE(StoredHit),
      // The webhook feed's events.
      CORV_PROBE(WebhookHitsEvent), CORV_PROBE(WebhookStatusEvent),
      // The capture proxy: settings, status, its root CA as shown and as stored.
      CORV_PROBE(ProxySettings), CORV_PROBE(ProxyCaInfo), CORV_PROBE(ProxyStatus), CORV_PROBE(ProxyStatusEvent),
      CORV_PROBE(StoredCa),
      // Mock servers: the route model, a server's settings, counters and status.
      CORV_PROBE(MockPredicate), CORV_PROBE(MockRule), CORV_PROBE(MockResponse), CORV_PROBE(MockRoute),
      CORV_PROBE(MockServerConfig), CORV_PROBE(MockStats), CORV_PROBE(MockServerStatus),
      CORV_PROBE(StoredMockServer), CORV_PROBE(MockBlankSource), CORV_PROBE(MockCollectionSource),
      CORV_PROBE(MockOpenapiSource), CORV_PROBE(MockServerDraft), CORV_PROBE(MockCreateResult),
      CORV_PROBE(MockImportResult),
      // The capture log: summaries, timings, body views, the detail and the feed's events.
      CORV_PROBE(ProxyExchangeSummary), CORV_PROBE(ProxyTiming), CORV_PROBE(ProxyBodyView),
      CORV_PROBE(ProxyExchangeDetail), CORV_PROBE(ProxyExchangesEvent), CORV_PROBE(ProxyClearedEvent),
      // Data runs: the configuration, the grid, the figures, the stored run, the events.
      CORV_PROBE(DataRunConfig), CORV_PROBE(DataRunColumn), CORV_PROBE(DataRunCell), CORV_PROBE(DataRunRow),
      CORV_PROBE(DataRunProgress), CORV_PROBE(DataRunSummary), CORV_PROBE(RequestStat), CORV_PROBE(TestStat),
      CORV_PROBE(DataRunStats), CORV_PROBE(DataRunRecord), CORV_PROBE(DataRunListItem), CORV_PROBE(DataRunRowsPage),
      CORV_PROBE(DataVariable),
      CORV_PROBE(DataRunCellDetail), CORV_PROBE(DataRunStartedEvent), CORV_PROBE(DataRunRowsEvent),
      CORV_PROBE(DataRunFinishedEvent), CORV_PROBE(DatasetPreview),
      // Chaos Mode: the policy, its presets, the faults applied, the live log and its feed.
      CORV_PROBE(ChaosTargets), CORV_PROBE(LatencyFault), CORV_PROBE(ErrorFault), CORV_PROBE(DropFault),
      CORV_PROBE(CorruptFault), CORV_PROBE(ChaosPolicy), CORV_PROBE(ChaosPreset), CORV_PROBE(ChaosLatencyAction),
      CORV_PROBE(ChaosErrorAction), CORV_PROBE(ChaosResetAction), CORV_PROBE(ChaosHangAction),
      CORV_PROBE(ChaosTruncateAction), CORV_PROBE(ChaosCorruptAction), CORV_PROBE(ChaosSkippedAction),
      CORV_PROBE(ChaosLogEntry), CORV_PROBE(ChaosLogDetail), CORV_PROBE(ChaosStats), CORV_PROBE(MockServersEvent), CORV_PROBE(MockLogEvent),
      CORV_PROBE(MockClearedEvent), CORV_PROBE(MockPolicyEvent), CORV_PROBE(MockStateEvent),
      // The shared mock state as the State tab lists it.
      CORV_PROBE(MockStateEntry),
      CORV_PROBE(ChaosProbeHit), CORV_PROBE(ChaosProbeResult),
      // Schedules: the record and its target, runs, statistics, list rows and events.
      CORV_PROBE(ScheduleCollectionTarget), CORV_PROBE(ScheduleFlowTarget), CORV_PROBE(Schedule),
      CORV_PROBE(ScheduleRequestResult), CORV_PROBE(ScheduleRun), CORV_PROBE(ScheduleStats),
      CORV_PROBE(ScheduleListItem), CORV_PROBE(ScheduleChangedEvent), CORV_PROBE(ScheduleRunStartedEvent),
      CORV_PROBE(ScheduleRunFinishedEvent),
      // Flow documents and their check.
      CORV_PROBE(FlowImportedRequest), CORV_PROBE(FlowImportResult),
      CORV_PROBE(FlowHttpConfig), CORV_PROBE(FlowAssignment), CORV_PROBE(FlowNode), CORV_PROBE(FlowEdge),
      CORV_PROBE(FlowViewport), CORV_PROBE(FlowDocument), CORV_PROBE(FlowIssue),
      // Saved flows, their runs and the flow feed's events.
      CORV_PROBE(FlowListItem), CORV_PROBE(FlowNodeResult), CORV_PROBE(FlowRunSummary), CORV_PROBE(FlowRunBrief),
      CORV_PROBE(FlowNodeUpdate), CORV_PROBE(FlowsChangedEvent), CORV_PROBE(FlowRunStartedEvent),
      CORV_PROBE(FlowNodeEvent), CORV_PROBE(FlowEdgeEvent), CORV_PROBE(FlowRunFinishedEvent),
      // Load tests: the configuration.
      CORV_PROBE(LoadStage), CORV_PROBE(LoadProfile), CORV_PROBE(LoadThresholds), CORV_PROBE(LoadRequestTarget),
      CORV_PROBE(LoadCollectionTarget), CORV_PROBE(LoadTestConfig),
      // Load tests: measurements, reports, summaries and the channel's events.
      CORV_PROBE(LoadLatency), CORV_PROBE(LoadCount), CORV_PROBE(LoadTotals), CORV_PROBE(LoadTestPoint),
      CORV_PROBE(LoadDistributionPoint), CORV_PROBE(LoadHistogramBucket), CORV_PROBE(LoadTargetStats),
      CORV_PROBE(LoadSample), CORV_PROBE(LoadThresholdResult), CORV_PROBE(LoadTestReport),
      CORV_PROBE(LoadTestRunSummary), CORV_PROBE(LoadTestStartedEvent), CORV_PROBE(LoadTestTickEvent),
      CORV_PROBE(LoadTestFinishedEvent),
  };
  return kProbes;
}

//! A value of the described type that differs from the default wherever it can: text
//! that needs escaping, 7, 1.5, true, the last variant (of an enumeration or a tagged
//! union), one element, a present optional.
Json sample_of(const reader::TypeInfo& type, int depth = 0) {
  switch (type.kind) {
    case reader::TypeKind::Text: return "t\"\xC3\xA9";
    case reader::TypeKind::Bool: return true;
    case reader::TypeKind::Integer: return 7;
    case reader::TypeKind::Float: return 1.5;
    case reader::TypeKind::Enum: return std::string(type.variants.back());
    case reader::TypeKind::List: {
      Json out = Json::array();
      if (depth < 4) out.push_back(sample_of(type.element(), depth + 1));
      return out;
    }
    case reader::TypeKind::Optional: return depth < 4 ? sample_of(type.element(), depth + 1) : Json(nullptr);
    case reader::TypeKind::Record: {
      Json out = Json::object();
      if (!type.fields) {
        out["held"] = Json::array({1, "as written"});  // a section held as its JSON form
        return out;
      }
      for (const auto& field : type.fields()) out[std::string(field.name)] = sample_of(field.type(), depth + 1);
      return out;
    }
    case reader::TypeKind::Union: {
      // The last variant: its tag, then its fields (a nameless field's record beside them).
      Json out = Json::object();
      out[std::string(type.tag)] = std::string(type.variants.back());
      for (const auto& field : type.alternatives().back().fields()) {
        Json value = sample_of(field.type(), depth + 1);
        if (field.name.empty()) out.update(value);
        else out[std::string(field.name)] = std::move(value);
      }
      return out;
    }
    default: return nullptr;
  }
}

//! Records whose stored text is read as a stream is: an array with a surplus element fails
//! where that element begins, with the text's own "trailing characters".
bool surplus_is_trailing_text(std::string_view type_name) {
  for (std::string_view name : {"FlowDocument", "FlowNode", "FlowEdge", "FlowViewport", "FlowRunSummary", "FlowNodeResult"}) {
    if (type_name == name) return true;
  }
  return false;
}

std::vector<reader::FieldInfo> fields_of(const RecordProbe& p) { return p.type().fields(); }

//! The names a default record is written with: every field but those left out at their
//! defaults.
std::vector<std::string> field_names(const RecordProbe& p) {
  std::vector<std::string> out;
  const auto left_out = p.left_out_at_default();
  for (const auto& f : fields_of(p)) {
    if (!left_out.contains(f.name)) out.emplace_back(f.name);
  }
  return out;
}

//! The text without members that hold `[]` or null, at any depth: where the sample of a
//! record that contains itself (a folder of folders) stops, its lists are empty and its
//! optionals absent, and the writers may leave such members out.
std::string without_empty_members(const std::string& json) {
  std::function<void(Json&)> prune = [&](Json& j) {
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end();) {
        if (it->is_null() || (it->is_array() && it->empty())) {
          it = j.erase(it);
        } else {
          prune(*it);
          ++it;
        }
      }
    } else if (j.is_array()) {
      for (auto& item : j) prune(item);
    }
  };
  Json parsed = Json::parse(json);
  prune(parsed);
  return parsed.dump();
}

std::vector<std::string> keys_of(const std::string& json) {
  std::vector<std::string> out;
  const Json parsed = Json::parse(json);
  for (const auto& item : parsed.items()) out.push_back(item.key());
  return out;
}

//! The default record with both writers.
Written default_written(const RecordProbe& p) { return *p.write(nullptr, ReadMode::Stored); }

//! Reads the JSON text in the mode, then writes the record with both writers.
Result<Written> reread(const RecordProbe& p, std::string_view json, ReadMode mode) { return p.write(&json, mode); }

//! The read's outcome: the text writer's output, or the error message.
std::string outcome(const RecordProbe& p, std::string_view json, ReadMode mode) {
  auto r = reread(p, json, mode);
  return r ? r->text : r.error().message;
}

constexpr ReadMode kModes[] = {ReadMode::Stored, ReadMode::Command};

TEST(RecordConformance, EveryRecordDescribedInCoreIsChecked) {
  const std::regex declaration(R"(CORV_DECLARE_RECORD\((\w+)\))");
  std::set<std::string> declared;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CORVANITE_SOURCE_DIR "/core")) {
    if (entry.path().extension() != ".h" || entry.path().parent_path().filename() == "reader") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
      declared.insert((*it)[1].str());
    }
  }
  std::set<std::string> probed;
  for (const auto& p : described_records()) probed.insert(std::string(p.type_name));
  EXPECT_EQ(declared, probed) << "a described record is missing from this test's list (or the list names one "
                                 "that is no longer described)";
}

TEST(RecordConformance, BothWritersWriteTheFieldsOfTheTableInOrder) {
  for (const auto& p : described_records()) {
    SCOPED_TRACE(std::string(p.type_name));
    const Written written = default_written(p);
    const std::string& text = written.text;
    EXPECT_EQ(text, written.document);
    EXPECT_EQ(keys_of(text), field_names(p));
    EXPECT_EQ(p.type().name, p.type_name);
  }
}

TEST(RecordConformance, EmptyFormsGiveTheDefaultOrTheFirstMissingField) {
  for (const auto& p : described_records()) {
    SCOPED_TRACE(std::string(p.type_name));
    const auto fields = fields_of(p);
    std::size_t first_required = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].presence == reader::Presence::Required) {
        first_required = i;
        break;
      }
    }
    for (ReadMode mode : kModes) {
      if (first_required == fields.size()) {
        EXPECT_EQ(outcome(p, "{}", mode), default_written(p).text);
        EXPECT_EQ(outcome(p, "[]", mode), default_written(p).text);
      } else {
        EXPECT_EQ(outcome(p, "{}", mode), fmt::format("missing field `{}`", fields[first_required].name));
        EXPECT_EQ(outcome(p, "[]", mode), fmt::format("invalid length {}, expected struct {} with {} elements",
                                                      first_required, p.type().name, fields.size()));
      }
    }
  }
}

bool holds_script_variables(std::string_view type_name) {
  for (std::string_view name : {"ScriptVars", "ScriptInput", "Collected", "ScriptOutcome", "ScriptHostReply"}) {
    if (type_name == name) return true;
  }
  return false;
}

TEST(RecordConformance, WrittenRecordsReadBackInBothModesAndBothForms) {
  for (const auto& p : described_records()) {
    SCOPED_TRACE(std::string(p.type_name));
    const Json sample = sample_of(p.type());
    Json as_array = Json::array();
    for (const auto& item : sample.items()) as_array.push_back(item.value());
    for (ReadMode mode : kModes) {
      for (const Json& form : {sample, as_array}) {
        auto written = reread(p, form.dump(), mode);
        ASSERT_TRUE(written) << written.error().message << "\n" << form.dump();
        // A script variable scope keeps a value that is not text as its JSON text, so the
        // free-form sample of a scope comes back as text; the rest must match.
        if (!holds_script_variables(p.type_name)) {
          EXPECT_EQ(without_empty_members(written->text), without_empty_members(sample.dump()));
        }
        EXPECT_EQ(written->document, written->text);
        // And once more from what was written.
        EXPECT_EQ(outcome(p, written->text, mode), written->text);
      }
    }
  }
}

TEST(RecordConformance, EachRequiredFieldMissingIsNamed) {
  for (const auto& p : described_records()) {
    SCOPED_TRACE(std::string(p.type_name));
    const Json sample = sample_of(p.type());
    const auto fields = fields_of(p);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].presence != reader::Presence::Required) continue;
      Json without = sample;
      without.erase(std::string(fields[i].name));
      // In the array form the fields before it are all there and it is the first one cut off.
      Json cut = Json::array();
      for (std::size_t k = 0; k < i; ++k) cut.push_back(sample[std::string(fields[k].name)]);
      for (ReadMode mode : kModes) {
        EXPECT_EQ(outcome(p, without.dump(), mode), fmt::format("missing field `{}`", fields[i].name));
        EXPECT_EQ(outcome(p, cut.dump(), mode),
                  fmt::format("invalid length {}, expected struct {} with {} elements", i, p.type().name,
                              fields.size()));
      }
    }
  }
}

TEST(RecordConformance, SurplusArrayValuesAndOtherKindsAreRefused) {
  for (const auto& p : described_records()) {
    SCOPED_TRACE(std::string(p.type_name));
    const Json sample = sample_of(p.type());
    const std::size_t n = sample.size();
    Json surplus = Json::array();
    for (const auto& item : sample.items()) surplus.push_back(item.value());
    surplus.push_back(nullptr);
    if (surplus_is_trailing_text(p.type_name)) {
      EXPECT_EQ(outcome(p, surplus.dump(), ReadMode::Stored), "trailing characters");
    } else {
      EXPECT_EQ(outcome(p, surplus.dump(), ReadMode::Stored),
                n == 1 ? std::string("invalid length 2, expected 1 element in sequence")
                       : fmt::format("invalid length {}, expected {} elements in sequence", n + 1, n));
    }
    EXPECT_EQ(outcome(p, surplus.dump(), ReadMode::Command),
              fmt::format("invalid length {}, expected fewer elements in array", n + 1));
    for (ReadMode mode : kModes) {
      EXPECT_EQ(outcome(p, "null", mode), fmt::format("invalid type: null, expected struct {}", p.type().name));
      EXPECT_EQ(outcome(p, "\"x\"", mode),
                fmt::format("invalid type: string \"x\", expected struct {}", p.type().name));
    }
  }
}

}  // namespace
}  // namespace corvanite
