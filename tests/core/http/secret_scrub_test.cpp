// A scrubber of secrets of several kinds finds, in one pass, what a scrubber of each kind's
// secrets alone finds: random secrets and texts over two letters, so that secrets overlap,
// nest and repeat in the texts often, and a secret may be of two kinds at once.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/http/secret_scrub.h"

namespace corvanite {
namespace {

TEST(SecretScrubberKinds, OnePassFindsWhatEachKindsScrubberFinds) {
  std::mt19937 random(20270203);
  const auto text_of = [&](std::size_t shortest, std::size_t longest) {
    const std::size_t length = shortest + random() % (longest - shortest + 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += "ab"[random() % 2];
    return text;
  };
  constexpr std::size_t kKinds = 3;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> secrets;
    std::vector<std::uint8_t> kinds;
    std::vector<std::vector<std::string>> of_kind(kKinds);
    for (int i = 0; i < 6; ++i) {
      secrets.push_back(text_of(1, 7));
      kinds.push_back(static_cast<std::uint8_t>(random() % kKinds));
      of_kind[kinds.back()].push_back(secrets.back());
    }
    const SecretScrubber all(secrets, kinds, kKinds);
    ASSERT_EQ(all.kind_count(), kKinds);
    const std::string text = text_of(0, 60);
    std::vector<std::vector<SecretScrubber::Run>> found(kKinds);
    all.each_longest(text, [&](std::size_t kind, std::size_t start, std::size_t end) {
      ASSERT_LT(kind, kKinds);
      auto& runs = found[kind];
      // As cover merges them: overlapping places are one run.
      while (!runs.empty() && runs.back().second > start) {
        start = std::min(start, runs.back().first);
        runs.pop_back();
      }
      runs.emplace_back(start, end);
    });
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
      std::vector<SecretScrubber::Run> alone;
      SecretScrubber(of_kind[kind]).cover(text, alone);
      EXPECT_EQ(found[kind], alone) << "kind " << kind << ", text " << text;
    }
    // cover and scrub take the first kind's secrets.
    std::vector<SecretScrubber::Run> first;
    all.cover(text, first);
    std::vector<SecretScrubber::Run> first_alone;
    SecretScrubber(of_kind[0]).cover(text, first_alone);
    EXPECT_EQ(first, first_alone) << text;
  }
}

}  // namespace
}  // namespace corvanite
