#pragma once
// The shared mock state's write that still waited for the database when the engine stopped
// (route scripts' changes, served from memory while another program held the database), as
// the file of writes kept aside holds it (kept_writes.h, kind "mock_state"): the whole
// state as compact JSON text, as memory held it at the stop. The next start writes it to
// `mock.state` before the state is first loaded; written twice, it is the same row.
// While the database refuses it at that start (another program holds it still), the state
// loads from the newest kept state instead of the row, and once the state has written the
// row itself (from memory, which holds what was kept), the kept entries are written no more.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/storage/kept_writes.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kKeptMockStateKind = "mock_state";

//! The entry of a state whose compact JSON text is `state_json`.
KeptWrite kept_mock_state_entry(std::string state_json);

//! The most bytes the entry of a state of `state_bytes` (as compact JSON) takes in the
//! file: its text escaped again as a JSON string, at most twice as long, and its wrapping.
std::uint64_t kept_mock_state_bytes(std::uint64_t state_bytes);

//! The kept states that the database has not taken yet, oldest first: noted as the start
//! first reads the file, each gone once written.
class KeptMockStates : public std::enable_shared_from_this<KeptMockStates> {
 public:
  //! The note of an entry of that kind (KeptWriteNote): it holds the entry's state until
  //! the entry is written.
  KeptWriteNote note(const nlohmann::json& entry);
  //! The newest state still waiting, if any: what the state loads from.
  std::optional<std::string> newest() const;
  //! The state has written the row from memory: what waits is in it already.
  void supersede() noexcept { superseded_.store(true); }
  bool superseded() const noexcept { return superseded_.load(); }

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, std::string>> waiting_;  //!< by the order of their notes
  std::uint64_t next_ = 0;
  std::atomic<bool> superseded_{false};
};

//! Writes the state of an entry of that kind to `mock.state`, unless `kept` (when given) is
//! superseded. SerializationError for an entry that is not one (no text, or a text that is
//! not a JSON object).
Status write_kept_mock_state(const Storage& storage, const nlohmann::json& entry, const KeptMockStates* kept);

}  // namespace corvanite
