#pragma once
// One option grammar for the command lines that importers read (wscat, websocat,
// mosquitto, HTTPie): each tool brings a constant table of every option the real tool
// knows, so that an option without an effect still consumes its value and is never taken
// for a URL or a topic.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanite::importers {

//! One option a tool accepts.
struct CliOptionSpec {
  std::string_view long_name;    //!< without dashes, e.g. "header"
  char short_name = 0;           //!< the one-letter form, 0 for none
  bool takes_value = false;
};

struct CliOption {
  std::string name;                  //!< the table entry's long name, also when given by its letter
  std::optional<std::string> value;  //!< absent for a flag, or a last option with no word after it
  bool operator==(const CliOption&) const = default;
};
struct CliPositional {
  std::string word;
  bool operator==(const CliPositional&) const = default;
};
struct CliUnknown {
  std::string text;  //!< a long option's whole word as typed, or "-" and the unknown letter
  bool operator==(const CliUnknown&) const = default;
};
//! One read word or option, in the order of the words.
using CliArg = std::variant<CliOption, CliPositional, CliUnknown>;

//! Reads the words (program name left out) against the table. "--" ends the options (a
//! second "--" is then positional); "-" and "" are positional; `--name=value` attaches a
//! value (an empty one too); a value-taking letter takes the rest of its cluster (one
//! leading "=" dropped) or the next word, whatever it holds. Long names compare exactly.
std::vector<CliArg> read_cli_options(std::span<const std::string> words, std::span<const CliOptionSpec> table);

}  // namespace corvanite::importers
