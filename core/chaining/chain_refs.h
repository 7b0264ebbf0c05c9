#pragma once
// `{{$chain("request id", "body", "$.path", "policy", max_age)}}` references: their
// grammar and the scan that finds them in a request tab. The chaining run obtains each
// reference's value and hands the values to the template context (ChainValues), keyed
// by the reference's placeholder, which is the name the template lookup asks for.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/request_tab.h"

namespace corvanite {

enum class ChainSource : std::uint8_t { Body, Header, Cookie };
enum class TriggerPolicy : std::uint8_t { LastResponse, IfMissingOrExpired, AlwaysRun };

inline constexpr std::uint64_t kDefaultChainMaxAgeSecs = 300;

struct ChainRef {
  std::string placeholder;  //!< the text between the braces, trimmed; the key of its value
  std::string request_id;   //!< trimmed, never empty
  std::string path;         //!< JSONPath for body, header or cookie name otherwise; never empty
  std::uint64_t max_age_secs = kDefaultChainMaxAgeSecs;
  ChainSource source = ChainSource::Body;
  TriggerPolicy policy = TriggerPolicy::LastResponse;

  bool operator==(const ChainRef&) const = default;
};

//! The references of a tab in order of first appearance, one per placeholder, or the
//! error text of the first malformed one.
std::expected<std::vector<ChainRef>, std::string> parse_chain_refs(const RequestTabState& tab);

//! Every `{{$chain(...)}}` reference of the tab (in every field a reference may stand in,
//! rows switched off included) that reads as a send reads it and whose request id is a key
//! of `new_ids` made to name the mapped id; the rest of each reference, and every reference
//! that does not read, is kept as written. For requests copied together
//! under new ids (an import), so that their references keep naming each other.
void remap_chain_request_ids(RequestTabState& tab, const std::map<std::string, std::string, std::less<>>& new_ids);

//! The request ids the tab's references name (in every field remap_chain_request_ids
//! reaches), each once, in order of first appearance; malformed references are passed over.
std::vector<std::string> chained_request_ids(const RequestTabState& tab);

//! The request ids the references a send of the tab resolves name (parse_chain_refs), each
//! once, in order; none when one of them is malformed (the send then fails on it).
std::vector<std::string> sent_chain_request_ids(const RequestTabState& tab);

//! "body"/"json", "header"/"headers", "cookie"/"cookies", trimmed, ASCII case ignored.
std::optional<ChainSource> parse_chain_source_kind(std::string_view text);
//! Empty, "last", "last_response", "if_missing", "if_expired", "if_missing_or_expired",
//! "always", "always_run" (trimmed, ASCII case ignored); no text at all is last_response.
std::optional<TriggerPolicy> parse_trigger_policy(const std::optional<std::string>& text);
//! "Invalid chained value {{<placeholder>}}: <message>".
std::string chain_ref_error(std::string_view placeholder, std::string_view message);

}  // namespace corvanite
