/*
 * Keeps a bounded list of open diffs and computes numbered revisions of each. A session is
 * registered with its two sides, found again by id and compared under new options as often as
 * needed; the report is returned and the texts of the newest revision stay behind for
 * read_diff_text. One mutex guards the list and another the kept texts with their number, so the
 * comparison itself runs under neither.
 */
#include "core/processing/diff/diff_store.h"

#include <vector>

#include <fmt/format.h>

#include "core/processing/diff/diff_responses.h"
#include "core/util/uuid.h"

namespace corvanite {

std::shared_ptr<DiffSession> register_response_diff(DiffStore& store, DiffSide left, DiffSide right) {
  auto session = std::make_shared<DiffSession>();
  session->diff_id = "diff-" + uuid_v4();
  session->left = std::move(left);
  session->right = std::move(right);
  std::vector<std::shared_ptr<DiffSession>> dropped;  // freed outside the lock
  {
    std::lock_guard lock(store.mutex);
    store.open.push_back(session);
    // The oldest sessions go first. One that a caller still holds lives on through its shared
    // pointer but can no longer be found by id.
    while (store.open.size() > kOpenDiffsKept) {
      dropped.push_back(std::move(store.open.front()));
      store.open.pop_front();
    }
  }
  return session;
}

Result<std::shared_ptr<DiffSession>> get_response_diff(DiffStore& store, std::string_view diff_id) {
  {
    std::lock_guard lock(store.mutex);
    for (const auto& session : store.open) {
      if (session->diff_id == diff_id) return session;
    }
  }
  return make_error(CoreErrorKind::NotFound,
                    fmt::format("Diff '{}' is no longer open. Compare the responses again.", diff_id));
}

ResponseDiffReport compute_diff_revision(DiffSession& session, const DiffOptions& options,
                                         std::chrono::steady_clock::duration line_budget) {
  // Preparation runs once per session: concurrent callers wait for it, and later revisions reuse
  // the pair. If it throws, the flag stays unset and the next call tries again.
  std::call_once(session.prepared_once, [&session] {
    auto pair = std::make_unique<PreparedPair>();
    pair->left = prepare_diff_body(session.left.summary.label, *session.left.body, session.left.summary.content_type);
    pair->right =
        prepare_diff_body(session.right.summary.label, *session.right.body, session.right.summary.content_type);
    session.prepared = std::move(pair);
  });
  DiffResult result = diff_responses(session.left, session.right, session.prepared->left, session.prepared->right,
                                     options, line_budget);
  // fetch_add returns the old value, hence the 1. The number is taken after the comparison, so
  // revisions are ordered by when they finish, not by when they start.
  const std::uint32_t revision = session.revisions.fetch_add(1) + 1;
  result.report.diff_id = session.diff_id;
  result.report.revision = revision;
  auto texts = std::make_shared<const DiffTexts>(DiffTexts{std::move(result.left_text), std::move(result.right_text)});
  {
    std::lock_guard lock(session.texts_mutex);
    // Two calls can reach this lock out of order; if revision 2 is stored first, revision 1 must
    // not replace it.
    if (session.kept_revision < revision) {
      session.kept_revision = revision;
      // The swap hands the replaced texts to the local pointer, which outlives the lock, so they
      // are not freed while it is held.
      texts.swap(session.kept_texts);
    }
  }
  return std::move(result.report);
}

Result<std::string> read_diff_text(DiffSession& session, std::uint32_t revision, std::string_view side) {
  std::lock_guard lock(session.texts_mutex);
  if (!session.kept_texts) return make_error(CoreErrorKind::NotFound, "This diff has not been computed yet");
  // The number must match exactly, because a report's offsets fit only the texts of its own
  // revision.
  if (session.kept_revision != revision) {
    return make_error(CoreErrorKind::NotFound,
                      fmt::format("Revision {} of this diff was replaced by a newer one", revision));
  }
  // The text is copied while the lock is held, so a newer revision can't replace it midway.
  if (side == "left") return session.kept_texts->left;
  if (side == "right") return session.kept_texts->right;
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("Unknown diff side '{}' (expected 'left' or 'right')", side));
}

}  // namespace corvanite
