#include "core/pipeline/chain_values.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/pipeline/chain_run.h"
#include "core/chaining/recorded_responses.h"
#include "core/pipeline/timeline.h"
#include "core/context/send_context.h"
#include "core/runtime/blocking.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/shared_request_ids.h"
#include "core/util/time_format.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

constexpr std::size_t kPreviewCharacters = 60;
constexpr std::string_view kLoopPrefix = "Chained requests form a loop";

//! A latest recorded response as the resolution holds it: shared with the jobs that read
//! values out of it; null when the request has none.
using SharedResponse = std::shared_ptr<const RecordedResponse>;

//! The latest recorded response of the request of `collection_id`, read on the blocking pool.
boost::asio::awaitable<Result<SharedResponse>> load_recorded(const SendContext& engine, std::string collection_id,
                                                             std::string request_id) {
  const bool earlier_row_usable = earlier_response_row_usable(engine.collections.get(), request_id);
  auto load = [storage = engine.storage, collection_id = std::move(collection_id), request_id = std::move(request_id),
               earlier_row_usable]() -> Result<SharedResponse> {
    auto loaded = CORV_TRY(load_chain_response(storage, collection_id, request_id, earlier_row_usable));
    if (!loaded) return SharedResponse();
    return std::make_shared<const RecordedResponse>(std::move(*loaded));
  };  // named before the co_await: see spawn_blocking
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(load));
}

//! What an upstream request just answered, as its latest-response row keeps it: taken
//! from the nested run's result through that send's own mask (recorded_response_of),
//! since the row itself may still be waiting for the database (another program holds
//! it) and the row there is an older answer. On the blocking pool (the mask reads the
//! body). A result that was never recorded has no mask: its row is read.
boost::asio::awaitable<Result<SharedResponse>> answered_response(const SendContext& engine, std::string collection_id,
                                                                 std::string request_id, HttpExecutionResult answered) {
  if (!answered.storage_mask) co_return co_await load_recorded(engine, std::move(collection_id), std::move(request_id));
  auto take = [request_id = std::move(request_id),
               answered = std::make_shared<const HttpExecutionResult>(std::move(answered))]()
      -> Result<SharedResponse> {
    const StoredResponse stored = answered->storage_mask->response(*answered);
    auto recorded = CORV_TRY(recorded_response_of(request_id, answered->status_code, stored, now_rfc3339_utc()));
    return std::make_shared<const RecordedResponse>(std::move(recorded));
  };  // named before the co_await: see spawn_blocking
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(take));
}

//! The value taken out of the response, on the blocking pool (a body of up to 16 MiB is parsed).
boost::asio::awaitable<Result<std::string>> extract_off_thread(const SendContext& engine,
                                                               std::shared_ptr<const RecordedResponse> response,
                                                               ChainSource source, std::string path) {
  auto extract = [response = std::move(response), source, path = std::move(path)]() {
    return extract_chain_value(*response, source, path);
  };
  co_return co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(extract));
}

//! What a nested run needs while it is awaited, kept in one heap block of its own.
struct UpstreamRun {
  SendContext engine;
  ExecScope scope;
  RequestTabState tab;
  std::vector<std::string> chain;
  EventSink on_event;
};

bool is_loop_error(const CoreError& error) {
  return error.kind == CoreErrorKind::InvalidConfig && error.message.starts_with(kLoopPrefix);
}

}  // namespace

std::string request_display_name(const CollectionStore* store, std::string_view request_id,
                                 const std::optional<std::string>& collection_id) {
  if (store) {
    if (auto saved = find_saved_request_in(*store, collection_id, request_id)) return saved->name;
  }
  return std::string(request_id);
}

CoreError chain_loop_error(const CollectionStore* store, const std::vector<std::string>& chain,
                           std::string_view repeated) {
  std::string names;
  for (const auto& id : chain) {
    names += request_display_name(store, id);
    names += " \u2192 ";
  }
  names += request_display_name(store, repeated);
  return CoreError{CoreErrorKind::InvalidConfig,
                   fmt::format("{}: {}. Set one of these chained values to \"Use last response\" or remove it.",
                               kLoopPrefix, names)};
}

std::string chain_value_preview(std::string_view value) {
  const auto characters = utf8_code_points(value);
  if (characters.size() <= kPreviewCharacters) return std::string(value);
  std::string out;
  for (std::size_t i = 0; i < kPreviewCharacters; ++i) out += characters[i];
  return out + "\u2026";
}

std::string_view chain_source_text(ChainSource source) {
  switch (source) {
    case ChainSource::Body: return "body";
    case ChainSource::Header: return "header";
    case ChainSource::Cookie: return "cookie";
  }
  return "body";
}

std::string_view trigger_policy_text(TriggerPolicy policy) {
  switch (policy) {
    case TriggerPolicy::LastResponse: return "last_response";
    case TriggerPolicy::IfMissingOrExpired: return "if_missing_or_expired";
    case TriggerPolicy::AlwaysRun: return "always_run";
  }
  return "last_response";
}

boost::asio::awaitable<Result<ResolvedChainValues>> resolve_chain_values(
    SendContext engine, ExecScope scope, std::vector<ChainRef> refs, std::vector<std::string> chain, EventSink on_event,
    std::optional<std::string> confined_to, std::optional<std::string> own_collection) {
  ResolvedChainValues resolved;
  if (!own_collection) own_collection = confined_to;
  // The sent set, each with what it answered: a later reference to a request sent in this
  // run uses that answer, whether or not its row has reached the database yet.
  std::map<std::string, SharedResponse, std::less<>> sent;
  const CollectionStore* store = engine.collections.get();
  // A reference to another collection's answer the user has not allowed refuses the send
  // before any upstream request of the others is sent.
  const auto reach_of = [&](const ChainRef& ref, const std::vector<CollectionSummary>& collections) {
    return chain_reach(collections, *share_chain_grants(*store), own_collection, ref.request_id);
  };
  if (store && !confined_to) {
    const auto collections = share_collection_list(*store);
    for (const ChainRef& ref : refs) {
      if (const ChainReach reach = reach_of(ref, *collections); reach.kind == ChainReachKind::NotAllowed) {
        co_return std::unexpected(chain_outside_error(reach, own_collection.value_or(std::string())));
      }
    }
  }
  for (const ChainRef& ref : refs) {
    // An id two files of the collection hold, nothing telling which keeps it, is neither's.
    if (store) {
      if (Status shared = refuse_shared_request_id(*store, own_collection, ref.request_id); !shared) {
        co_return std::unexpected(std::move(shared).error());
      }
    }
    // Looked up again for each reference: an upstream send awaited before it may have
    // changed the collections.
    std::optional<SavedRequestItem> saved;
    if (store) {
      const auto collections = share_collection_list(*store);
      const ChainReach reach = reach_of(ref, *collections);
      if (!confined_to && reach.kind == ChainReachKind::NotAllowed) {
        co_return std::unexpected(chain_outside_error(reach, own_collection.value_or(std::string())));
      }
      if (reach.request) saved = *reach.request;
    }
    if (confined_to && (!saved || saved->collection_id != *confined_to)) continue;
    if (!saved) {
      co_return make_error(CoreErrorKind::NotFound,
                           fmt::format("A chained value points to request '{}', which is not in any collection "
                                       "anymore. Pick the value again.",
                                       ref.request_id));
    }
    const std::string name = saved->name;
    SharedResponse recorded;
    bool send_upstream = false;
    if (auto answered = sent.find(ref.request_id); answered != sent.end()) {
      recorded = answered->second;
    } else {
      auto loaded = co_await load_recorded(engine, saved->collection_id, ref.request_id);
      if (!loaded) co_return std::unexpected(std::move(loaded).error());
      recorded = std::move(*loaded);
      switch (ref.policy) {
        case TriggerPolicy::LastResponse: break;
        case TriggerPolicy::AlwaysRun: send_upstream = true; break;
        case TriggerPolicy::IfMissingOrExpired:
          send_upstream = !recorded || recorded_age_secs(recorded->recorded_at) > ref.max_age_secs;
          break;
      }
    }

    if (send_upstream) {
      if (std::find(chain.begin(), chain.end(), ref.request_id) != chain.end()) {
        co_return std::unexpected(chain_loop_error(store, chain, ref.request_id));
      }
      emit_timeline_line(on_event, "Dependency", fmt::format("Running dependency: {}\u2026", name));
      auto upstream = std::make_unique<UpstreamRun>();
      upstream->engine = engine;
      upstream->scope = scope;
      // The upstream send is in flight under its own id, not under the waiting send's key,
      // and is an execution of its own.
      upstream->scope.cancel_key.reset();
      upstream->scope.execution_id.reset();
      upstream->tab = saved_request_to_tab(*saved);
      upstream->chain = chain;
      upstream->on_event = relay_sink(on_event, name);
      auto nested = run_chained_request(upstream->engine, upstream->scope, std::move(upstream->tab),
                                        std::move(upstream->chain), upstream->on_event);
      auto ran = co_await std::move(nested);
      if (!ran) {
        CoreError error = std::move(ran).error();
        if (is_loop_error(error)) co_return std::unexpected(std::move(error));
        co_return make_error(CoreErrorKind::InvalidConfig,
                             fmt::format("Dependency '{}' failed, so its chained value is not available: {}", name,
                                         error.display()));
      }
      auto answered = answered_response(engine, saved->collection_id, ref.request_id, std::move(*ran));
      auto taken = co_await std::move(answered);
      if (!taken) co_return std::unexpected(std::move(taken).error());
      recorded = std::move(*taken);
      sent.emplace(ref.request_id, recorded);
    }

    if (!recorded) {
      co_return make_error(CoreErrorKind::InvalidConfig,
                           fmt::format("'{}' has no response yet. Send it once, or set the chained value's policy to "
                                       "run it automatically.",
                                       name));
    }
    const std::string recorded_at = recorded->recorded_at;
    auto value = co_await extract_off_thread(engine, std::move(recorded), ref.source, ref.path);
    if (!value) {
      co_return make_error(CoreErrorKind::InvalidConfig,
                           fmt::format("Chained value from '{}' ({} {}): {}", name, chain_source_text(ref.source),
                                       ref.path, value.error().display()));
    }
    ChainedValueInfo info;
    info.request_id = ref.request_id;
    info.request_name = name;
    info.source = std::string(chain_source_text(ref.source));
    info.path = ref.path;
    info.policy = std::string(trigger_policy_text(ref.policy));
    info.ran_upstream = send_upstream;
    info.response_age_secs = recorded_age_secs(recorded_at);
    info.value_preview = chain_value_preview(*value);
    resolved.used.push_back(std::move(info));
    resolved.values[ref.placeholder] = std::move(*value);
  }
  co_return resolved;
}

}  // namespace corvanite
