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

std::uint64_t kept_mock_state_bytes(std::uint64_t state_bytes) { return 2 * state_bytes + kEntryWrappingBytes; }

Status write_kept_mock_state(const Storage& storage, const nlohmann::json& entry) {
  const std::string* text = CORV_TRY(kept_text_member(entry, "state", "shared mock state"));
  // Only checked for its form here (without building it): the load reads it as it reads
  // every stored state, with its bounds.
  const std::string_view trimmed = trim_ascii_whitespace(*text);
  if (!trimmed.starts_with('{') || !nlohmann::json::accept(trimmed)) {
    return make_error(CoreErrorKind::SerializationError, "A kept shared mock state is not a JSON object");
  }
  return write_setting_text(storage, kMockStateKey, *text);
}

}  // namespace corvanite
