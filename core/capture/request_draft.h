#pragma once
// A captured request turned into a request tab the user can edit, send or save: method,
// URL, query, headers and body carried over, uploads and binary bodies kept as files,
// and a note for everything that could not be carried over exactly. Webhook hits and
// the proxy's captured exchanges both come through here.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/capture/stored_hit.h"
#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct WebhookRequestDraft {
  RequestTabState tab;
  std::vector<std::string> notes;  //!< in the order they arose
  bool operator==(const WebhookRequestDraft&) const = default;
};

CORV_DECLARE_RECORD(WebhookRequestDraft);

//! The header rows a draft keeps: each stored row in order, as a fresh enabled row,
//! except hop-by-hop headers and, for a form-like body (a form or multipart one),
//! Content-Type, which the sender derives from the body again.
std::vector<KeyValueRow> draft_header_rows(const std::vector<KeyValueRow>& headers, bool form_like);

//! Uploaded files of one multipart body that a draft writes out; the parts after them
//! stay in the body as text fields.
inline constexpr std::size_t kMaxDraftPartFiles = 100;

//! The draft of a captured request with its stored body bytes. Files go into the folder
//! `attachments_root`/<safe name of the request's id>: the first kMaxDraftPartFiles
//! uploaded files of a multipart body as "<n>-<safe file name>" (a note says so of the
//! others), and a binary body (or a multipart one that does not split) as "body.bin";
//! their writes run on `pool`, one at a time. A failed write ends the draft with its
//! StorageError (files written before it stay). Credentials go into the tab's auth, never
//! into header rows (move_captured_credentials). When a carried-over value holds "{{", a
//! last note says that it will be resolved at send.
boost::asio::awaitable<Result<WebhookRequestDraft>> captured_to_request_draft(
    boost::asio::thread_pool& pool, StoredHit hit, std::shared_ptr<const std::string> body,
    std::filesystem::path attachments_root);

}  // namespace corvanite
