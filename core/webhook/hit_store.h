#pragma once
// The table `webhook_hits`: captured hits stored in batches, each inbox kept to its newest
// hits, and the listing, deletion and clearing of an inbox's hits.
//
// A batch is one transaction under the database lock: every hit whose inbox still has a
// row is inserted (the others are skipped), and each touched inbox is cut to its newest
// `max_hits_per_inbox` hits: the oldest rows its new hits push out are deleted before
// they are inserted, so that their pages take the new rows inside the same transaction. The bodies are bounded too, since a count alone lets 2,000
// bodies of 16 MiB take 32 GiB per inbox: an inbox whose bodies pass `inbox_body_budget`
// loses its oldest hits, and when all bodies pass `total_body_budget` the oldest hits of
// every inbox go, until the bodies fit; an inbox's newest hit is never removed for its
// size. Any failure rolls the whole batch back.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/storage/kept_body_files.h"
#include "core/storage/kept_writes.h"
#include "core/storage/storage.h"
#include "core/webhook/records.h"

namespace corvanite {

//! What a captured hit holds while it waits to be stored: its room in the file of writes
//! kept aside, taken before it was answered (kept_writes.h), and its body in its body file
//! once the database made it wait (kept_body_files.h).
struct HitWaitingPlace {
  KeptWritesFile::Room room;
  std::optional<KeptBodyFile> body_file;
};

//! A captured hit on its way to the store: its record and the body bytes kept of it (at
//! most the first 16 MiB; null or empty for no body), shared and never changed, and its
//! place while it waits (null: it took none, there being no file to keep it in).
struct CapturedHit {
  StoredHit hit;
  std::shared_ptr<const std::string> body;
  std::shared_ptr<HitWaitingPlace> waiting;
};

//! What the store keeps.
struct WebhookHitLimits {
  std::uint32_t max_hits_per_inbox = kMaxHitsPerInbox;
  std::uint64_t inbox_body_budget = std::uint64_t{256} << 20;  //!< stored body bytes per inbox
  std::uint64_t total_body_budget = std::uint64_t{1} << 30;    //!< stored body bytes of every inbox together
};

//! Stores batches of hits. It keeps its statements prepared from one batch to the next
//! and an upper bound of the body bytes stored per inbox, so that the body budgets cost
//! a scan only when they may be exceeded. It also keeps the rowids of each inbox it has
//! stored into, oldest first, so that a full inbox loses its oldest rows by rowid
//! instead of by a scan of all its rows each batch; they are read afresh whenever the
//! database may have changed since the writer's last commit (a change on the connection
//! or by another one), and after any failure. Its state is touched only under the
//! database lock, so batches from several threads are stored one after another.
class WebhookHitWriter {
 public:
  explicit WebhookHitWriter(Storage storage, WebhookHitLimits limits = {});
  ~WebhookHitWriter();
  WebhookHitWriter(const WebhookHitWriter&) = delete;
  WebhookHitWriter& operator=(const WebhookHitWriter&) = delete;

  //! Stores the batch; the summaries of the hits stored, in input order (hits whose inbox
  //! has no row are left out without an error), moved out of their hits. A hit pruned at
  //! the batch's end is returned all the same. StorageError (nothing stored, and every
  //! hit left as it was) on any SQLite failure, among them a hit id that is already
  //! stored; `try_later`, when given, then tells whether the failure was the database's
  //! rather than the batch's: the database held by another connection past the busy
  //! timeout, or its disk full. The same batch may then be stored later.
  Result<std::vector<WebhookHitSummary>> store(std::span<CapturedHit> hits, bool* try_later = nullptr);

 private:
  struct Statements;

  //! A row of an inbox: its rowid and the bytes of its body.
  struct Row {
    std::int64_t rowid;
    std::uint64_t body_bytes;
  };

  //! The inbox's rows, oldest first, with `added` (this batch's new rows, in the order
  //! they were inserted) among them; read from the table when they are not known.
  std::deque<Row>& rows_of_inbox(const std::string& inbox_id, const std::vector<Row>& added);

  Storage storage_;
  WebhookHitLimits limits_;
  std::unique_ptr<Statements> statements_;  //!< prepared at the first batch
  //! Per inbox, at least the body bytes it has stored (deletions by other statements
  //! leave it high, never low); valid once `bytes_known_`.
  std::unordered_map<std::string, std::uint64_t> inbox_bytes_;
  bool bytes_known_ = false;
  //! Per inbox, its rows in ascending rowid order, exact while the database is as the
  //! writer's last commit left it: its connection's count of changed rows and its data
  //! version as they were then. An inbox missing here is read when a batch touches it.
  std::unordered_map<std::string, std::deque<Row>> inbox_rows_;
  std::int64_t changes_at_commit_ = -1;  //!< -1: no commit yet, or one failed since
  unsigned data_version_at_commit_ = 0;
};

//! Stores one batch through the writer (WebhookHitWriter::store).
Result<std::vector<WebhookHitSummary>> store_webhook_hits(WebhookHitWriter& writer, std::vector<CapturedHit> hits);

//! An inbox's hits, the most recently stored first: `limit` 0 reads as 1, above 2000 as
//! 2000. Rows whose `summary_json` cannot be read are left out; an id without an inbox
//! gives none.
Result<std::vector<WebhookHitSummary>> list_webhook_hits(const Storage& storage, std::string_view inbox_id,
                                                         std::uint32_t limit);

//! True when a hit with the id was deleted.
Result<bool> delete_webhook_hit(const Storage& storage, std::string_view hit_id);

//! Deletes every hit of the inbox (the inbox stays): how many were deleted.
Result<std::uint32_t> clear_webhook_hits(const Storage& storage, std::string_view inbox_id);

}  // namespace corvanite
