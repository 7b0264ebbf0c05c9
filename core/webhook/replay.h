#pragma once
// A captured hit forwarded to another URL: the same method, the headers as received
// (hop-by-hop ones left out) and the stored body byte for byte, sent along the ordinary
// road of one request, with a short summary of the answer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/http/execution_result.h"
#include "core/models/exec_scope.h"
#include "core/models/request_tab.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"
#include "core/storage/storage.h"
#include "core/capture/request_draft.h"
#include "core/webhook/records.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

//! Its fields' documentation is in its field table.
struct WebhookReplayResult {
  std::string target_url;
  std::uint16_t status_code = 0;
  std::string status_text;
  std::uint32_t duration_ms = 0;
  std::uint64_t body_size = 0;
  std::string response_preview;
  std::vector<KeyValueRow> response_headers;
  bool operator==(const WebhookReplayResult&) const = default;
};

CORV_DECLARE_RECORD(WebhookReplayResult);

//! Sends the replay's tab with the scope the replay sets (the road of one request).
using ReplaySender =
    std::function<boost::asio::awaitable<Result<HttpExecutionResult>>(ExecScope scope, RequestTabState tab)>;

//! The URL a replay goes to: `target` trimmed (Unicode white space), "http://" put in
//! front when it has no "://", parsed by the WHATWG rules, http or https only; with
//! `append_path`, the hit's path (unless empty or "/") after the target's path without
//! its trailing slashes, and the hit's query after the target's own, joined by "&".
//! InvalidConfig "Enter the URL to replay the webhook to", "'<text>' is not a valid URL:
//! <reason>" or "Replay targets must be http:// or https:// URLs".
Result<std::string> replay_target_url(const WebhookHitSummary& hit, std::string_view target, bool append_path);

//! The first 4,096 bytes of `body`, shortened to end before a character that the cut
//! would split.
std::string replay_response_preview(std::string_view body);

//! The stored hit `hit_id` as a request draft (captured_to_request_draft, its files under
//! `attachments_root`), set to send the headers it was received with: the tab adds none
//! of the send road's defaults (RequestTabState::omit_default_headers). The hit is loaded
//! on `pool`; a failed load or draft is returned unchanged.
boost::asio::awaitable<Result<WebhookRequestDraft>> webhook_hit_request_draft(boost::asio::thread_pool& pool,
                                                                              Storage storage, std::string hit_id,
                                                                              std::filesystem::path attachments_root);

//! Forwards the stored hit: loaded on `pool`; refused when its body was too large to keep
//! in full (before any check of the target); its body written to a private file in
//! `replay_dir` named by a fresh UUID and sent as the tab's binary body, the file removed
//! after the send whatever its outcome. The send resolves no template, adds none of the
//! road's default headers and follows only redirects within the target's origin, so that
//! what arrives is what was captured.
boost::asio::awaitable<Result<WebhookReplayResult>> replay_webhook_hit(boost::asio::thread_pool& pool,
                                                                        Storage storage,
                                                                        std::filesystem::path replay_dir,
                                                                        std::string hit_id, std::string target_url,
                                                                        bool append_path, ReplaySender send);

}  // namespace corvanite
