/*
 * Turns the JSON a script passes to send into a request tab, runs the tab through the chained
 * request run and gives a JSON answer to the callback. send starts, queues or refuses a job; start
 * launches its coroutine on a send lane, and finished passes the freed slot to the next waiting
 * job. mutex_ guards the counter, the queue, the list of running sends and the stop flag, while
 * the other members are read without it because nothing here changes them after construction. The
 * stop flag is never cleared, so a sender cannot be reused after stop_sends.
 */
#include "core/pipeline/script_send.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/pipeline/chain_values.h"
#include "core/pipeline/script_handoff.h"
#include "core/pipeline/chain_run.h"
#include "core/reader/record_table.h"
#include "core/runtime/runtime.h"
#include "core/storage/global_network_settings.h"
#include "core/util/text.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace asio = boost::asio;
using reader::Presence;

namespace {

// Keeps order and repeated keys. The trim only decides whether a key is blank: a key of two spaces
// drops the row, while " a " is kept with its spaces.
std::vector<KeyValueRow> sent_rows(const std::vector<ScriptKv>& rows) {
  std::vector<KeyValueRow> out;
  for (const auto& row : rows) {
    if (trim_unicode_whitespace(row.key).empty()) continue;
    out.push_back(KeyValueRow{uuid_v4(), row.key, row.value, "", !row.disabled});
  }
  return out;
}

//! What a send's run uses while it is awaited, in one heap block of its own.
struct SendState {
  SendContext engine;
  ExecScope scope;
  RequestTabState tab;
  std::vector<std::string> chain;
  std::optional<std::string> collection_id;
  std::vector<std::string> read_secrets;
};

//! Gives the tab its network settings, or the answer that refuses the send: one nested
//! deeper than kMaxScriptSendDepth fails as a loop of the chain would.
std::optional<std::string> ready_to_send(const SendContext& engine, const std::vector<std::string>& chain,
                                         RequestTabState& tab) {
  // The new send counts as one more level: a chain of 7 ids gives 8 and passes, a chain of 8 gives
  // 9 and is refused before any settings are loaded.
  if (chain.size() + 1 > kMaxScriptSendDepth) {
    return script_send_error_answer(chain_loop_error(engine.collections.get(), chain, tab.id).display());
  }
  // A send that never ended would hold the script, whose clock does not run meanwhile.
  auto network = load_global_network_settings(engine.storage);
  if (!network) return script_send_error_answer(network.error().display());
  const auto timeout_when_none = engine.script_send_timeout.value_or(std::chrono::milliseconds(kScriptSendTimeoutMs));
  // The clamp keeps the fallback at 1 ms or more, since a fallback of 0 would again mean no
  // timeout, and it makes the narrowing to 32 bits lossless.
  tab.network = script_send_network(std::move(*network), static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                                                              timeout_when_none.count(), 1, UINT32_MAX)));
  tab.network_inherit = false;
  return std::nullopt;
}

//! The answer of a finished send: the result's own body, its first 10 MiB as text.
std::string answer_of(const Result<HttpExecutionResult>& result) {
  if (!result) return script_send_error_answer(result.error().display());
  // The pair's second value says whether the text was cut; it goes into the response summary so
  // that a shortened body is marked as such.
  const auto body = script_body_text(*result->body);
  return script_send_response_answer(script_response_from_execution(*result, body.second), body.first);
}

}  // namespace

// Only url and method must be present. The spec is static because callers get a reference to it,
// and it points at the static field table.
const reader::RecordSpec<SendSpec>& describe_record(reader::tag<SendSpec>) {
  static constexpr std::array kFields{
      CORV_FIELD(SendSpec, url, Presence::Required),
      CORV_FIELD(SendSpec, method, Presence::Required),
      CORV_FIELD(SendSpec, headers),
      CORV_FIELD(SendSpec, body_mode),
      CORV_FIELD(SendSpec, body),
      CORV_FIELD(SendSpec, urlencoded),
      CORV_FIELD(SendSpec, environment_read),
  };
  static constexpr reader::RecordSpec<SendSpec> kSpec{"SendSpec", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(SendSpec)

RequestTabState script_send_tab(const SendSpec& spec) {
  // The mode names are compared exactly, and any other name leaves the body settings of the new
  // tab as they are. The auth type is set to None whatever the default configuration holds.
  RequestTabState tab = new_request_tab("script-" + uuid_v4(), std::string(kScriptSendTabName));
  tab.method = parse_http_method(spec.method);
  tab.url = spec.url;
  tab.headers = sent_rows(spec.headers);
  tab.auth = default_auth_config();
  tab.auth.type = AuthType::None;
  if (spec.body_mode == "raw") {
    tab.body_mode = BodyMode::Raw;
    tab.body = spec.body;
    // The whole text must parse as JSON: {"a":1} is sent as Json, but {"a":{{x}}} is Text, because
    // the placeholder is still unresolved here.
    tab.raw_language = nlohmann::json::accept(spec.body) ? RawBodyLanguage::Json : RawBodyLanguage::Text;
  } else if (spec.body_mode == "url_encoded") {
    tab.body_mode = BodyMode::UrlEncoded;
    tab.url_encoded = sent_rows(spec.urlencoded);
  }
  return tab;
}

// Only 0 is replaced: with the default fallback 0 becomes 30000, while a global timeout of 5000
// stays 5000, and so does one longer than the fallback.
NetworkSettings script_send_network(NetworkSettings global, std::uint32_t timeout_when_none) {
  if (global.timeout_ms == 0) global.timeout_ms = timeout_when_none;
  return global;
}

boost::asio::awaitable<std::string> script_send_request(SendContext engine, ExecScope scope, RequestTabState tab,
                                                        std::vector<std::string> chain,
                                                        std::optional<std::string> collection_id,
                                                        std::vector<std::string> read_secrets) {
  // These checks run when the coroutine does, not when send is called, so a refusal here comes
  // back as an ordinary answer and still holds an in-flight slot until then.
  if (auto refused = ready_to_send(engine, chain, tab)) co_return std::move(*refused);
  // The run's state stays in one heap block while it is awaited; no event or stream sink.
  auto state = std::make_unique<SendState>(SendState{std::move(engine), std::move(scope), std::move(tab),
                                                     std::move(chain), std::move(collection_id),
                                                     std::move(read_secrets)});
  // state is a local of this coroutine, so the engine and scope handed over here outlive the
  // awaited run.
  auto run = run_chained_request(state->engine, state->scope, std::move(state->tab), std::move(state->chain), {}, {},
                                 std::move(state->collection_id), std::move(state->read_secrets));
  auto result = co_await std::move(run);
  co_return answer_of(result);
}

// The object must be owned by a shared_ptr from the start, because start and as_send_function call
// shared_from_this. The constructor is private, which rules out make_shared. A missing collection
// id is stored as an empty string, so start later passes on an optional that always has a value.
std::shared_ptr<ScriptRequestSender> ScriptRequestSender::create(SendContext engine, ExecScope scope,
                                                                 std::vector<std::string> chain,
                                                                 std::optional<std::string> collection_id,
                                                                 ScriptSecretValues secrets,
                                                                 std::vector<std::string> read_before) {
  // A script's sends are in flight under their own ids, never under the running send's key,
  // and each is an execution of its own.
  scope.cancel_key.reset();
  scope.execution_id.reset();
  return std::shared_ptr<ScriptRequestSender>(new ScriptRequestSender(std::move(engine), std::move(scope),
                                                                      std::move(chain),
                                                                      collection_id.value_or(std::string()),
                                                                      std::move(secrets), std::move(read_before)));
}

//! One send in flight: it runs on a send lane, where its cancellation slot is set, where
//! stop_sends emits, and where it ends; `ended` is touched on that lane only.
struct ScriptRequestSender::Running {
  explicit Running(asio::io_context::executor_type on) : lane(std::move(on)) {}
  asio::io_context::executor_type lane;
  asio::cancellation_signal signal;
  bool ended = false;
};

ScriptRequestSender::ScriptRequestSender(SendContext engine, ExecScope scope, std::vector<std::string> chain,
                                         std::string collection_id, ScriptSecretValues secrets,
                                         std::vector<std::string> read_before)
    : engine_(std::move(engine)), scope_(std::move(scope)), chain_(std::move(chain)),
      collection_id_(std::move(collection_id)), secrets_(std::move(secrets)), read_before_(std::move(read_before)) {}

// Joins both sources without repeats: {a, b} from this phase and {b, c} from before give {a, b,
// c}.
std::vector<std::string> ScriptRequestSender::read_secrets(const std::vector<std::string>& environment_read) const {
  std::vector<std::string> values = script_read_secret_values(secrets_, environment_read);
  for (const std::string& value : read_before_) {
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  }
  return values;
}

void ScriptRequestSender::send(std::string_view spec_text, Done done) {
  auto spec = reader::read_json_text<SendSpec>(spec_text, reader::ReadMode::Stored);
  if (!spec) {
    done(script_send_error_answer("pm.sendRequest: bad request: " + spec.error().message));
    return;
  }
  // Parsing and building the tab happen before the lock is taken, so concurrent callers do not
  // wait on that work.
  Waiting job{script_send_tab(*spec), read_secrets(spec->environment_read), std::move(done)};
  std::optional<std::string> refused;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    // With 8 sends in flight the ninth waits; once 1024 are waiting as well, the next one is
    // refused.
    if (in_flight_ >= kMaxScriptSendsInFlight) {
      if (waiting_.size() < kMaxScriptSendsWaiting) {
        waiting_.push_back(std::move(job));
        return;
      }
      refused = fmt::format("pm.sendRequest: {} requests are waiting already; await some before sending more",
                            kMaxScriptSendsWaiting);
    } else {
      // The slot is taken under the same lock as the check, before start runs, so two callers
      // cannot both claim the last one. From here start or finished must give it back.
      ++in_flight_;
    }
  }
  if (refused) {
    // Answered after the lock is released, since the callback may call send again and the mutex is
    // not recursive. job is still whole here, as the branch that moves it into the queue returns.
    job.done(script_send_error_answer(*refused));
    return;
  }
  start(std::move(job));
}

void ScriptRequestSender::stop_sends() {
  std::vector<std::shared_ptr<Running>> running;
  std::deque<Waiting> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // A copy, not a swap: finished still removes each entry when its send ends.
    running = running_;
    // The dropped jobs are destroyed when the function returns, so their callbacks are released
    // outside the lock and without being called.
    dropped.swap(waiting_);
  }
  for (auto& send : running) {
    // A cancellation signal is not thread-safe, so it is emitted on the lane where its slot is
    // used. The captured pointer keeps the signal alive until then, and the check skips a send
    // that has already ended.
    asio::post(send->lane, [send] {
      if (!send->ended) send->signal.emit(asio::cancellation_type::terminal);
    });
  }
}

ScriptSendFunction ScriptRequestSender::as_send_function() {
  return [self = shared_from_this()](std::string_view spec_text, Done done) { self->send(spec_text, std::move(done)); };
}

// The caller has already counted this job in in_flight_ and must not hold mutex_, which is taken
// here.
void ScriptRequestSender::start(Waiting job) {
  auto self = shared_from_this();
  auto running = std::make_shared<Running>(engine_.runtime->send_lane().get_executor());
  {
    std::lock_guard lock(mutex_);
    // stop_sends may run between the claim of the slot and this point. The slot is given back and
    // the job dropped without an answer.
    if (stopped_) {
      --in_flight_;
      return;
    }
    running_.push_back(running);
  }
  // This only creates the coroutine; its body starts once co_spawn runs it on the lane.
  auto send = script_send_request(engine_, scope_, std::move(job.tab), chain_, collection_id_,
                                  std::move(job.read_secrets));
  // Spawning on the lane keeps the binding of the slot on the same executor as the emit. The
  // captures keep the sender and the signal alive until the completion handler has run.
  asio::dispatch(running->lane, [self, running, send = std::move(send), done = std::move(job.done)]() mutable {
    asio::co_spawn(running->lane, std::move(send),
                   asio::bind_cancellation_slot(
                       running->signal.slot(),
                       [self, running, done = std::move(done)](std::exception_ptr failure, std::string answer) {
                         running->ended = true;
                         if (failure) {
                           std::string what = "the send ended without an answer";
                           try {
                             // Rethrowing is the way to read the message out of an exception_ptr;
                             // something not derived from std::exception keeps the general text.
                             std::rethrow_exception(failure);
                           } catch (const std::exception& e) {
                             what = e.what();
                           } catch (...) {
                           }
                           answer = script_send_error_answer("pm.sendRequest failed: " + what);
                         }
                         done(std::move(answer));
                         // Comes after done, so a send made from inside the callback still finds
                         // this slot taken; if it has to wait, this call can start it.
                         self->finished(running);
                       }));
  });
}

// A freed slot goes straight to the oldest waiting job, leaving in_flight_ unchanged: 8 in flight
// and 3 waiting become 8 and 2. The count drops only when nothing waits.
void ScriptRequestSender::finished(const std::shared_ptr<Running>& ended) {
  std::optional<Waiting> next;
  {
    std::lock_guard lock(mutex_);
    std::erase(running_, ended);
    if (waiting_.empty()) {
      --in_flight_;
    } else {
      next.emplace(std::move(waiting_.front()));
      waiting_.pop_front();
    }
  }
  // Called after the lock is released, because start locks the same mutex.
  if (next) start(std::move(*next));
}

}  // namespace corvanite
