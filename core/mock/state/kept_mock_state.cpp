/*
 * Carries the shared mock state over a stop that came before its row could be written. Noting an
 * entry queues its text and returns a callback that drops it once written; until then a load can
 * take the newest queued text. One mutex guards the queue, while the superseded flag is a separate
 * atomic.
 */
#include "core/mock/state/kept_mock_state.h"

#include <utility>

#include "core/mock/state/mock_state.h"
#include "core/storage/settings.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! The wrapping of an entry: {"kind":"mock_state","entry":{"state":""}} and its comma.
constexpr std::uint64_t kEntryWrappingBytes = 64;

}  // namespace

KeptWrite kept_mock_state_entry(std::string state_json) {
  return KeptWrite{std::string(kKeptMockStateKind), nlohmann::json{{"state", std::move(state_json)}}};
}

// A state of 1000 bytes is counted as 2064.
std::uint64_t kept_mock_state_bytes(std::uint64_t state_bytes) { return 2 * state_bytes + kEntryWrappingBytes; }

KeptWriteNote KeptMockStates::note(const nlohmann::json& entry) {
  auto text = kept_text_member(entry, "state", "shared mock state");
  if (!text) return {};
  std::uint64_t number = 0;
  {
    const std::lock_guard lock(mutex_);
    number = next_++;
    waiting_.emplace_back(number, **text);
  }
  KeptWriteNote note;
  // The weak pointer lets the callback outlive this object, and the number finds the entry even
  // when others have left the queue or hold equal text.
  note.when_written = [weak = weak_from_this(), number] {
    const auto self = weak.lock();
    if (!self) return;
    const std::lock_guard lock(self->mutex_);
    std::erase_if(self->waiting_, [number](const auto& waiting) { return waiting.first == number; });
  };
  return note;
}

std::optional<std::string> KeptMockStates::newest() const {
  const std::lock_guard lock(mutex_);
  if (waiting_.empty()) return std::nullopt;
  return waiting_.back().second;
}

Status write_kept_mock_state(const Storage& storage, const nlohmann::json& entry, const KeptMockStates* kept) {
  const std::string* text = CORV_TRY(kept_text_member(entry, "state", "shared mock state"));
  // Success, not an error: an older kept state must not overwrite the newer row.
  if (kept != nullptr && kept->superseded()) return {};
  // Only checked for its form here (without building it): the load reads it as it reads
  // every stored state, with its bounds.
  const std::string_view trimmed = trim_ascii_whitespace(*text);
  // The brace test turns away valid JSON that is no object, such as `[1]`, which accept() alone
  // would pass.
  if (!trimmed.starts_with('{') || !nlohmann::json::accept(trimmed)) {
    return make_error(CoreErrorKind::SerializationError, "A kept shared mock state is not a JSON object");
  }
  return write_setting_text(storage, kMockStateKey, *text);
}

}  // namespace corvanite
