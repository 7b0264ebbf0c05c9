#include "core/pipeline/execute.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "core/chaining/chain_responses.h"
#include "core/pipeline/chain_run.h"
#include "core/pipeline/inheritance.h"
#include "core/pipeline/outbound_chaos.h"
#include "core/pipeline/send_database_wait.h"
#include "core/pipeline/stored_copy.h"
#include "core/context/send_context.h"
#include "core/http/request_head.h"
#include "core/http/send_request.h"
#include "core/http/stored_result.h"
#include "core/models/local_servers.h"
#include "core/runtime/blocking.h"
#include "core/runtime/deadlines.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/database.h"
#include "core/storage/db_lane.h"
#include "core/storage/history.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/kept_body_files.h"
#include "core/storage/waiting_latest_responses.h"
#include "core/storage/store_retry.h"
#include "core/pipeline/kept_send_records.h"
#include "core/storage/proxy_password.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/secret_vault.h"
#include "core/url/url.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "core/util/uuid.h"

namespace corvanite::pipeline {

bool is_debug_url_alias(std::string_view url) { return trim_unicode_whitespace(url).starts_with(kDebugAliasPrefix); }

std::string expand_debug_url_alias(std::string_view url, std::uint16_t port) {
  const std::string_view trimmed = trim_unicode_whitespace(url);
  if (!trimmed.starts_with(kDebugAliasPrefix)) return std::string(url);
  std::string_view rest = trimmed.substr(kDebugAliasPrefix.size());
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return fmt::format("http://127.0.0.1:{}/__debug/{}", port, rest);
}

namespace {

//! Whether the port's decimal digits are in the text once the tabs and line breaks that
//! the URL parser drops are gone. They are whenever the parsed port is this one (leading
//! zeros only come before them), so a text without them is not parsed to find that out.
bool may_name_port(std::string_view url, std::uint16_t port) {
  const std::string digits = std::to_string(port);
  if (url.find_first_of("\t\n\r") == std::string_view::npos) return url.find(digits) != std::string_view::npos;
  std::string kept;
  for (const char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') kept.push_back(c);
  }
  return kept.find(digits) != std::string::npos;
}

}  // namespace

bool is_test_server_url(std::string_view url, std::uint16_t port, TestServerPaths paths) {
  if (!may_name_port(url, port)) return false;
  std::string text(trim_unicode_whitespace(url));
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto parsed = url::parse_url(text);
  if (!parsed) return false;
  if (parsed->scheme != "http" && parsed->scheme != "ws") return false;
  const std::string host = parsed->host.value_or("");
  if (host != "localhost" && host != "127.0.0.1") return false;
  // The test server's port is never either scheme's default, so a written port survives
  // parsing as is.
  if (parsed->port != port) return false;
  return paths == TestServerPaths::Any || parsed->pathname().starts_with("/__debug");
}

Result<std::string> resolve_client_cert_passphrase(const SecretVault& vault, const std::string& field) {
  if (field.size() < 10 || !field.starts_with(kKeychainPrefix)) return field;
  return read_referenced_secret(vault, "Network field 'client_cert_passphrase'", field, [](const CoreError& error) {
    return CoreError{CoreErrorKind::SecretVaultError,
                     "Client certificate passphrase is not available in the OS keychain: " + error.display()};
  });
}

namespace {

//! What a recorded send leaves for later: a body file's write runs on the blocking pool,
//! soon; the history's own upkeep (its index step, its pruning) after a timer of the
//! runtime's, on the history's lane, behind the recordings queued there. (A timer's
//! callback runs on one of the runtime's threads, so the pool is there while it runs.)
HistoryLaterWork history_later_work(const SendContext& engine) {
  boost::asio::thread_pool* pool = &blocking_pool(*engine.runtime);
  Deadlines* timers = &deadlines_of(*engine.runtime);
  std::weak_ptr<HistoryUpkeep> upkeep = engine.storage.history_upkeep;
  HistoryLaterWork later;
  later.run = [pool](std::move_only_function<void()> job) { post_blocking_job(*pool, std::move(job)); };
  later.run_after = [upkeep, timers](std::chrono::milliseconds delay, std::move_only_function<void()> job) {
    (void)timers->add(Deadlines::Clock::now() + delay, [upkeep, job = std::move(job)]() mutable {
      if (auto held = upkeep.lock()) held->lane.post(std::move(job));
    });
  };
  return later;
}

//! What the result says beyond the response: the authentication report, then warnings
//! for unresolved variables and why a limit left some unresolved.
void complete_sent_result(const PreparedRequest& prepared, HttpExecutionResult& result) {
  const RequestTabState& tab = prepared.tab;
  if (tab.auth.type != AuthType::Inherit && tab.auth.type != AuthType::None) {
    AuthReport report;
    report.scheme = prepared.auth_scheme;
    report.source = prepared.auth_source;
    report.notes = prepared.auth_notes;
    if (result.auth) {
      for (auto& note : result.auth->notes) report.notes.push_back(std::move(note));
      report.exchanges = std::move(result.auth->exchanges);
    }
    result.auth = std::move(report);
  }
  for (const auto& name : prepared.unresolved_variables) {
    if (name.starts_with("$chain")) {
      result.warnings.push_back("Chained value {{" + name + "}} could not be resolved; it was sent as literal text.");
    } else {
      result.warnings.push_back("Variable {{" + name +
                                "}} has no value in the active environment; it was sent as literal text.");
    }
  }
  for (const auto& warning : prepared.template_warnings) result.warnings.push_back(warning);
}

//! What of a send's recording is still to be written (kept_send_records.h), shared by its
//! first try, the frame that waits for that, and the rows waiting for the database.
using SendRecordsLeft = SendRecords;

//! Writes what `left` names: the latest response (`response`), then the history row
//! (`row`), in one commit (one already open on this thread, a batch of the history's lane,
//! takes both as it is). What was written is taken off `left` once its commit is made. The
//! first failure is returned.
Status write_send_records(const SendContext& engine, const std::shared_ptr<SendRecordsLeft>& left) {
  const HistoryInsert& row = *left->row;
  std::unique_ptr<CommitGroup> one_commit;
  if (left->latest && left->history) {
    auto opened = CommitGroup::open(engine.storage.db);
    // A database held past the busy timeout is one failure of the try, not one per row.
    if (!opened && is_worth_trying_again(opened.error())) return std::unexpected(std::move(opened).error());
    if (opened) one_commit = std::move(*opened);
  }
  Status first;
  struct Written {
    bool latest = false;
    bool history = false;
  } written;
  if (left->latest) {
    Status latest = record_chain_response(engine.storage, left->collection_id, left->request_id, left->status_code,
                                          left->response, left->recorded_at);
    if (latest) written.latest = true;
    else first = std::move(latest);
  }
  // Inside a transaction that SQLite rolled back itself this fails with the cause
  // (lock_db), rather than committing on its own.
  if (left->history) {
    auto inserted = insert_history_entry_now_finish_later(engine.storage, row, history_later_work(engine));
    if (inserted) written.history = true;
    else if (first) first = std::unexpected(std::move(inserted).error());
  }
  // A group of this recording's own (the batch's could not begin) decides for this
  // recording alone: the rows it did not keep are tried again, with their ids.
  if (one_commit) {
    if (Status committed = one_commit->commit(); !committed) return committed;
  }
  // Inside a batch of the lane, the batch's one commit decides. (The storage only for rows
  // that waited with their body in its file.)
  std::optional<Storage> sweeps;
  if (left->body_file) sweeps = engine.storage;
  DbLane::when_batch_done([left, written, sweeps = std::move(sweeps)](const Status& batch) {
    if (!batch) return;
    if (written.latest) {
      left->latest = false;
      left->latest_mark = {};
    }
    if (written.history) left->history = false;
    if (!left->any() && left->body_file && sweeps) {
      // Its body file goes unless the row keeps the body there (or another write names it).
      std::vector<std::string> paths{left->body_file->path};
      left->body_file.reset();
      sweep_offloaded_files(*sweeps, std::move(paths));
    }
  });
  return first;
}

//! The first try of a send's rows, for at most the busy timeout while the database is
//! held, as every write that may meet it held is tried (store_retry.h): each try fails at
//! once, and the pause between them holds no lock, so that readers (whom the log lets read
//! meanwhile) are not held up for the timeout. This runs on the history's lane, which
//! serves no command.
Status write_send_records_within_busy_timeout(const SendContext& engine, const PreparedRequest& prepared,
                                              const std::shared_ptr<SendRecordsLeft>& left) {
  DbHandle& db = *engine.storage.db;
  SendDatabaseWait* const wait = prepared.database_wait.get();
  Status written = write_while_held_here(db, wait ? wait->tries(db) : HeldWriteTries::answered_within(db),
                                         [&engine, &left] { return write_send_records(engine, left); });
  if (!written && wait) wait->note(written.error());
  return written;
}

//! The recording of a send: the latest response of a saved request, then the history
//! row; the result gets its masked URL. A row that could not be written is the failure,
//! and stays in `left` for another try.
Status record_sent_result(const SendContext& engine, const ExecScope& scope, const PreparedRequest& prepared,
                          HttpExecutionResult& result, const std::shared_ptr<SendRecordsLeft>& left) {
  // One mask for every copy this send stores.
  auto mask = std::make_shared<const StorageMask>(storage_mask_of(prepared, result.request_headers));
  StoredResponse response = mask->response(result);
  HistoryRecordCopy copy = history_copy_of(prepared, result, *mask, response);
  result.stored_url = copy.insert.url;
  result.storage_mask = std::move(mask);
  // Only requests saved in a collection keep their latest response. The row keeps what
  // the server answered (a later send chains it), hiding only this send's own secrets.
  // Each collection keeps its own: the request's own collection's (request ids repeat).
  std::optional<std::string> latest_in =
      engine.collections
          ? latest_response_collection_id(*share_collection_list(*engine.collections), prepared.tab, result.request_id)
          : std::nullopt;
  left->latest = latest_in.has_value();
  if (latest_in) left->collection_id = std::move(*latest_in);
  left->history = !scope.skip_history;
  if (!left->any()) return {};
  left->recorded_at = now_rfc3339_utc();
  copy.insert.created_at = left->recorded_at;
  // The row's identity from its first try on: a try again of a row that did commit adds
  // nothing.
  copy.insert.id = thread_uuid_v4();
  left->request_id = result.request_id;
  left->status_code = result.status_code;
  // Kept for another try, whether this one fails now or with the commit of its batch.
  left->row = std::move(copy.insert);
  left->response = std::move(response);
  // Behind rows that wait for the database this send's rows wait too, without a try of
  // their own: they land in the order of their sends.
  const auto& upkeep = engine.storage.history_upkeep;
  if (upkeep && upkeep->waiting_writes->queued()) {
    if (prepared.database_wait) prepared.database_wait->note(database_held_error());
    return std::unexpected(database_held_error());
  }
  return write_send_records_within_busy_timeout(engine, prepared, left);
}

//! What of the send's recording is waiting, every row of it: "history entry", "latest
//! response", or "history entry and the latest response".
std::string_view waiting_rows_name(const SendRecordsLeft& left) {
  if (left.history && left.latest) return "history entry and the latest response";
  return left.history ? "history entry" : "latest response";
}

//! The send's warning that its rows wait for the database, naming every row that waits.
std::string waiting_rows_warning(const SendRecordsLeft& left) {
  const bool both = left.history && left.latest;
  return fmt::format("The {} {} waiting for the database, which another program holds; {} written when the "
                     "database is free",
                     waiting_rows_name(left), both ? "are" : "is", both ? "they are" : "it is");
}

//! The send's warning that its rows could not wait for the database: as many writes wait
//! as a stop can keep, or (`why`) their body could not be put in its file.
std::string refused_rows_warning(const SendRecordsLeft& left, const CoreError* why = nullptr) {
  const bool both = left.history && left.latest;
  if (why != nullptr) {
    return fmt::format("The {} {} not written: {} could not wait for the database, which another program holds: {}",
                       waiting_rows_name(left), both ? "were" : "was", both ? "they" : "it", why->display());
  }
  return fmt::format("The {} {} not written: the database, which another program holds, has as many writes "
                     "waiting for it as can be kept",
                     waiting_rows_name(left), both ? "were" : "was");
}

//! What readers of the request's latest response see while it waits (load_chain_response):
//! its columns as its row will hold them.
WaitingLatestResponses::Mark list_waiting_latest(const HistoryUpkeep& upkeep, const SendRecordsLeft& left) {
  auto columns = chain_response_columns(left.response);
  if (!columns) return {};
  auto waiting = std::make_shared<WaitingLatestResponse>();
  waiting->collection_id = left.collection_id;
  waiting->request_id = left.request_id;
  waiting->recorded_at = left.recorded_at;
  waiting->status_code = left.status_code;
  waiting->headers_json = std::move(columns->headers_json);
  waiting->cookies_json = std::move(columns->cookies_json);
  waiting->body = left.response.body;
  waiting->body_size = left.response.body ? left.response.body->size() : 0;
  return list_waiting_latest_response(upkeep.waiting_latest, std::move(waiting));
}

//! Hands what is left of a send's recording to the rows waiting for the database
//! (wait_for_another_try): tried again there in their order, and kept aside if the engine
//! stops first; the send's result (`sent`) says so in its warnings. Its body goes to its
//! body file first, which the entry kept aside names, and its latest response is listed
//! for readers meanwhile. On the history's lane. False when it was given up (past the
//! bounds, or its body not in a file): the result says so at once.
bool wait_for_database(const SendContext& engine, std::shared_ptr<SendRecordsLeft> left,
                       std::optional<HttpExecutionResult>& sent) {
  const std::shared_ptr<HistoryUpkeep> upkeep = engine.storage.history_upkeep;
  if (!upkeep || !left->row) return false;
  const std::string warning = waiting_rows_warning(*left);
  const std::string refusal = refused_rows_warning(*left);
  const HistoryInsert& insert = *left->row;
  if (!left->body_file && !insert.response_body.empty()) {
    auto kept = keep_body_in_file(engine.storage, insert.response_body, insert.response_body_sha256);
    if (!kept) {
      spdlog::warn("The {} of {} {} could not wait for the database: {}", waiting_rows_name(*left),
                   kHttpMethodNames[static_cast<std::size_t>(insert.method)], insert.url, kept.error().display());
      if (sent) sent->warnings.push_back(refused_rows_warning(*left, &kept.error()));
      return false;
    }
    left->body_file = std::move(*kept);
  }
  WaitingWrite waiting;
  waiting.what = fmt::format("{} of {} {}", waiting_rows_name(*left),
                             kHttpMethodNames[static_cast<std::size_t>(insert.method)], insert.url);
  waiting.bytes = sizeof(SendRecordsLeft) + insert.request_body.size() + insert.response_body.size() +
                  (left->response.body ? left->response.body->size() : 0);
  waiting.write = [engine, left]() -> Status {
    if (!left->any()) return {};
    return write_send_records(engine, left);
  };
  waiting.keep_aside = [left]() { return kept_send_records_entry(*left); };
  if (left->latest) left->latest_mark = list_waiting_latest(*upkeep, *left);
  if (!wait_for_another_try(upkeep, std::move(waiting))) {
    left->latest_mark = {};
    if (left->body_file) {
      std::vector<std::string> paths{left->body_file->path};
      left->body_file.reset();
      sweep_offloaded_files(engine.storage, std::move(paths));
    }
    if (sent) sent->warnings.push_back(refusal);
    return false;
  }
  if (sent) sent->warnings.push_back(warning);
  return true;
}

//! What the recording of a send reads, owned by the recording: the frame that waits for
//! it may be gone when it runs (after an abandoned wait has given up).
struct SendRecord {
  SendContext engine;
  ExecScope scope;
  std::shared_ptr<const PreparedRequest> prepared;
  std::shared_ptr<SendRecordsLeft> left = std::make_shared<SendRecordsLeft>();
};

//! The one road of a send's recording, whoever waits for it: completes the result (when
//! the send gave one), records it, lets go of what it holds, and then calls `resume` with
//! how the recording went, once the commit that holds its row is made, so that no reply
//! ever precedes its row. It runs on the history's lane, never on the thread that hands
//! it over (a runtime thread, which serves commands: the try may wait out the busy
//! timeout), and recordings queued there share its next commit; without a lane (a storage
//! without upkeep), the blocking pool records them. A row that met the database held is
//! handed to the rows waiting for it (wait_for_database) and the result says so in its
//! warnings: the caller is resumed after this one try. A runner's data shared with the
//! scope (a flow's context) has no other holder by the time `resume` runs, or the
//! runner's next write would copy it.
void record_after_send(std::shared_ptr<SendRecord> kept, std::shared_ptr<std::optional<HttpExecutionResult>> sent,
                       std::move_only_function<void(Status)> resume) {
  const std::shared_ptr<HistoryUpkeep> upkeep = kept->engine.storage.history_upkeep;
  boost::asio::thread_pool& pool = blocking_pool(*kept->engine.runtime);
  auto record = [kept = std::move(kept), sent = std::move(sent), resume = std::move(resume)]() mutable {
    Status recorded;
    if (*sent) {
      complete_sent_result(*kept->prepared, **sent);
      recorded = record_sent_result(kept->engine, kept->scope, *kept->prepared, **sent, kept->left);
    }
    SendContext engine = kept->engine;
    std::shared_ptr<SendRecordsLeft> left = kept->left;
    kept.reset();
    // At once, so that the recordings behind this one in its batch wait behind it too.
    bool waiting = false;
    if (!recorded && left->any() && is_worth_trying_again(recorded.error())) {
      waiting = wait_for_database(engine, left, *sent);
      if (waiting) recorded = {};
    }
    // Recordings queued behind one another share one commit: the caller goes on once the
    // batch this one ran in is committed (at once off the lane), told when it was not.
    DbLane::when_batch_done([resume = std::move(resume), recorded = std::move(recorded), sent = std::move(sent),
                             engine = std::move(engine), left = std::move(left), waiting](const Status& batch) mutable {
      if (!waiting && recorded && !batch) {
        recorded = batch;
        if (left->any() && is_worth_trying_again(batch.error()) && wait_for_database(engine, left, *sent)) recorded = {};
      }
      sent.reset();
      left.reset();
      resume(std::move(recorded));
    });
  };
  if (!upkeep) {
    post_blocking_job(pool, std::move(record));
  } else {
    upkeep->lane.post(std::move(record));
  }
}

//! record_after_send for a frame that awaits it: resumed on its own executor, always
//! through a post (the recording may end on this very thread, inside the call).
boost::asio::awaitable<Status> record_after_send(std::shared_ptr<SendRecord> kept,
                                                 std::shared_ptr<std::optional<HttpExecutionResult>> sent) {
  auto initiate = [](auto handler, std::shared_ptr<SendRecord> kept,
                     std::shared_ptr<std::optional<HttpExecutionResult>> sent) {
    auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
    record_after_send(std::move(kept), std::move(sent),
                      [handler = std::move(handler), work = std::move(work)](Status recorded) mutable {
                        auto executor = work.get_executor();
                        boost::asio::post(executor, [handler = std::move(handler),
                                                     recorded = std::move(recorded)]() mutable {
                          std::move(handler)(std::move(recorded));
                        });
                      });
  };
  auto waiting = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Status)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(kept), std::move(sent));
  co_return co_await std::move(waiting);
}

//! A recording that failed does not fail the send (its answer stands): it is logged without
//! the send's own texts, and told on the send's event channel after its last event.
void note_failed_recording(const Status& recorded, const SendRecordsLeft& left, const EventSink& on_event,
                           std::uint32_t last_seq, std::chrono::steady_clock::time_point started) {
  if (recorded) return;
  const std::string what = left.history ? "history entry" : "latest response";
  spdlog::warn("A send's {} was not recorded: {}", what, recorded.error().display());
  if (!on_event) return;
  StreamTelemetryEvent event;
  event.seq = last_seq + 1;
  event.timestamp_ms = format_elapsed_ms(std::chrono::steady_clock::now() - started);
  event.phase = "History";
  event.message = fmt::format("The {} was not recorded: {}", what, recorded.error().display());
  on_event(std::move(event));
}

}  // namespace

boost::asio::awaitable<Result<HttpExecutionResult>> execute_prepared_request(SendContext engine, ExecScope scope,
                                                                             std::shared_ptr<PreparedRequest> held,
                                                                             EventSink on_event,
                                                                             StreamSink on_stream) {
  PreparedRequest& prepared = *held;
  RequestTabState& tab = prepared.tab;
  // The address alias and the built-in test server, started when the URL points at it
  // (the alias always does). The port is the one the server is bound to, or will be.
  std::uint16_t debug_port = test_server_port(engine);
  if (has_test_server(engine) && (is_debug_url_alias(tab.url) || is_test_server_url(tab.url, debug_port))) {
    auto start = [engine]() { return start_test_server_on_first_use(engine); };
    auto started = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(start));
    if (!started) co_return std::unexpected(std::move(started).error());
    debug_port = *started;
  }
  tab.url = expand_debug_url_alias(tab.url, debug_port);
  // The client-certificate passphrase, read as the entry of the level the settings come from.
  const SecretVault network_vault = collection_vault(engine.storage.vault, prepared.network_collection_id);
  auto passphrase = resolve_client_cert_passphrase(network_vault, tab.network.client_cert_passphrase);
  if (!passphrase) co_return std::unexpected(std::move(passphrase).error());
  if (*passphrase != tab.network.client_cert_passphrase && !passphrase->empty()) {
    prepared.secret_values.push_back(*passphrase);
  }
  // A proxy password kept in the keychain goes into the URL the hop dials, and only there;
  // the history copy masks it like the other secrets.
  if (tab.network.proxy_mode != ProxyMode::None && !tab.network.proxy_url.empty()) {
    const auto password_reference = proxy_url_password_reference(tab.network.proxy_url);
    auto proxy_url = resolve_proxy_password(network_vault, tab.network.proxy_url);
    if (!proxy_url) co_return std::unexpected(std::move(proxy_url).error());
    tab.network.proxy_url = std::move(*proxy_url);
    if (password_reference) {
      if (auto password = get_secret(network_vault, *password_reference); password && !password->empty()) {
        prepared.secret_values.push_back(std::move(*password));
      }
    }
  }
  // Chaos Mode on outbound sends: a drop fails here, an injected error answers in the
  // server's place, the rest is carried out on the result.
  auto chaos = co_await apply_outbound_chaos(engine, tab, scope.cancel_key.value_or(tab.id));
  if (!chaos) co_return std::unexpected(std::move(chaos).error());
  // A plain send hands its result from its lane straight to the recording (record_after_send),
  // which resumes this frame once the row is committed, or waits for the database: one
  // hand-off each way, and none back to this thread in between. Chaos that answered in the server's place, or that
  // still has a body to damage, records once that is done, by the same road.
  const bool record_from_send = !chaos->invented && !chaos->pending;
  auto kept = std::make_shared<SendRecord>(engine, scope, held);
  const std::shared_ptr<SendRecordsLeft> left = kept->left;
  auto recorded = std::make_shared<Status>();
  // A recording that fails is told on the event channel behind the send's own events.
  const auto send_started = std::chrono::steady_clock::now();
  auto last_seq = std::make_shared<std::atomic<std::uint32_t>>(0);
  const EventSink tell_recording = on_event;
  if (on_event && !chaos->invented) {
    on_event = [sink = std::move(on_event), last_seq](StreamTelemetryEvent event) {
      last_seq->store(event.seq, std::memory_order_relaxed);
      sink(std::move(event));
    };
  }
  // The send. It does not change the tab: the history copy is made from `prepared`
  // afterwards.
  HttpExecutionResult result;
  if (chaos->invented) {
    result = std::move(*chaos->invented);
  } else {
    AfterSend after;
    if (record_from_send) {
      after = [kept = std::move(kept), recorded](std::shared_ptr<std::optional<HttpExecutionResult>> sent,
                                                 std::move_only_function<void()> resume) mutable {
        record_after_send(std::move(kept), std::move(sent),
                          [recorded = std::move(recorded), resume = std::move(resume)](Status status) mutable {
                            *recorded = std::move(status);
                            recorded.reset();
                            resume();
                          });
      };
    }
    // The tab is read where it stands, held by the task while it runs.
    std::shared_ptr<const RequestTabState> sent_tab(held, &tab);
    auto sent = co_await engine_execute(*engine.runtime, engine.http, scope, std::move(sent_tab), std::move(*passphrase),
                                        std::move(on_event), kMaxResponseBodyBytes, std::move(on_stream),
                                        std::move(after));
    if (!sent) {
      // The failure's message may quote what the send placed (its host, its URL).
      if (scope.on_storage_mask) scope.on_storage_mask(std::make_shared<const StorageMask>(storage_mask_of(prepared)));
      co_return std::unexpected(std::move(sent).error());
    }
    result = std::move(*sent);
  }
  if (!record_from_send) {
    if (chaos->pending) {
      // A damaged body is previewed again: on the blocking pool, as the send previews one.
      auto finish = [&engine, &result, pending = std::move(*chaos->pending)]() mutable -> Status {
        finish_outbound_chaos(engine, std::move(pending), result);
        return {};
      };  // named before the co_await: see spawn_blocking
      (void)co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(finish));
    }
    // The result is the recording's while it runs, and this frame's again once it is done.
    auto slot = std::make_shared<std::optional<HttpExecutionResult>>(std::move(result));
    *recorded = co_await record_after_send(std::move(kept), slot);
    result = std::move(**slot);
  }
  note_failed_recording(*recorded, *left, tell_recording, last_seq->load(std::memory_order_relaxed), send_started);
  if (scope.on_storage_mask && result.storage_mask) scope.on_storage_mask(result.storage_mask);
  co_return result;
}

boost::asio::awaitable<Result<HttpExecutionResult>> run_request_boxed(SendContext engine, ExecScope scope,
                                                                      RequestTabState tab, EventSink on_event) {
  struct RunState {
    SendContext engine;
    ExecScope scope;
    RequestTabState tab;
    EventSink on_event;
  };
  // Made in place: a temporary moved into the box would move the tab twice.
  auto state = std::make_unique<RunState>(std::move(engine), std::move(scope), std::move(tab), std::move(on_event));
  // The road takes what the box holds: nothing in it is read again.
  auto run = run_chained_request(std::move(state->engine), std::move(state->scope), std::move(state->tab), {},
                                 std::move(state->on_event));
  auto result = co_await std::move(run);
  co_return result;
}

}  // namespace corvanite::pipeline
