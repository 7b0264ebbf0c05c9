#pragma once
// The shared mock state: one JSON object for the whole engine that every mock server's
// route scripts, `{{state.*}}` templates and state rules read, and the State tab edits.
// It is loaded once from the settings key `mock.state` (on first use). A change of the
// State tab's commands is stored before it is made: the mock servers see it only once the
// row holds it, and one the database refuses is not made at all (the reply says so). The
// changes of route scripts, which the mock has served by then, are written 400 ms after
// the change that began a burst of them, one write for the whole burst; while another
// program holds the database that write waits for it with the history's writes, and the
// changes stay served from memory. Every save is announced as the `state` event of the
// Mock & Chaos feed. A save still waiting when the engine shuts down is written then, or,
// while another program holds the database, kept aside for the next start.
//
// Limits on every change (a loaded object is taken as it is, but for a member nested too
// deep to read, which is left out): keys of 1 to 200 bytes once trimmed, at most 1000
// keys, values of at most 1024 KB as compact JSON nested at most 128 levels, lists grown
// by `push` of at most 1000 elements (the newest kept), and the whole object at most
// 4 MiB as compact JSON: every route script gets a copy of it, which must leave the script
// room in its 32 MiB (a copy of 14 MiB leaves it none; at 4 MiB, with the largest request
// body, the script can still copy the whole state once more with `state.all()`). A change that would grow the object
// past that is refused; one that does not grow it always passes. The nesting bound keeps
// a listing's pretty text within 257 bytes per stored byte, and every copy and write of a
// value within as many call frames.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/chaos/mock_event.h"
#include "core/error.h"
#include "core/mock/state/mock_state_entry.h"
#include "core/mock/state/state_object.h"
#include "core/mock/state/state_op.h"
#include "core/storage/storage.h"
#include "core/util/json_nesting.h"

namespace corvanite {

class Runtime;
struct ChaosEngine;
class KeptMockStates;

inline constexpr std::string_view kMockStateKey = "mock.state";
inline constexpr std::size_t kMaxStateKeyBytes = 200;
inline constexpr std::size_t kMaxStateKeys = 1000;
inline constexpr std::size_t kMaxStateValueBytes = 1u << 20;
inline constexpr std::size_t kMaxStatePushElements = 1000;
//! Arrays and objects nested in one value (the list a `push` builds included): every
//! listing, snapshot and save writes and copies the values one call frame per level.
inline constexpr std::size_t kMaxStateValueNesting = kMaxJsonNesting;
//! The whole state as compact JSON.
inline constexpr std::size_t kMaxStateBytes = 4u << 20;
//! How long a change waits for the changes that follow it before the state is written.
inline constexpr std::chrono::milliseconds kMockStateSaveDelay{400};

using MockStateListener = std::function<void(const MockEvent&)>;

struct MockState : std::enable_shared_from_this<MockState> {
  MockState(Storage storage, std::weak_ptr<Runtime> runtime, MockStateListener listener);
  MockState(const MockState&) = delete;
  MockState& operator=(const MockState&) = delete;

  const Storage storage;
  //! Where a delayed save waits; held weakly, as the runtime outlives every save it runs.
  const std::weak_ptr<Runtime> runtime;

  //! The state; an object at all times. Never held across a wait, a database lock or the
  //! listener's call.
  std::shared_mutex data_mutex;
  MockStateObject data;

  std::shared_mutex listener_mutex;
  std::shared_ptr<const MockStateListener> listener;

  //! The one load of `mock.state`; callers that arrive meanwhile wait for it.
  std::once_flag loaded;
  //! True from the moment a save is queued until that save begins.
  std::atomic<bool> save_pending{false};
  //! Whether the last save failed: memory holds changes that the row does not.
  std::atomic<bool> unsaved{false};
  //! Whether a write of the state waits for a database another program holds (one at a
  //! time: it writes what memory holds when it is tried).
  std::atomic<bool> waits_for_database{false};
  //! Held from a save's snapshot to the end of its write, so that the row never goes back
  //! to an older snapshot than one already written.
  std::mutex save_mutex;
  //! The states kept aside at the last stop that the database has not taken yet
  //! (kept_mock_state.h): the load takes the newest, and the first write supersedes them.
  //! Set once, by the engine, before the state is shared; null: none.
  std::shared_ptr<KeptMockStates> kept;
};

//! The state of an engine: empty, not yet loaded; each save's `state` event goes to the
//! Mock & Chaos feed of `chaos` (none: no listener).
std::shared_ptr<MockState> new_mock_state(Storage storage, std::shared_ptr<Runtime> runtime,
                                          std::shared_ptr<ChaosEngine> chaos);

//! Runs the one load: a stored JSON object (the newest state kept aside at the last stop
//! that the database has not taken yet, else the row) replaces the empty state, members in
//! document order; no row, a failing database or a text that is no JSON object leave it empty,
//! without a word. A member whose value nests deeper than kMaxStateValueNesting, which no
//! change stores, is left out and named in the log, the others load; the stored text is
//! then first copied to `mock.state.unreadable-<time>` (keep_unreadable_copy), since the
//! next save writes the state without it.
void load_mock_state(MockState& state);

//! A deep copy of the state as a JSON object, keys in the state's order.
nlohmann::ordered_json mock_state_snapshot(MockState& state);

//! Every key as a `MockStateEntry`, sorted by the keys' full Unicode lower-case forms in
//! code-point order (stable: A and a stay in the state's order).
std::vector<MockStateEntry> list_mock_state_entries(MockState& state);

//! The key trimmed of Unicode white space; "A state key cannot be empty" or "A state key
//! can be at most 200 characters" (bytes of UTF-8).
Result<std::string> validate_state_key(std::string_view key);

//! "The state value '<key>' is <kb> KB; at most 1024 KB per key" above 1,048,576 bytes of
//! compact JSON.
Status check_state_value_size(std::string_view key, const nlohmann::ordered_json& value);

//! "The state value '<key>' nests <n> levels deep; at most 128 levels per key".
CoreError state_value_nesting_error(std::string_view key, std::size_t nesting);

//! Applies one operation to `object` (whose lock the caller holds); a failed operation
//! leaves the object as it was. Beyond the value limits, a `set`, `inc` or `push` that
//! would make the object larger than kMaxStateBytes and larger than it was fails with "The
//! shared state can hold at most 4096 KB in all; '<key>' would make it <kb> KB".
Status apply_state_op(MockStateObject& object, const StateOp& op);

//! A route script's operations, in order under one write lock, then a save queued (none
//! for an empty list). The failures in operation order, each in its display form
//! ("Invalid configuration: …").
std::vector<std::string> apply_script_state_ops(MockState& state, std::span<const StateOp> ops);

//! Queues a save unless one is pending: on the runtime's threads a task writes the state
//! kMockStateSaveDelay later; elsewhere the state is written at once.
void queue_mock_state_save(MockState& state);

//! Writes the state to `mock.state`, then tells the listener the number of keys saved,
//! whether the row was written or not. A database that another program holds has the
//! write wait for it (with the history's waiting writes); another failure is dropped.
void save_mock_state(MockState& state);

//! Runs the save that is pending, if any (the engine calls it at shutdown; the delayed
//! task calls it when its wait is over).
void run_pending_mock_state_save(MockState& state);

// The bodies of the State tab's commands. Each writes the state with its change before
// it makes the change, so that what it answers survives the process ending at once, and a
// change the database refuses is never served. A failed write is StorageError "The shared
// state was not changed: <why>" (the database's code kept, so that a held database is
// tried again), and memory is as it was.

//! `mock_state_set`: the trimmed value text read as one JSON value, or else the text as
//! it came as a string, stored under the trimmed key; then the listing. JSON nested deeper
//! than kMaxStateValueNesting is refused (state_value_nesting_error) before it is built.
Result<std::vector<MockStateEntry>> set_mock_state_value(MockState& state, std::string_view key,
                                                         std::string_view value_text);
//! `mock_state_delete`: removes the trimmed key when present (written only then); then
//! the listing.
Result<std::vector<MockStateEntry>> delete_mock_state_key(MockState& state, std::string_view key);
//! `mock_state_clear`: removes every key and writes the state, also when it was empty.
Status clear_mock_state(MockState& state);

}  // namespace corvanite
