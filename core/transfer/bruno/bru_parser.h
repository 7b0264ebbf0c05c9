#pragma once
// Reading `.bru` text: blocks, dictionary rows, text blocks and lists, then authentication
// blocks and whole request files as the system's records. The reader never fails on text:
// a line it cannot use is skipped, a missing block reads as empty, and the only reports go
// into the import notes the caller hands in.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/transfer/bruno/bru_writer.h"
#include "core/transfer/import_source.h"

namespace corvanite::transfer {

//! One block of a file: its header's name and its lines, de-indented.
struct BruBlock {
  std::string name;
  std::vector<std::string> lines;
  bool operator==(const BruBlock&) const = default;
};

//! The sort key of an item without a usable `seq`: after every numbered one.
inline constexpr double kMissingBruSeq = 1.7976931348623157e308;

std::vector<BruBlock> split_bru_blocks(std::string_view text);

//! The row on one line: key before the first ":" (trimmed; a leading "~" disables it),
//! value after it (trimmed). None for a blank line or one without ":".
std::optional<BruRow> parse_bru_dict_row(std::string_view line);
std::vector<BruRow> bru_dict_rows(const std::vector<std::string>& lines);
//! The value of the first row with exactly that key, templates normalised; empty when none.
std::string bru_dict_value(const std::vector<std::string>& lines, std::string_view key);
//! The lines of the first block of that name joined, trailing line breaks removed,
//! templates normalised; empty when there is no such block.
std::string bru_text_block(const std::vector<BruBlock>& blocks, std::string_view name);
//! The items of a list block, each trimmed and without trailing commas; "~" stays on the item.
std::vector<std::string> bru_list_items(const std::vector<std::string>& lines);
//! One row per dictionary row ("kv" ids), empty keys kept, values' templates normalised.
std::vector<KeyValueRow> key_values_from_bru_block(const BruBlock* block);
//! The first block of exactly that name, or none.
const BruBlock* find_bru_block(const std::vector<BruBlock>& blocks, std::string_view name);
//! The block "auth:<mode>", or an empty block.
BruBlock find_bru_auth_block(const std::vector<BruBlock>& blocks, std::string_view mode);

//! How the OAuth 2.0 parameters are named: `.bru` blocks use snake_case, the JSON export camelCase.
enum class BrunoKeyStyle : std::uint8_t { SnakeCase, CamelCase };

//! The scheme of a Bruno mode word ("basic", "bearer", "apikey", "awsv4", "oauth2", …) with
//! its parameters read through `field`; an unknown word gives `none` and the
//! unsupported-auth warning naming `owner`. "pkce" counts only when it reads "true".
AuthConfig auth_from_bruno_fields(std::string_view mode, const std::function<std::string(std::string_view)>& field,
                                  BrunoKeyStyle style, std::string_view owner, ImportNotes& notes);

//! "password", "implicit" and "client_credentials" by name; anything else the code grant.
OAuth2GrantType oauth2_grant_type_from_text(std::string_view text);

//! The scheme of a `.bru` mode word with its fields from the blocks; an unknown word gives
//! `none` and the unsupported-auth warning naming `owner`.
AuthConfig auth_from_bru(std::string_view mode, const std::vector<BruBlock>& blocks, std::string_view owner,
                         ImportNotes& notes);

//! A decimal number (sign, digits, point, exponent); `kMissingBruSeq` for anything else
//! and for values that are not finite, so that every key orders.
double parse_bru_seq(std::string_view text);

//! For the body words "json", "xml" and "text": the raw body of that language from
//! `text(word)`, unless that is blank. False for every other word.
bool read_bruno_raw_body(RequestTabState& request, std::string_view word,
                         const std::function<std::string(std::string_view)>& text);

//! The request of one file with its `seq`, or none when the file has no method block.
std::optional<std::pair<double, RequestTabState>> parse_bru_request(std::string_view text,
                                                                   std::string_view fallback_name, ImportNotes& notes);

//! "<owner>: <type> auth is not supported; it was imported without auth."
std::string unsupported_auth_warning(std::string_view owner, std::string_view type);
//! "{n} request{s} with Bruno scripts / tests (...)", the closing warning of a Bruno import.
std::string bruno_scripts_warning(std::uint32_t count);

}  // namespace corvanite::transfer
