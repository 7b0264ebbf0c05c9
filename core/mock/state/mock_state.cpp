#include "core/mock/state/mock_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "core/chaos/chaos_engine.h"
#include "core/mock/state/kept_mock_state.h"
#include "core/mock/unreadable_copy.h"
#include "core/reader/pretty_json_writer.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/settings.h"
#include "core/storage/store_retry.h"
#include "core/util/float_text.h"
#include "core/util/json_depth.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

using json = nlohmann::ordered_json;

//! Compact JSON: no white space between tokens, strings escaped only where JSON must.
std::string compact_state_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

CoreError state_error(std::string message) { return CoreError{CoreErrorKind::InvalidConfig, std::move(message)}; }

//! The value's length as compact JSON, or the per-key nesting or size error. The nesting
//! is checked first: writing the value takes a call frame per level.
Result<std::size_t> measured_state_value(std::string_view key, const json& value) {
  if (const std::size_t nesting = json_value_nesting(value); nesting > kMaxStateValueNesting) {
    return std::unexpected(state_value_nesting_error(key, nesting));
  }
  const std::size_t n = compact_json_bytes(value);
  if (n <= kMaxStateValueBytes) return n;
  return std::unexpected(
      state_error(fmt::format("The state value '{}' is {} KB; at most {} KB per key", key, n / 1024, kMaxStateValueBytes / 1024)));
}

Status state_room_for(const MockStateObject& object, std::string_view key) {
  if (object.contains(key) || object.size() < kMaxStateKeys) return {};
  return std::unexpected(state_error(fmt::format("The shared state is full ({} keys); '{}' was not added", kMaxStateKeys, key)));
}

//! The number an `inc` starts from: a number's value, a string read as a decimal number
//! (0 when it reads as none), 0 for anything else and for a missing key.
double state_number_of(const json* value) {
  if (value == nullptr) return 0;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) {
    const auto text = trim_unicode_whitespace(value->get_ref<const std::string&>());
    return parse_float_text(text, NanSign::Ignored).value_or(0);
  }
  return 0;
}

//! A whole number below 9e15 as an integer, another finite number as a float, else null.
json state_number_value(double r) {
  if (std::abs(r) < 9e15 && std::trunc(r) == r) return json(static_cast<std::int64_t>(r));
  if (std::isfinite(r)) return json(r);
  return json(nullptr);
}

//! The stored members nested too deep to load: the stored text is copied aside before the
//! first save writes the state without them, and the log names them and the copy.
void left_out_too_deep(const MockState& state, const std::vector<std::string>& keys, std::string_view stored) {
  std::string names;
  for (const std::string& key : keys) names += fmt::format("{}'{}'", names.empty() ? "" : ", ", key);
  auto copy = keep_unreadable_copy(state.storage, kMockStateKey, stored);
  spdlog::warn("mock state: left out the stored keys whose values nest deeper than {} levels: {}; the stored state {}",
               kMaxStateValueNesting, names,
               copy ? fmt::format("is kept as {}", *copy)
                    : fmt::format("could not be kept aside: {}", copy.error().message));
}

void ensure_mock_state_loaded(MockState& state) { std::call_once(state.loaded, [&state] { load_mock_state(state); }); }

std::string state_sort_form(std::string_view key) {
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<std::int32_t>(key.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  return lower;
}

//! Whether the object may take `value_bytes` under `key`: always when that does not grow
//! it (a loaded object may be over the budget already), else only within the budget.
Status state_budget_for(const MockStateObject& object, std::string_view key, std::size_t value_bytes) {
  const std::size_t after = object.json_bytes_with(key, value_bytes);
  if (after <= kMaxStateBytes || after <= object.json_bytes()) return {};
  return std::unexpected(state_error(fmt::format("The shared state can hold at most {} KB in all; '{}' would make it {} KB",
                                                 kMaxStateBytes / 1024, key, after / 1024)));
}

Status apply_set(MockStateObject& object, const StateSetOp& op) {
  std::string key = CORV_TRY(validate_state_key(op.key));
  const std::size_t bytes = CORV_TRY(measured_state_value(key, op.value));
  CORV_TRY(state_room_for(object, key));
  CORV_TRY(state_budget_for(object, key, bytes));
  object.set(std::move(key), op.value, bytes);
  return {};
}

Status apply_inc(MockStateObject& object, const StateIncOp& op) {
  std::string key = CORV_TRY(validate_state_key(op.key));
  CORV_TRY(state_room_for(object, key));
  const double r = state_number_of(object.find(key)) + op.by;
  json value = state_number_value(r);
  const std::size_t bytes = compact_json_bytes(value);
  CORV_TRY(state_budget_for(object, key, bytes));
  object.set(std::move(key), std::move(value), bytes);
  return {};
}

Status apply_push(MockStateObject& object, const StatePushOp& op) {
  std::string key = CORV_TRY(validate_state_key(op.key));
  CORV_TRY(state_room_for(object, key));
  // The list is built and measured before the key moves, so that a refused push leaves
  // the key where it was.
  const json* former = object.find(key);
  json list = json::array();
  if (former != nullptr && former->is_array()) list = *former;
  else if (former != nullptr && !former->is_null()) list.push_back(*former);
  list.push_back(op.value);
  if (list.size() > kMaxStatePushElements) {
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxStatePushElements));
  }
  const std::size_t bytes = CORV_TRY(measured_state_value(key, list));
  CORV_TRY(state_budget_for(object, key, bytes));
  object.remove(key);
  object.set(std::move(key), std::move(list), bytes);
  return {};
}

}  // namespace

MockState::MockState(Storage storage_copy, std::weak_ptr<Runtime> shared_runtime, MockStateListener on_event)
    : storage(std::move(storage_copy)),
      runtime(std::move(shared_runtime)),
      listener(on_event ? std::make_shared<const MockStateListener>(std::move(on_event)) : nullptr) {}

std::shared_ptr<MockState> new_mock_state(Storage storage, std::shared_ptr<Runtime> runtime,
                                          std::shared_ptr<ChaosEngine> chaos) {
  MockStateListener listener;
  if (chaos) listener = [chaos = std::move(chaos)](const MockEvent& event) { broadcast_mock_event(*chaos, event); };
  return std::make_shared<MockState>(std::move(storage), std::move(runtime), std::move(listener));
}

void load_mock_state(MockState& state) {
  // The database is released before the state's lock is taken.
  Result<std::optional<std::string>> text = state.kept ? state.kept->newest() : std::nullopt;
  if (!*text) text = read_setting_text(state.storage, kMockStateKey);
  if (!text || !*text) return;
  // A value is built only down to the nesting every change keeps to: each copy of a value
  // takes a call frame per level. A member deeper than that costs only itself.
  auto read = parse_json_object_members_bounded(**text, kMaxStateValueNesting);
  if (!read) return;
  if (!read->too_deep.empty()) left_out_too_deep(state, read->too_deep, **text);
  MockStateObject loaded;
  for (auto& [key, value] : read->members) loaded.set(std::move(key), std::move(value));
  std::unique_lock lock(state.data_mutex);
  state.data = std::move(loaded);
}

json mock_state_snapshot(MockState& state) {
  ensure_mock_state_loaded(state);
  std::shared_lock lock(state.data_mutex);
  return state.data.to_json();
}

std::vector<MockStateEntry> list_mock_state_entries(MockState& state) {
  ensure_mock_state_loaded(state);
  std::vector<std::pair<std::string, MockStateEntry>> keyed;
  {
    std::shared_lock lock(state.data_mutex);
    keyed.reserve(state.data.size());
    for (const auto& [key, value] : state.data.entries()) {
      const std::string compact = compact_state_json(value);
      reader::PrettyJsonWriter pretty(compact.size() + 16);
      pretty.compact_value(compact);
      keyed.emplace_back(state_sort_form(key),
                         MockStateEntry{key, pretty.take(), static_cast<std::uint32_t>(std::min<std::size_t>(
                                                                compact.size(), UINT32_MAX))});
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MockStateEntry> entries;
  entries.reserve(keyed.size());
  for (auto& [form, entry] : keyed) entries.push_back(std::move(entry));
  return entries;
}

Result<std::string> validate_state_key(std::string_view key) {
  const std::string_view trimmed = trim_unicode_whitespace(key);
  if (trimmed.empty()) return std::unexpected(state_error("A state key cannot be empty"));
  if (trimmed.size() > kMaxStateKeyBytes) {
    return std::unexpected(state_error(fmt::format("A state key can be at most {} characters", kMaxStateKeyBytes)));
  }
  return std::string(trimmed);
}

Status check_state_value_size(std::string_view key, const json& value) {
  CORV_TRY(measured_state_value(key, value));
  return {};
}

CoreError state_value_nesting_error(std::string_view key, std::size_t nesting) {
  return state_error(fmt::format("The state value '{}' nests {} levels deep; at most {} levels per key", key, nesting,
                                 kMaxStateValueNesting));
}

Status apply_state_op(MockStateObject& object, const StateOp& op) {
  return std::visit(
      [&object](const auto& o) -> Status {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, StateSetOp>) return apply_set(object, o);
        else if constexpr (std::is_same_v<T, StateIncOp>) return apply_inc(object, o);
        else if constexpr (std::is_same_v<T, StatePushOp>) return apply_push(object, o);
        else if constexpr (std::is_same_v<T, StateDeleteOp>) {
          object.remove(trim_unicode_whitespace(o.key));
          return {};
        } else {
          object.clear();
          return {};
        }
      },
      op);
}

std::vector<std::string> apply_script_state_ops(MockState& state, std::span<const StateOp> ops) {
  std::vector<std::string> failures;
  if (ops.empty()) return failures;
  ensure_mock_state_loaded(state);
  {
    std::unique_lock lock(state.data_mutex);
    for (const auto& op : ops) {
      if (auto applied = apply_state_op(state.data, op); !applied) failures.push_back(applied.error().display());
    }
  }
  queue_mock_state_save(state);
  return failures;
}

void queue_mock_state_save(MockState& state) {
  if (state.save_pending.exchange(true)) return;  // the pending save writes this change too
  auto runtime = state.runtime.lock();
  if (!runtime || !runtime->runs_on_this_thread()) {
    run_pending_mock_state_save(state);
    return;
  }
  // The wait runs on the io threads, the write on a blocking worker.
  // The waiting handler holds the state weakly: the state holds the runtime (through its
  // listener), so a handler still queued when the runtime stops would keep both for good.
  // A state that goes while its save waits has had it written by the engine's shutdown.
  auto timer = std::make_shared<boost::asio::steady_timer>(runtime->io(), kMockStateSaveDelay);
  timer->async_wait([timer, weak_state = state.weak_from_this(), weak_runtime = state.runtime](
                        const boost::system::error_code&) {
    // Cancelled or not: a save that is still pending is written (at shutdown the engine
    // has written it already, and nothing is pending any more).
    auto self = weak_state.lock();
    if (!self) return;
    auto runtime = weak_runtime.lock();
    if (!runtime) return run_pending_mock_state_save(*self);
    post_blocking_job(runtime->blocking_pool(), [self] { run_pending_mock_state_save(*self); });
  });
}

namespace {

//! Tells the listener the number of keys the state holds now.
void announce_state(MockState& state, std::size_t keys) {
  std::shared_ptr<const MockStateListener> listener;
  {
    std::shared_lock lock(state.listener_mutex);
    listener = state.listener;
  }
  if (listener && *listener) (*listener)(MockEvent{MockStateEvent{static_cast<std::uint32_t>(keys)}});
}

//! One try of writing what memory holds now, without a busy wait; the number of keys
//! written. `clear_pending` clears the pending flag under the save's own lock, before the
//! snapshot: every change made before it is in this write.
Result<std::size_t> write_state_once(MockState& state, bool clear_pending) {
  std::lock_guard order(state.save_mutex);
  if (clear_pending) state.save_pending.store(false);
  const json snapshot = mock_state_snapshot(state);
  auto write = [&] { return write_setting_text(state.storage, kMockStateKey, compact_state_json(snapshot)); };
  Status written = try_at_once(write);
  state.unsaved.store(!written);
  if (!written) return std::unexpected(std::move(written).error());
  if (state.kept) state.kept->supersede();
  return snapshot.size();
}

//! Keeps the state's write waiting for the database when another program holds it: one
//! write waits with the history's (history_upkeep.h) and writes what memory holds when it
//! is tried, so the changes made meanwhile need no write of their own. A stop before then
//! keeps what memory holds then aside for the next start (kept_mock_state.h), within room
//! taken now for the state at its largest.
void write_when_free(MockState& state) {
  const std::shared_ptr<HistoryUpkeep> upkeep = state.storage.history_upkeep;
  if (!upkeep || state.waits_for_database.exchange(true)) return;
  WaitingWrite waiting;
  waiting.what = "write of the shared mock state";
  // It holds no copy of the state (bytes 0): it writes what memory holds when tried.
  waiting.write = [weak = state.weak_from_this()]() -> Status {
    auto self = weak.lock();
    if (!self) return {};
    auto written = write_state_once(*self, false);
    if (!written && is_worth_trying_again(written.error())) return std::unexpected(std::move(written).error());
    self->waits_for_database.store(false);
    if (!written) return std::unexpected(std::move(written).error());
    announce_state(*self, *written);
    return {};
  };
  waiting.keep_aside = [weak = state.weak_from_this()]() -> KeptWrite {
    auto self = weak.lock();
    if (!self) return {};
    return kept_mock_state_entry(compact_state_json(mock_state_snapshot(*self)));
  };
  // The state may grow while its write waits: its room is taken for the most it may hold
  // then (a loaded state may be past the bound already). Without that much room, the room
  // is that of the state as it is now (wait_for_another_try).
  std::uint64_t most_bytes = kMaxStateBytes;
  {
    std::shared_lock lock(state.data_mutex);
    most_bytes = std::max<std::uint64_t>(most_bytes, state.data.json_bytes());
  }
  waiting.room = KeptWritesFile::make_room(upkeep->kept_writes, kept_mock_state_bytes(most_bytes));
  if (!wait_for_another_try(upkeep, std::move(waiting))) state.waits_for_database.store(false);
}

//! The save of a route script's changes and its event, which follows every save, whether
//! the row was written or not. A database held by another program does not lose them: they
//! are written when it is free (write_when_free), and meanwhile served from memory.
void write_mock_state_and_announce(MockState& state, bool clear_pending) {
  auto written = write_state_once(state, clear_pending);
  if (!written && is_database_held(written.error())) write_when_free(state);
  announce_state(state, written ? *written : mock_state_snapshot(state).size());
}

//! A State tab change (`change` on a copy of the state; false from it: the change changed
//! nothing) in effect only once it is stored: the copy is written first, and only then is
//! the change made in memory, where the mock servers read it. A write the database refuses
//! leaves memory as it was, so the mock serves what the row holds and the refusal says the
//! state was not changed; each try starts again from what memory holds then.
Status store_then_apply(MockState& state, const std::function<Result<bool>(MockStateObject&)>& change) {
  ensure_mock_state_loaded(state);
  std::size_t keys = 0;
  Status not_made;
  {
    std::lock_guard order(state.save_mutex);
    MockStateObject changed;
    {
      std::shared_lock lock(state.data_mutex);
      changed = state.data;
    }
    // A change of nothing writes only what a save still owes.
    if (!CORV_TRY(change(changed)) && !state.unsaved.load()) return {};
    const std::string text = compact_state_json(changed.to_json());
    if (Status written = write_setting_text(state.storage, kMockStateKey, text); !written) {
      // The database's code stays with it: a database held by another program is tried again.
      return std::unexpected(CoreError{CoreErrorKind::StorageError,
                                       "The shared state was not changed: " + written.error().message,
                                       written.error().storage_code});
    }
    state.unsaved.store(false);
    if (state.kept) state.kept->supersede();
    // What memory holds may have moved on meanwhile (a route script's changes, which queue
    // their own save): the change is made on it again. One that no longer fits (the keys a
    // script added filled the state) leaves memory as it is, and the row follows memory.
    Status applied;
    {
      std::unique_lock lock(state.data_mutex);
      auto made = change(state.data);
      if (!made) applied = std::unexpected(std::move(made).error());
      keys = state.data.size();
    }
    if (!applied) {
      state.unsaved.store(true);
      not_made = std::move(applied);
    }
  }
  if (!not_made) {
    queue_mock_state_save(state);  // outside the save's lock, which the save takes
    return not_made;
  }
  announce_state(state, keys);
  return {};
}

}  // namespace

void save_mock_state(MockState& state) { write_mock_state_and_announce(state, true); }

void run_pending_mock_state_save(MockState& state) {
  if (state.save_pending.exchange(false)) write_mock_state_and_announce(state, false);
}

Result<std::vector<MockStateEntry>> set_mock_state_value(MockState& state, std::string_view key,
                                                         std::string_view value_text) {
  const std::string_view trimmed_text = trim_unicode_whitespace(value_text);
  auto parsed = parse_json_bounded<json>(trimmed_text, kMaxStateValueNesting);
  std::string trimmed = CORV_TRY(validate_state_key(key));
  if (!parsed && parsed.error() == JsonTextFault::TooDeep) {
    return std::unexpected(state_value_nesting_error(trimmed, json_text_nesting(trimmed_text)));
  }
  const json value = parsed ? std::move(*parsed) : json(std::string(value_text));
  CORV_TRY(store_then_apply(state, [&](MockStateObject& object) -> Result<bool> {
    CORV_TRY(apply_state_op(object, StateSetOp{trimmed, value}));
    return true;
  }));
  return list_mock_state_entries(state);
}

Result<std::vector<MockStateEntry>> delete_mock_state_key(MockState& state, std::string_view key) {
  const std::string_view trimmed = trim_unicode_whitespace(key);
  CORV_TRY(store_then_apply(state, [trimmed](MockStateObject& object) -> Result<bool> {
    return object.remove(trimmed).has_value();
  }));
  return list_mock_state_entries(state);
}

Status clear_mock_state(MockState& state) {
  return store_then_apply(state, [](MockStateObject& object) -> Result<bool> {
    object.clear();
    return true;
  });
}

}  // namespace corvanite
