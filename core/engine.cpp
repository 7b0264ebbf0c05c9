#include "core/engine.h"

#include <map>

#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include <boost/asio/strand.hpp>

#include "core/chaos/chaos_engine.h"
#include "core/loadtest/run/running_slot.h"
#include "core/mock/state/kept_mock_state.h"
#include "core/mock/state/mock_state.h"
#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/kept_data_run.h"
#include "core/runner/cron/kept_schedule_run.h"
#include "core/runner/flow/kept_flow_run.h"
#include "core/loadtest/kept_load_test.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/mock/server/lifecycle.h"
#include "core/mock/server/registry.h"
#include "core/runner/cron/scheduler.h"
#include "core/oauth/kept_token_record.h"
#include "core/oauth/sign_in_cancel.h"
#include "core/platform/data_dir.h"
#include "core/platform/data_folder_id.h"
#include "core/platform/open_file_limit.h"
#include "core/processing/diff/diff_store.h"
#include "core/protocols/grpc/descriptor_cache.h"
#include "core/protocols/live/graphql_schema_cache.h"
#include "core/protocols/live/live_sessions.h"
#include "core/platform/secret_service_store.h"
#include "core/proxy/lifecycle.h"
#include "core/proxy/listener.h"
#include "core/proxy/proxy_server.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_group.h"
#include "core/demo_servers/grpc/demo_grpc_server.h"
#include "core/demo_servers/mqtt_broker/mqtt_broker.h"
#include "core/servers/local_server.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/runtime/file_reads.h"
#include "core/chaining/chain_refs.h"
#include "core/storage/collections_fs/chain_grants.h"
#include "core/storage/collections_fs/collection_startup.h"
#include "core/storage/database.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/migrations.h"
#include "core/storage/secret_slots.h"
#include "core/storage/history.h"
#include "core/storage/history_body_files.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/kept_writes.h"
#include "core/pipeline/kept_send_records.h"
#include "core/webhook/kept_hits.h"
#include "core/storage/collections_fs/request_id_files.h"
#include "core/storage/collection_secret_namers.h"
#include "core/storage/data_folder_identity.h"
#include "core/storage/keychain_adoption.h"
#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/keychain_entry_index.h"
#include "core/storage/secret_keepers.h"
#include "core/storage/secret_vault.h"
#include "core/storage/store_retry.h"
#include "core/storage/workspace_seed.h"
#include "core/transfer/import_staging_sweep.h"
#include "core/webhook/hit_feed.h"
#include "core/webhook/listener.h"
#include "core/webhook/receiver.h"
#include "core/webhook/receiver_commands.h"

#include <SQLiteCpp/Database.h>

namespace corvanite {

namespace {

//! The storage as the start's later writes hold it: without the history's upkeep, which
//! holds them in turn while they wait.
Storage storage_for_later_writes(const Storage& storage) {
  Storage held = clone_storage(storage);
  held.history_upkeep = nullptr;
  return held;
}

//! The readers of the kinds of writes kept aside, each kind by its store.
KeptWriteReaders kept_write_readers(const Storage& storage, const std::shared_ptr<const KeptMockStates>& states) {
  return {
      {std::string(pipeline::kKeptSendRecordsKind),
       [storage](const nlohmann::json& entry) { return pipeline::write_kept_send_records(storage, entry); }},
      {std::string(kKeptHitsKind), [storage](const nlohmann::json& entry) { return write_kept_hits(storage, entry); }},
      {std::string(kKeptDataRunKind), [storage](const nlohmann::json& entry) { return write_kept_data_run(storage, entry); }},
      {std::string(kKeptFlowRunKind), [storage](const nlohmann::json& entry) { return write_kept_flow_run(storage, entry); }},
      {std::string(kKeptLoadTestKind), [storage](const nlohmann::json& entry) { return write_kept_load_test(storage, entry); }},
      {std::string(kKeptScheduleRunKind),
       [storage](const nlohmann::json& entry) { return write_kept_schedule_run(storage, entry); }},
      {std::string(kKeptMockStateKind),
       [storage, states](const nlohmann::json& entry) { return write_kept_mock_state(storage, entry, states.get()); }},
      {std::string(kKeptOAuth2TokenKind),
       [storage](const nlohmann::json& entry) { return write_kept_oauth2_token(storage, entry); }},
  };
}

//! What the stores hold for the entries of their kinds while those wait in the file: the
//! latest responses, for readers, and holds on the body files they name. (The file, which
//! keeps the noters, is the upkeep's: they hold the storage weakly.)
KeptWriteNoters kept_write_noters(const Storage& storage, const std::shared_ptr<KeptMockStates>& states) {
  auto noter = [&storage](KeptWriteNote (*note)(const Storage&, const nlohmann::json&)) -> KeptWriteNoter {
    return [db = std::weak_ptr<DbHandle>(storage.db), upkeep = std::weak_ptr<HistoryUpkeep>(storage.history_upkeep),
            responses_dir = storage.responses_dir, note](const nlohmann::json& entry) {
      Storage held;
      held.db = db.lock();
      held.responses_dir = responses_dir;
      held.history_upkeep = upkeep.lock();
      if (!held.db || !held.history_upkeep) return KeptWriteNote{};
      return note(held, entry);
    };
  };
  return {
      {std::string(pipeline::kKeptSendRecordsKind), noter(&pipeline::note_kept_send_records)},
      {std::string(kKeptHitsKind), noter(&note_kept_hits)},
      {std::string(kKeptOAuth2TokenKind), noter(&note_kept_oauth2_token)},
      {std::string(kKeptMockStateKind),
       [weak = std::weak_ptr<KeptMockStates>(states)](const nlohmann::json& entry) {
         const auto held = weak.lock();
         return held ? held->note(entry) : KeptWriteNote{};
       }},
  };
}

void log_kept_writes_back(const KeptWritesBack& back) {
  if (back.written + back.left + back.dropped == 0) return;
  spdlog::info("database: {} write(s) kept aside at the last stop written, {} still waiting, {} dropped", back.written,
               back.left, back.dropped);
}

//! Queues one of the start's own writes that met the database held behind the writes
//! waiting for it: tried again on the history's lane until it is written, as every write
//! that meets the database held, while the engine serves. What it writes is done again
//! at the next start should the engine stop first, so nothing of it is kept aside.
void write_later(const Storage& storage, std::string what, std::move_only_function<Status()> write) {
  spdlog::warn("database: the {} waits for the database, which another program holds", what);
  WaitingWrite waiting;
  waiting.what = std::move(what);
  waiting.write = std::move(write);
  waiting.keep_aside = [] { return KeptWrite{}; };
  (void)wait_for_another_try(storage.history_upkeep, std::move(waiting));
}

//! Writes back what the last run kept aside (kept_writes.h): what the database takes now,
//! at once; what it does not (another program holds it), while the engine serves, ahead
//! of every write that comes to wait behind it. The start never waits for a held database
//! here.
void write_kept_writes_back_at_start(const Storage& storage, const std::shared_ptr<const KeptMockStates>& states) {
  const std::shared_ptr<KeptWritesFile> file = storage.history_upkeep->kept_writes;
  auto readers =
      std::make_shared<const KeptWriteReaders>(kept_write_readers(storage_for_later_writes(storage), states));
  KeptWritesBack back;
  {
    const NoBusyWait at_once;
    back = file->write_back(*readers);
  }
  log_kept_writes_back(back);
  if (back.left == 0) return;
  write_later(storage, "write-back of the writes kept aside at the last stop", [file, readers]() -> Status {
    const KeptWritesBack again = file->write_back(*readers);
    log_kept_writes_back(again);
    if (again.left > 0) return std::unexpected(database_held_error());
    return {};
  });
}

//! The default workspace on a new database: at once, or (another program holds the
//! database) while the engine serves. Another failure stops the start.
Status seed_default_workspace_at_start(const Storage& storage, const std::filesystem::path& data_dir) {
  Status seeded;
  {
    const NoBusyWait at_once;
    seeded = bootstrap_default_workspace(storage, data_dir);
  }
  if (seeded || !is_worth_trying_again(seeded.error())) return seeded;
  write_later(storage, "default workspace", [storage = storage_for_later_writes(storage), data_dir]() {
    return bootstrap_default_workspace(storage, data_dir);
  });
  return {};
}

//! The demo collection on a registry without one: at once, or (another program holds the
//! database) while the engine serves. Another failure stops the start.
Status seed_demo_collection_at_start(const Storage& storage, const std::shared_ptr<CollectionStore>& store,
                                     const std::filesystem::path& data_dir) {
  Status seeded;
  {
    const NoBusyWait at_once;
    seeded = seed_demo_collection(storage, *store, data_dir);
  }
  if (seeded || !is_worth_trying_again(seeded.error())) return seeded;
  write_later(storage, "demo collection", [storage = storage_for_later_writes(storage), store, data_dir]() {
    return seed_demo_collection(storage, *store, data_dir);
  });
  return {};
}

//! How long shutting down waits for history body files still being written: a 256 MiB
//! body takes well under a second on a working disk.
constexpr std::chrono::seconds kHistoryUpkeepAtShutdown{10};

//! How long shutting down waits for the launch's restarts, which it cancels first.
constexpr std::chrono::seconds kRestartsAtShutdown{5};

//! How long shutting down waits for the data runs, flow runs and load test it cancels to end.
constexpr std::chrono::seconds kRunsAtShutdown{5};

void stop_data_runs(DataRunRegistry& runs, std::chrono::milliseconds wait) { runs.running.stop(wait); }

void stop_flow_runs(FlowRuntime& flows, std::chrono::milliseconds wait) {
  flows.run_tasks->stop();
  (void)flows.run_tasks->wait_empty(wait);
}

boost::asio::awaitable<void> restart_servers(CoreEngine engine, std::shared_ptr<std::promise<void>> tried) {
  if (engine.mocks) (void)co_await mock_autostart_servers(*engine.mocks);
  if (engine.proxy) (void)co_await proxy_autostart(*engine.proxy, engine.runtime->blocking_pool());
  if (engine.webhook) (void)co_await autostart_webhook_server(*engine.webhook, *engine.runtime);
  tried->set_value();
}

//! The first-use hooks the send context carries, on the registry's slots (looked up at
//! each call, so that a slot replaced later is the one started) and the mock servers.
std::shared_ptr<const FirstUseHooks> first_use_hooks(std::shared_ptr<LocalServerRegistry> servers,
                                                     std::shared_ptr<MockRegistry> mocks) {
  auto hooks = std::make_shared<FirstUseHooks>();
  hooks->start_test_server = [servers]() -> Result<std::uint16_t> {
    auto server = servers->find(kTestServerId);
    if (!server) return kDebugServerPort;
    return CORV_TRY(server->start()).port;
  };
  hooks->test_server_port = [servers] {
    auto server = servers->find(kTestServerId);
    return server ? server->port() : kDebugServerPort;
  };
  hooks->start_demo_grpc = [servers]() -> boost::asio::awaitable<Result<std::uint16_t>> {
    auto server = servers->find(kDemoGrpcServerId);
    if (!server) co_return make_error(CoreErrorKind::Internal, "The engine has no demo gRPC server");
    Result<DemoGrpcAddress> address = co_await ensure_grpc_demo_server(std::move(server));
    if (!address) co_return std::unexpected(std::move(address).error());
    co_return address->port;
  };
  hooks->start_demo_broker = [servers]() -> Result<std::uint16_t> {
    auto slot = servers->find(kDemoMqttBrokerId);
    if (!slot) return make_error(CoreErrorKind::Internal, "The engine has no demo MQTT broker");
    return CORV_TRY(demo_mqtt_broker_start(*slot)).port;
  };
  hooks->demo_broker_port = [servers] {
    auto slot = servers->find(kDemoMqttBrokerId);
    return slot ? slot->port() : kDemoMqttBrokerPort;
  };
  hooks->running_mock_ports = [mocks] { return mocks ? running_mock_ports(*mocks) : std::vector<std::uint16_t>{}; };
  return hooks;
}
}  // namespace

Result<CoreEngine> new_core_engine(const EngineConfig& config) {
  CoreEngine engine;
  // Room for a load test's connections.
  raise_open_file_limit();
  // The per-user data directory.
  engine.data_dir = config.data_dir.empty() ? default_data_dir() : config.data_dir;

  // The vault object; no keychain access happens here.
  SecretVault vault = new_secret_vault(config.credential_store ? config.credential_store
                                                               : std::make_shared<SecretServiceStore>());

  // The runtime: the caller's (which starts its threads when it chooses), or one whose
  // threads start at once.
  engine.runtime = config.runtime ? config.runtime : Runtime::make_shared();
  if (config.file_read_timeout) engine.runtime->set_file_read_timeout(*config.file_read_timeout);
  engine.script_time_limit = config.script_time_limit;
  engine.script_run_bound = config.script_run_bound;
  engine.script_send_timeout = config.script_send_timeout;

  // Folders.
  CORV_TRY(create_private_data_dir(engine.data_dir));
  const auto responses_dir = engine.data_dir / "responses";
  CORV_TRY(create_data_subdir(responses_dir, "Failed to create offloaded responses directory '{}': {}"));

  // The database, its pragmas and the schema.
  const auto db_path = engine.data_dir / "corvanite.db";
  auto db = CORV_TRY(open_database(db_path, config.database_busy_timeout.value_or(kDatabaseBusyTimeout)));
  {
    auto guard = CORV_TRY(lock_db(db));
    CORV_TRY(run_migrations(guard.db()));
  }

  // The storage handle.
  engine.storage = Storage{std::move(db), db_path, responses_dir, std::move(vault), std::make_shared<HistoryUpkeep>()};
  // Copies of secrets that do not read on this keychain wait, noted, for the one that holds them.
  attach_deferred_secret_copies(engine.storage);
  // Whose each keychain entry is, the keychain records with it: this data folder by its id
  // (kept in the data folder and its database; a copy of a data folder takes an id of its
  // own, with copies of the entries it read), and the collections as they name them.
  const DataFolderIdentity identity = CORV_TRY(settle_data_folder_identity(engine.storage, engine.data_dir));
  if (identity.copied_from) {
    spdlog::info("data folder: a copy of data folder {} is data folder {} now, with {} of its keychain entries",
                 *identity.copied_from, identity.id, identity.entries_copied);
  }
  engine.storage.vault.data_folder = identity.id;
  engine.storage.vault.namers = std::make_shared<CollectionSecretNamers>();
  // Which file keeps each collection's owners, linked to the collection store once it is
  // there; what the keychain holds, for the listings' marks.
  engine.storage.vault.keepers = std::make_shared<SecretKeepers>();
  engine.storage.vault.index = std::make_shared<KeychainEntryIndex>();
  attach_wal_checkpoints(engine.storage);
  // First of all at shutdown: no thread sleeps in the busy timeout of a held database any
  // more, so that the stop is prompt and what still waits is kept aside.
  engine.runtime->before_shutdown([db = std::weak_ptr<DbHandle>(engine.storage.db)] {
    if (auto held = db.lock()) held->stop_busy_waits();
  });

  // The one writer of the file of writes kept aside, shared by the stores that keep writes
  // at a stop.
  engine.storage.history_upkeep->kept_writes = KeptWritesFile::make(engine.data_dir / kKeptWritesFileName);
  // The shared mock state's writes kept aside, which the state loads from while the
  // database does not take them.
  auto kept_mock_states = std::make_shared<KeptMockStates>();
  engine.storage.history_upkeep->kept_writes->set_noters(kept_write_noters(engine.storage, kept_mock_states));
  // What waited for the database when the engine last stopped.
  write_kept_writes_back_at_start(engine.storage, kept_mock_states);

  {
    // The sweeps below write without waiting: what a held database refuses them now is
    // left for the next start's sweep, and the start goes on.
    const NoBusyWait at_once;
    // History body files that a crash left half done: temporary files, and rows whose file
    // never got its name.
    (void)sweep_body_files_at_start(engine.storage);

    // Keychain slots of saves that never committed, or that a committed save retired.
    (void)sweep_secret_slot_journal(engine.storage);
  }

  // The default workspace, on a new database.
  CORV_TRY(seed_default_workspace_at_start(engine.storage, engine.data_dir));

  // The cookie jar; an unreadable cookies.json starts it empty.
  engine.http.cookies = load_cookie_jar(engine.data_dir / "cookies.json");

  // Response views: stale view files of an earlier run are removed.
  engine.views = open_view_store(responses_dir / "views");

  // Start instant.
  engine.started_at = std::chrono::steady_clock::now();

  engine.servers = std::make_shared<LocalServerRegistry>();
  engine.servers->add(new_debug_server_slot(engine.runtime, config.debug_server_port));
  engine.servers->add(new_demo_grpc_server_slot(engine.runtime, config.demo_grpc_port));
  engine.servers->add(new_demo_mqtt_broker_slot(engine.runtime, config.demo_broker_port));
  // The capture proxy reads its settings and its root CA itself, when first asked. Its
  // listener is a slot of the registry, which owns it.
  engine.proxy = new_proxy_server(clone_storage(engine.storage), engine.data_dir / "proxy", config.proxy_port);
  auto proxy_listener = new_proxy_listener_slot(engine.runtime, engine.proxy);
  engine.proxy->listener = proxy_listener;
  engine.servers->add(std::move(proxy_listener));
  // The webhook receiver reads its settings and inboxes itself, when first asked. Its
  // listener is a slot of the registry, which owns it; its hit feed ends with the runtime.
  engine.webhook = new_webhook_server(clone_storage(engine.storage), engine.data_dir / "webhooks" / "attachments",
                                      config.webhook_port);
  engine.webhook->kept_writes = engine.storage.history_upkeep->kept_writes;
  auto webhook_listener = new_webhook_listener_slot(engine.runtime, engine.webhook);
  engine.webhook->listener = webhook_listener;
  engine.servers->add(std::move(webhook_listener));
  engine.runtime->before_shutdown([webhook = std::weak_ptr<WebhookServer>(engine.webhook)] {
    if (auto receiver = webhook.lock()) stop_hit_feed(*receiver, std::chrono::seconds(5));
  });
  // The chaos engine loads its stored policy itself, on first use.
  engine.chaos = new_chaos_engine(clone_storage(engine.storage), engine.runtime);
  attach_chaos_to_proxy(*engine.proxy, engine.chaos);
  // The shared mock state loads `mock.state` itself, on first use. A save still waiting
  // for its delay when the engine shuts down is written then.
  engine.mock_state = new_mock_state(clone_storage(engine.storage), engine.runtime, engine.chaos);
  engine.mock_state->kept = std::move(kept_mock_states);
  engine.runtime->before_shutdown([state = std::weak_ptr<MockState>(engine.mock_state)] {
    if (auto shared = state.lock()) run_pending_mock_state_save(*shared);
  });
  // The mock servers load `mock.servers` themselves, on first use; their listeners are
  // slots of the registry of local servers.
  engine.mocks = new_mock_registry(clone_storage(engine.storage), engine.runtime, engine.chaos, engine.mock_state,
                                   engine.servers, config.first_mock_port);
  engine.first_use = first_use_hooks(engine.servers, engine.mocks);
  engine.schedules = std::make_shared<Scheduler>();
  // Schedule timers and the checks they started end while the runtime's threads still run.
  engine.runtime->before_shutdown([schedules = std::weak_ptr<Scheduler>(engine.schedules)] {
    if (auto scheduler = schedules.lock()) {
      scheduler->tasks->stop();
      (void)scheduler->tasks->wait_empty(std::chrono::seconds(5));
    }
  });
  // What history inserts left to be done (body files still being written, a pruning on
  // its way) is done before the blocking workers stop; a body file abandoned there leaves
  // its row to the next start-up's sweep.
  // (Held weakly: the hook keeps neither the connection nor the history's state alive.)
  engine.runtime->before_shutdown([db = std::weak_ptr<DbHandle>(engine.storage.db),
                                   upkeep = std::weak_ptr<HistoryUpkeep>(engine.storage.history_upkeep),
                                   responses_dir = engine.storage.responses_dir] {
    Storage storage;
    storage.db = db.lock();
    storage.history_upkeep = upkeep.lock();
    storage.responses_dir = responses_dir;
    if (storage.db && storage.history_upkeep) (void)finish_history_upkeep(storage, kHistoryUpkeepAtShutdown);
  });
  engine.active_load_test = std::make_shared<ActiveLoadTest>();
  // A running load test is stopped and finishes (stored, slot freed) while the threads run.
  engine.runtime->before_shutdown([slot = std::weak_ptr<ActiveLoadTest>(engine.active_load_test)] {
    if (auto running = slot.lock()) running->stop(kRunsAtShutdown);
  });
  engine.oauth_sign_in_cancel = std::make_shared<OAuthSignInCancel>();
  engine.live = std::make_shared<LiveSessions>();
  // The sessions end while the runtime's threads still run: a runtime shut down before
  // the engine's last copy goes would otherwise leave them nothing to end on.
  engine.runtime->before_shutdown([live = std::weak_ptr<LiveSessions>(engine.live)] {
    if (auto sessions = live.lock()) end_live_sessions(*sessions);
  });
  engine.graphql_schemas = std::make_shared<GraphqlSchemaCache>();
  engine.grpc_descriptors = std::make_shared<GrpcDescriptorCache>();
  engine.data_runs = std::make_shared<DataRunRegistry>();
  // Data runs end while the runtime's threads still run, each stored and announced as
  // cancelled.
  engine.runtime->before_shutdown([runs = std::weak_ptr<DataRunRegistry>(engine.data_runs)] {
    if (auto registry = runs.lock()) stop_data_runs(*registry, kRunsAtShutdown);
  });
  engine.flows = std::make_shared<FlowRuntime>();
  // Flow runs end while the runtime's threads still run, each with its summary settled.
  engine.runtime->before_shutdown([flows = std::weak_ptr<FlowRuntime>(engine.flows)] {
    if (auto runtime = flows.lock()) stop_flow_runs(*runtime, kRunsAtShutdown);
  });
  // Last, once every sender has stopped: the writes still waiting for the database are
  // kept aside for the next start, and so is any that comes to wait after this.
  engine.runtime->before_shutdown([upkeep = std::weak_ptr<HistoryUpkeep>(engine.storage.history_upkeep)] {
    if (auto held = upkeep.lock()) keep_waiting_writes_aside(*held);
  });

  // The collections, last: every registered folder is read again, or the demo is seeded.
  engine.collections = std::make_shared<CollectionStore>();
  engine.collections->read_files = lane_file_reader(engine.runtime);
  engine.collections->vault = std::make_shared<const SecretVault>(engine.storage.vault);
  link_secret_keepers_to_cache(*engine.storage.vault.keepers, engine.collections);
  // What the keychain holds, once, before the first listing marks what does not read.
  if (engine.storage.vault.store) {
    if (auto listed = engine.storage.vault.index->refresh(*engine.storage.vault.store, engine.storage.vault.service);
        !listed) {
      spdlog::warn("keychain: its entries could not be listed ({}); the collections mark no secret until they are",
                   listed.error().message);
    }
  }
  engine.collections->id_files = CORV_TRY(RequestIdFiles::load(engine.storage.db));
  engine.collections->data_dir = engine.data_dir;
  engine.collections->chained_request_ids = [](const SavedRequestItem& request) {
    return sent_chain_request_ids(saved_request_to_tab(request));
  };
  // The user's choices of chains to other collections; a document that does not read
  // allows none (a chain then asks again), and the start goes on.
  if (auto grants = load_chain_grants(engine.storage)) {
    set_chain_grants(*engine.collections, std::move(*grants));
  } else {
    spdlog::warn("chained values: {}; no chain to another collection is allowed until one is allowed again",
                 grants.error().display());
  }
  engine.diffs = std::make_shared<DiffStore>();
  start_collection_watcher(*engine.collections);
  if (!CORV_TRY(load_registered_collections(engine.storage, *engine.collections))) {
    CORV_TRY(seed_demo_collection_at_start(engine.storage, engine.collections, engine.data_dir));
  }
  {
    const NoBusyWait at_once;
    // Once, after the upgrade from a version that stored entries without an owner: each
    // taken by the owner this data folder knew; the listings then mark again what reads.
    if (auto adopted = adopt_entries_without_owner(engine.storage); adopted && *adopted > 0) {
      (void)reload_collection_cache(*engine.collections);
    }
    // Copies made on another keychain whose source reads on this one (a source of a
    // collection reads for the file that keeps it, once the collections are listed).
    (void)make_deferred_secret_copies(engine.storage);
  }
  // What imports that never finished left behind: staging folders and keychain entries.
  (void)transfer::sweep_import_staging(engine.storage, *engine.collections, engine.data_dir / "collections");
  return engine;
}

std::shared_future<void> restart_servers_left_running(const CoreEngine& engine) {
  auto tried = std::make_shared<std::promise<void>>();
  std::shared_future<void> done = tried->get_future().share();
  auto tasks = TaskGroup::create();
  // The task ends (cancelled) while the runtime's threads still run.
  engine.runtime->before_shutdown([tasks] {
    tasks->stop();
    (void)tasks->wait_empty(kRestartsAtShutdown);
  });
  (void)tasks->spawn(boost::asio::make_strand(engine.runtime->io()), restart_servers(engine, std::move(tried)));
  return done;
}

std::shared_ptr<LocalServer> local_server(const CoreEngine& engine, std::string_view id) {
  return engine.servers ? engine.servers->find(id) : nullptr;
}

void stop_runs(const CoreEngine& engine, std::chrono::milliseconds wait) {
  // The engine is stopping: from here on no wait for a held database holds it up (a run's
  // record, a send's rows); what still waits is kept aside once the runtime shuts down.
  if (engine.storage.db) engine.storage.db->stop_busy_waits();
  if (engine.data_runs) stop_data_runs(*engine.data_runs, wait);
  if (engine.flows) stop_flow_runs(*engine.flows, wait);
  if (engine.active_load_test) engine.active_load_test->stop(wait);
}

bool stop_local_servers(const CoreEngine& engine, std::chrono::milliseconds wait) {
  return !engine.servers || engine.servers->stop_all(wait);
}

std::string fatal_startup_message(const CoreError& error) {
  return fmt::format("Failed to initialize Corvanite CoreEngine: {}", error.debug());
}

}  // namespace corvanite
