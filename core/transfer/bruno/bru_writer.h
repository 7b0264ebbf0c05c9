#pragma once
// Writing the `.bru` text format: a file is a run of blocks, each a header line ("name {" or
// "name ["), indented content and a closing line at column 0. Dictionary blocks hold
// "key: value" rows ("~" before a disabled key), text blocks hold a text line by line, and
// the one list block ("vars:secret") names secret variables. Nothing is quoted or escaped:
// line breaks inside a dictionary row become blanks, and a text line that reads "}" stays
// inside its block because it is indented. Every writer here is pure and never fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "core/transfer/export/export_formats.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

//! One row of a dictionary block.
struct BruRow {
  std::string key;
  std::string value;
  bool enabled = true;  //!< false writes the "~" mark
  bool operator==(const BruRow&) const = default;
};

//! What a folder tree written as `.bru` files leaves out.
struct BruTreeNotes {
  std::uint32_t skipped = 0;  //!< WebSocket, gRPC, MQTT and Socket.IO requests, not written
  std::vector<std::string> jwt_owners;       //!< requests and folders whose JWT auth became an empty bearer token
  std::vector<std::string> binary_requests;  //!< requests whose binary body lost its file path
};

//! Name, " {", the rows (line breaks in keys and values as blanks), "}" and an empty line.
std::string write_bru_dict_block(std::string_view name, const std::vector<BruRow>& rows);
//! Name, " {", each line of the text indented by two spaces (empty lines stay empty), "}"
//! and an empty line. A "\r" before a line break is dropped with it.
std::string write_bru_text_block(std::string_view name, std::string_view content);
//! Name, " [", the entries one per line separated by ",", "]" and a line break; the last
//! block of its file.
std::string write_bru_list_block(std::string_view name, const std::vector<BruRow>& entries);

//! Key, value and enabled flag of each row whose key is not empty.
std::vector<BruRow> bru_rows_from_key_values(const std::vector<KeyValueRow>& rows);

//! The scheme's word in `.bru` files: "inherit", "none", "basic", "bearer" (also for JWT),
//! "apikey", "digest", "awsv4", "oauth2".
std::string_view bru_auth_mode_word(AuthType type);

//! The "auth:<word>" block of the scheme in use; empty for inherit and none. Values are
//! written as they stand; a JWT becomes a bearer block with an empty token.
std::string write_bru_auth_block(const AuthConfig& auth);

//! The "auth" block naming the scheme, then its scheme block; empty when the auth is absent
//! or inherits.
std::string write_bru_auth_blocks(const std::optional<AuthConfig>& auth);

//! The whole text of one request file, `seq` its position among the written requests.
std::string write_bru_request(const RequestTabState& request, std::uint32_t seq);

//! Appends the request files of `folder`, then for each child folder its "folder.bru" and
//! everything below it, as `prefix` + relative path (prefix ends in "/"). Requests of other
//! protocols than HTTP and GraphQL are counted in `notes.skipped` and left out.
void write_bru_folder_tree(const Folder& folder, std::string_view prefix, std::vector<ExportFile>& files,
                           BruTreeNotes& notes);

//! Whether a request of the folder or below it has a pre-request or test script.
bool tree_has_scripts(const Folder& folder);

//! The text with trailing white space removed and one "\n" added: how every file ends.
std::string finish_bru_file(std::string_view text);

//! Unicode white space at the end of the text removed.
std::string_view trim_end_whitespace(std::string_view text);

}  // namespace corvanite::transfer
