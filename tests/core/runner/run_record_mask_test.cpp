// The mask of a run's record as it grows send by send: the stages and the index it keeps its
// secrets in mask as one scrubber over all of them would, byte for byte, and every secret of
// a long run stays masked, the first as the last.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http/secret_scrub.h"
#include "core/http/stored_result.h"
#include "core/runner/long_secret_index.h"
#include "core/runner/run_record_mask.h"
#include "core/runner/staged_secret_scrubber.h"

namespace corvanite {
namespace {

//! A text of `length` bytes over a few letters, so that secrets of them overlap, adjoin
//! and nest in it often.
std::string random_text(std::mt19937& random, std::size_t length) {
  static constexpr std::string_view kLetters = "aab\"\\";
  std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += kLetters[letter(random)];
  return text;
}

TEST(StagedSecretScrubber, MasksAsOneScrubberOverEverySecret) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> secret_length(1, 6);
  std::uniform_int_distribution<std::size_t> batch_size(1, 5);
  std::uniform_int_distribution<std::size_t> text_length(0, 80);
  for (int run = 0; run < 20; ++run) {
    StagedSecretScrubber staged;
    std::vector<std::string> every;
    for (int send = 0; send < 60; ++send) {
      std::vector<std::string> batch;
      for (std::size_t i = batch_size(random); i > 0; --i) batch.push_back(random_text(random, secret_length(random)));
      if (send % 7 == 0 && !every.empty()) batch.push_back(every.front());  // a repeat
      staged.add(batch);
      every.insert(every.end(), batch.begin(), batch.end());
      const SecretScrubber whole(every);
      const auto stages = staged.snapshot();
      ASSERT_NE(stages, nullptr);
      for (int t = 0; t < 5; ++t) {
        const std::string text = random_text(random, text_length(random));
        ASSERT_EQ(stages->scrub(text, "#"), whole.scrub(text, "#"))
            << "run " << run << ", send " << send << ", " << stages->stage_count() << " stages, text " << text;
      }
    }
  }
  StagedSecretScrubber none;
  EXPECT_FALSE(none.add({"", ""}));
  EXPECT_EQ(none.snapshot(), nullptr);
}

//! Secrets and texts cut from one text over two letters, so that secrets of 1 to 40 bytes,
//! long and short, stand in the texts often, overlapping, adjoining and nested.
struct CutPieces {
  std::mt19937 random{20270101};
  std::string source;
  CutPieces() {
    std::uniform_int_distribution<int> letter(0, 2);
    for (int i = 0; i < 400; ++i) source += "aab"[letter(random)];
  }
  std::string piece(std::size_t shortest, std::size_t longest) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(shortest, longest)(random);
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, source.size() - length)(random);
    return source.substr(at, length);
  }
};

TEST(LongSecretIndex, CoversAsOneScrubberOverTheSameSecrets) {
  CutPieces cut;
  for (int run = 0; run < 20; ++run) {
    LongSecretIndex index;
    std::vector<std::string> every;
    for (int send = 0; send < 40; ++send) {
      std::string secret = cut.piece(kSecretWindowBytes, 40);
      const bool is_new = std::find(every.begin(), every.end(), secret) == every.end();
      EXPECT_EQ(index.add(secret), is_new);
      if (is_new) every.push_back(std::move(secret));
      EXPECT_EQ(index.size(), every.size());
      const SecretScrubber whole(every);
      for (int t = 0; t < 5; ++t) {
        const std::string text = cut.piece(0, 150);
        std::vector<SecretScrubber::Run> got{{0, 0}};  // a run of an earlier text stays as it is
        std::vector<SecretScrubber::Run> expected{{0, 0}};
        index.cover(text, got);
        whole.cover(text, expected);
        ASSERT_EQ(got, expected) << "run " << run << ", send " << send << ", text " << text;
      }
    }
  }
  LongSecretIndex none;
  EXPECT_FALSE(none.add(std::string(kSecretWindowBytes - 1, 'a')));
  EXPECT_TRUE(none.empty());
}

// The record mask keeps long and short secrets apart; it masks as one scrubber over all of
// them (and each as it stands inside a JSON string) would.
TEST(RunRecordMask, MasksAsOneScrubberOverEverySecretLongAndShort) {
  CutPieces cut;
  for (int run = 0; run < 10; ++run) {
    RunRecordMask mask;
    std::vector<std::string> every;
    for (int send = 0; send < 30; ++send) {
      std::vector<std::string> batch{cut.piece(1, 40), cut.piece(kSecretWindowBytes, 40), cut.piece(1, 8)};
      if (send % 5 == 0) batch.push_back("q\"" + cut.piece(14, 20));  // one JSON escapes
      mask.add_secrets(batch);
      for (const std::string& secret : batch) {
        every.push_back(secret);
        const std::string json = nlohmann::json(secret).dump();
        every.push_back(json.substr(1, json.size() - 2));
      }
      const SecretScrubber whole(every);
      for (int t = 0; t < 5; ++t) {
        const std::string text = cut.piece(0, 150) + (t == 0 ? nlohmann::json(batch.back()).dump() : "");
        ASSERT_EQ(mask.text(text), whole.scrub(text, kMaskedValue).value_or(text))
            << "run " << run << ", send " << send << ", text " << text;
      }
    }
  }
}

//! One send that typed `Authorization: Bearer <token>`: the token is known with and
//! without its scheme word.
StorageMask bearer_send(const std::string& token) {
  const std::vector<KeyValueRow> typed{{"h", "Authorization", "Bearer " + token, "", true}};
  return StorageMask(SendSecrets{}, {&typed});
}

TEST(RunRecordMask, TheFirstAndTheLastOfManyTokensAreBothMasked) {
  constexpr int kTokens = 5000;
  const auto token = [](int n) { return fmt::format("tok-{:05}-{}", n, std::string(30, 'x')); };
  RunRecordMask mask;
  for (int n = 1; n <= kTokens; ++n) mask.add(bearer_send(token(n)));
  // Repeats leave the mask as it is.
  mask.add(bearer_send(token(1)));

  const std::string masked(kMaskedValue);
  struct Case {
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      {"first " + token(1) + " end", "first " + masked + " end"},
      {"last " + token(kTokens) + " end", "last " + masked + " end"},
      {"middle " + token(kTokens / 2), "middle " + masked},
      {"Authorization: Bearer " + token(kTokens), "Authorization: " + masked},
      {token(1) + token(kTokens), masked + masked},
      {"tok-00001 is no token", "tok-00001 is no token"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask.text(c.text), c.kept) << c.text;

  const nlohmann::ordered_json value = {{"first", token(1)}, {token(kTokens), "a key"}};
  const auto json = mask.json(value);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->dump(), fmt::format(R"({{"first":"{0}","{0}":"a key"}})", masked));
}

TEST(RunRecordMask, ATokenWithQuotesIsMaskedAsItStandsInsideJson) {
  const std::string token = R"(tok"with\quotes-0123456789)";
  RunRecordMask mask;
  mask.add(bearer_send(token));
  const std::string json_text = nlohmann::json{{"token", token}}.dump();
  EXPECT_EQ(mask.text(json_text), fmt::format(R"({{"token":"{}"}})", kMaskedValue));
  EXPECT_EQ(mask.text(token), std::string(kMaskedValue));
}

}  // namespace
}  // namespace corvanite
