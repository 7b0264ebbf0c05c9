#pragma once
// The open diffs of an engine: at most 8, first opened first dropped, each keeping its two
// loaded sides, their bodies prepared once, a revision counter and the text views of its
// newest finished revision. Nothing is written to disk.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/processing/diff/diff_types.h"
#include "core/processing/diff/prepare_body.h"

namespace corvanite {

inline constexpr std::size_t kOpenDiffsKept = 8;

struct DiffTexts {
  std::string left;
  std::string right;
};

struct PreparedPair {
  PreparedDiffBody left;
  PreparedDiffBody right;
};

struct DiffSession {
  std::string diff_id;  //!< "diff-" and a UUID v4
  DiffSide left;
  DiffSide right;
  std::once_flag prepared_once;
  std::unique_ptr<const PreparedPair> prepared;  //!< set once, by the first computation
  std::atomic<std::uint32_t> revisions{0};
  std::mutex texts_mutex;
  std::uint32_t kept_revision = 0;  //!< 0 while no computation has finished
  std::shared_ptr<const DiffTexts> kept_texts;
};

struct DiffStore {
  std::mutex mutex;
  std::deque<std::shared_ptr<DiffSession>> open;  //!< oldest first
};

//! A new open diff (revision 0, nothing computed) appended to the store; the oldest ones
//! beyond 8 are dropped.
std::shared_ptr<DiffSession> register_response_diff(DiffStore& store, DiffSide left, DiffSide right);

//! NotFound "Diff '<id>' is no longer open. Compare the responses again."
Result<std::shared_ptr<DiffSession>> get_response_diff(DiffStore& store, std::string_view diff_id);

//! Prepares the bodies on first use, compares, stamps the next revision and keeps its
//! texts unless a higher revision finished first. `line_budget` as for diff_responses.
ResponseDiffReport compute_diff_revision(DiffSession& session, const DiffOptions& options,
                                         std::chrono::steady_clock::duration line_budget = std::chrono::seconds(3));

//! The kept text of one side of `revision`: NotFound "This diff has not been computed
//! yet", NotFound "Revision <n> of this diff was replaced by a newer one", or
//! InvalidConfig for a side other than "left" and "right", checked in that order.
Result<std::string> read_diff_text(DiffSession& session, std::uint32_t revision, std::string_view side);

}  // namespace corvanite
