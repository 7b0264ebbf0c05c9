#pragma once
// A scrubber that takes in secrets a few at a time for as long as a run lasts (one send's
// secrets after another), at a cost that stays near linear in all the secrets it takes in.
// Rebuilding one scrubber of every secret at each send costs the square of the sends;
// here the secrets stand in stages instead: each new batch becomes a small stage of its
// own, and a stage is merged into the one before it once it holds at least half as many
// secrets, so that there are at most about log2(n) stages and each secret is built into
// a scrubber about log2(n) times. A text is scanned once per stage; the runs the stages
// cover, merged where they overlap, are what one scrubber over every secret would mask,
// byte for byte.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/http/secret_scrub.h"

namespace corvanite {

//! The stages as they stood at one moment: masks as one scrubber over all their secrets.
class SecretScrubberStages {
 public:
  explicit SecretScrubberStages(std::vector<std::shared_ptr<const SecretScrubber>> stages)
      : stages_(std::move(stages)) {}

  //! As SecretScrubber::scrub over every secret of the stages.
  std::optional<std::string> scrub(std::string_view text, std::string_view mask) const;
  //! Appends each stage's runs of `text` (SecretScrubber::cover): merged where they
  //! overlap, those of one scrubber over every secret of the stages.
  void cover(std::string_view text, std::vector<SecretScrubber::Run>& runs) const;
  std::size_t stage_count() const { return stages_.size(); }

 private:
  std::vector<std::shared_ptr<const SecretScrubber>> stages_;  //!< the largest first
};

//! Not thread-safe: its owner guards it (RunRecordMask).
class StagedSecretScrubber {
 public:
  //! Takes in the secrets of `batch` that are new (empty ones and repeats of any taken in
  //! before are left out); whether there was one.
  bool add(const std::vector<std::string>& batch);
  //! The stages as they stand now; null while no secret was taken in. Later adds leave a
  //! snapshot as it is.
  std::shared_ptr<const SecretScrubberStages> snapshot() const { return snapshot_; }
  //! The distinct secrets taken in.
  std::size_t size() const { return known_.size(); }

 private:
  struct Stage {
    std::vector<std::string_view> secrets;  //!< into known_, whose elements never move
    std::shared_ptr<const SecretScrubber> scrubber;
  };

  std::unordered_set<std::string> known_;
  std::vector<Stage> stages_;  //!< the largest first; each under half the one before it
  std::shared_ptr<const SecretScrubberStages> snapshot_;
};

}  // namespace corvanite
