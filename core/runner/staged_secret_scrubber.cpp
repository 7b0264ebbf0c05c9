#include "core/runner/staged_secret_scrubber.h"

#include <algorithm>
#include <utility>

namespace corvanite {

std::optional<std::string> SecretScrubberStages::scrub(std::string_view text, std::string_view mask) const {
  if (stages_.size() == 1) return stages_.front()->scrub(text, mask);
  std::vector<SecretScrubber::Run> runs;
  for (const auto& stage : stages_) stage->cover(text, runs);
  if (runs.empty()) return std::nullopt;
  // Each stage's runs are in order and apart; those of different stages that overlap
  // belong to one run, as one scrubber over all the secrets would have merged them
  // (runs that only adjoin stay apart there too).
  return SecretScrubber::masked_overlapping(text, std::move(runs), mask);
}

void SecretScrubberStages::cover(std::string_view text, std::vector<SecretScrubber::Run>& runs) const {
  for (const auto& stage : stages_) stage->cover(text, runs);
}

bool StagedSecretScrubber::add(const std::vector<std::string>& batch) {
  Stage stage;
  for (const std::string& secret : batch) {
    if (secret.empty()) continue;
    const auto [at, added] = known_.insert(secret);
    if (added) stage.secrets.push_back(*at);
  }
  if (stage.secrets.empty()) return false;
  stage.scrubber = std::make_shared<const SecretScrubber>(SecretScrubber::of_views(stage.secrets));
  stages_.push_back(std::move(stage));
  // A stage holding at least half as many secrets as the one before it joins that one.
  while (stages_.size() >= 2 && 2 * stages_.back().secrets.size() >= stages_[stages_.size() - 2].secrets.size()) {
    Stage last = std::move(stages_.back());
    stages_.pop_back();
    Stage& into = stages_.back();
    into.secrets.insert(into.secrets.end(), last.secrets.begin(), last.secrets.end());
    into.scrubber = std::make_shared<const SecretScrubber>(SecretScrubber::of_views(into.secrets));
  }
  std::vector<std::shared_ptr<const SecretScrubber>> scrubbers;
  scrubbers.reserve(stages_.size());
  for (const Stage& each : stages_) scrubbers.push_back(each.scrubber);
  snapshot_ = std::make_shared<const SecretScrubberStages>(std::move(scrubbers));
  return true;
}

}  // namespace corvanite
