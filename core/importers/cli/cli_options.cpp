#include "core/importers/cli/cli_options.h"

#include "core/util/utf8.h"

namespace corvanite::importers {

namespace {

const CliOptionSpec* find_long(std::span<const CliOptionSpec> table, std::string_view name) {
  for (const auto& spec : table)
    if (spec.long_name == name) return &spec;
  return nullptr;
}

const CliOptionSpec* find_short(std::span<const CliOptionSpec> table, char letter) {
  for (const auto& spec : table)
    if (spec.short_name != 0 && spec.short_name == letter) return &spec;
  return nullptr;
}

}  // namespace

std::vector<CliArg> read_cli_options(std::span<const std::string> words, std::span<const CliOptionSpec> table) {
  std::vector<CliArg> out;
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (options_ended || word.empty() || word[0] != '-' || word == "-") {
      out.emplace_back(CliPositional{word});
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    auto next_word = [&]() -> std::optional<std::string> {
      if (i + 1 < words.size()) return words[++i];
      return std::nullopt;
    };
    if (word.starts_with("--")) {
      const std::string_view rest = std::string_view(word).substr(2);
      const std::size_t eq = rest.find('=');
      const std::string_view name = rest.substr(0, eq);
      const CliOptionSpec* spec = find_long(table, name);
      if (spec == nullptr) {
        out.emplace_back(CliUnknown{word});
        continue;
      }
      if (eq != std::string_view::npos) {
        out.emplace_back(CliOption{std::string(spec->long_name), std::string(rest.substr(eq + 1))});
      } else if (spec->takes_value) {
        out.emplace_back(CliOption{std::string(spec->long_name), next_word()});
      } else {
        out.emplace_back(CliOption{std::string(spec->long_name), std::nullopt});
      }
      continue;
    }
    // A cluster of letters; a character outside ASCII is never a table letter.
    for (std::size_t at = 1; at < word.size(); ++at) {
      const CliOptionSpec* spec = find_short(table, word[at]);
      if (spec == nullptr) {
        const std::size_t length = utf8_step(word, at).length;
        out.emplace_back(CliUnknown{"-" + word.substr(at, length)});
        at += length - 1;
        continue;
      }
      if (!spec->takes_value) {
        out.emplace_back(CliOption{std::string(spec->long_name), std::nullopt});
        continue;
      }
      std::string_view rest = std::string_view(word).substr(at + 1);
      if (rest.starts_with('=')) rest.remove_prefix(1);
      if (!rest.empty() || at + 1 < word.size()) {
        out.emplace_back(CliOption{std::string(spec->long_name), std::string(rest)});
      } else {
        out.emplace_back(CliOption{std::string(spec->long_name), next_word()});
      }
      break;
    }
  }
  return out;
}

}  // namespace corvanite::importers
