#pragma once
// The shared mock state's write that still waited for the database when the engine stopped
// (route scripts' changes, served from memory while another program held the database), as
// the file of writes kept aside holds it (kept_writes.h, kind "mock_state"): the whole
// state as compact JSON text, as memory held it at the stop. The next start writes it to
// `mock.state` before the state is first loaded; written twice, it is the same row.

#include <cstdint>
#include <string>
#include <string_view>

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

//! Writes the state of an entry of that kind to `mock.state`. SerializationError for an
//! entry that is not one (no text, or a text that is not a JSON object).
Status write_kept_mock_state(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
