#include "core/mock/script/route_script_output.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/mock/script/route_script.h"
#include "core/mock/state/mock_state.h"
#include "core/reader/json_parser.h"
#include "core/util/json_check.h"
#include "core/util/json_depth.h"
#include "core/util/json_nesting.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

using json = nlohmann::ordered_json;

//! The last member of that key, as written.
std::optional<std::string_view> member_text(const std::vector<JsonMemberText>& members, std::string_view key) {
  std::optional<std::string_view> found;
  for (const JsonMemberText& member : members) {
    if (member.key == key) found = member.value;
  }
  return found;
}

//! A member's key as the script wrote it: the text between the quotes with its escapes
//! read (the scanner leaves them as written).
std::string decoded_key(std::string_view written) {
  if (written.find('\\') == std::string_view::npos) return std::string(written);
  auto parsed = parse_json_bounded<json>("\"" + std::string(written) + "\"", 1);
  return parsed && parsed->is_string() ? parsed->get<std::string>() : std::string(written);
}

//! A value the script handed back (a var's, a state operation's), nested at most as deeply
//! as a state value; otherwise why not, for the line that says it was left out.
struct ScriptValue {
  std::optional<json> value;
  std::size_t nesting = 0;  //!< of a value too deep
};
ScriptValue script_value(std::string_view text, std::size_t max_nesting) {
  auto parsed = parse_json_bounded<json>(text, max_nesting);
  if (parsed) return {std::move(*parsed), 0};
  return {std::nullopt, parsed.error() == JsonTextFault::TooDeep ? json_text_nesting(text) : 0};
}

class OutputReader {
 public:
  explicit OutputReader(RouteScriptOutcome& outcome) : outcome_(outcome) {}

  void read(std::string_view collected) {
    auto members = json_object_member_texts(collected);
    // An output that is not one object gives no decision, vars, ops or console lines.
    if (!members) return;
    read_logs(member_text(*members, "logs"));
    read_decision(member_text(*members, "decision"));
    read_vars(member_text(*members, "vars"));
    read_ops(member_text(*members, "ops"));
  }

  //! The console lines, cut, then the lines of what was left out, the two within the
  //! call log's lines.
  void finish() {
    for (auto& line : outcome_.logs) {
      if (line.size() > kRouteScriptLogLineBytes) line = shortened_for_message(line, kRouteScriptLogLineBytes);
    }
    if (notes_.size() > kRouteScriptOutputNoteLines) {
      const std::size_t shown = kRouteScriptOutputNoteLines - 1;
      const std::size_t more = notes_.size() - shown;
      notes_.resize(shown);
      notes_.push_back(fmt::format("… and {} more vars or state changes were left out", more));
    }
    const std::size_t room = kRouteScriptLogLines - notes_.size();
    if (outcome_.logs.size() > room) outcome_.logs.resize(room);
    for (auto& note : notes_) outcome_.logs.push_back(std::move(note));
  }

 private:
  //! The decision goes, and the route's rules answer (unless the script's own error
  //! stands): a line says why.
  void leave_decision_out(std::string_view why) {
    notes_.push_back(fmt::format("respond(...) could not be read ({}), so it was left out{}", why,
                                 outcome_.error ? "" : " and the route's rules answer"));
  }

  void read_logs(std::optional<std::string_view> text) {
    if (!text) return notes_.push_back("logs: the console lines are missing");
    auto lines = json_array_element_texts(*text);
    if (!lines) return notes_.push_back("logs: the console lines could not be read");
    for (const std::string_view line : *lines) {
      // A line that is not a text (the script changed the list itself) keeps its JSON text.
      auto read = parse_json_bounded<json>(line);
      outcome_.logs.push_back(read && read->is_string() ? read->get<std::string>() : std::string(line));
    }
  }

  void read_decision(std::optional<std::string_view> text) {
    if (!text) return leave_decision_out("it is missing");
    auto value = reader::parse_json_value(*text);
    if (!value) return leave_decision_out("it is not JSON: " + value.error().message);
    if (value->is_null()) return;
    auto decision = read_script_decision(*value);
    if (!decision) return leave_decision_out(decision.error().message);
    outcome_.decision = std::move(*decision);
  }

  void read_vars(std::optional<std::string_view> text) {
    auto members = text ? json_object_member_texts(*text) : std::nullopt;
    if (!members) return notes_.push_back("vars: the template variables could not be read, so none is set");
    for (const JsonMemberText& member : *members) {
      const std::string name = decoded_key(member.key);
      ScriptValue read = script_value(member.value, kMaxStateValueNesting);
      if (read.value) {
        outcome_.vars[name] = std::move(*read.value);
      } else if (read.nesting > 0) {
        notes_.push_back(fmt::format("vars: '{}' nests {} levels deep; at most {} levels per variable, so it was left out",
                                     name, read.nesting, kMaxStateValueNesting));
      } else {
        notes_.push_back(fmt::format("vars: '{}' could not be read, so it was left out", name));
      }
    }
  }

  void read_ops(std::optional<std::string_view> text) {
    auto elements = text ? json_array_element_texts(*text) : std::nullopt;
    if (!elements) return notes_.push_back("state: the state changes could not be read, so none was applied");
    for (std::size_t i = 0; i < elements->size(); ++i) {
      if (auto op = read_op((*elements)[i], i + 1)) outcome_.ops.push_back(std::move(*op));
    }
  }

  //! One operation: its own members through the StateOp reader, its value (which may nest
  //! as deeply as a state value, the operation's own level on top) apart.
  std::optional<StateOp> read_op(std::string_view text, std::size_t number) {
    const auto unread = [&](std::string_view why) -> std::optional<StateOp> {
      notes_.push_back(fmt::format("state: change {} could not be read ({}), so it was not applied", number, why));
      return std::nullopt;
    };
    auto parsed = parse_json_bounded<json>(text, kMaxStateValueNesting + 1);
    if (!parsed) {
      const auto value_text = json_object_member_text(text, "value");
      const std::size_t nesting = value_text ? json_text_nesting(*value_text) : 0;
      if (parsed.error() != JsonTextFault::TooDeep || nesting <= kMaxStateValueNesting) {
        return unread(parsed.error() == JsonTextFault::TooDeep ? "it nests too deep" : "it is not JSON");
      }
      // What the state would refuse, said as the state says it.
      std::string shown;
      if (const auto key_text = json_object_member_text(text, "key")) {
        if (auto key = parse_json_bounded<json>(*key_text, 1); key && key->is_string()) {
          shown = trim_unicode_whitespace(key->get_ref<const std::string&>());
        }
      }
      notes_.push_back("state: " + state_value_nesting_error(shown, nesting).display());
      return std::nullopt;
    }
    if (!parsed->is_object()) return unread("it is not an object");
    json value;
    if (auto found = parsed->find("value"); found != parsed->end()) {
      value = std::move(*found);
      *found = nullptr;
    }
    auto members = reader::value_from_json(*parsed);
    if (!members) return unread(members.error().message);
    auto op = read_state_op(*members);
    if (!op) return unread(op.error().message);
    std::visit(
        [&value](auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, StateSetOp> || std::is_same_v<T, StatePushOp>) o.value = std::move(value);
        },
        *op);
    return std::move(*op);
  }

  RouteScriptOutcome& outcome_;
  std::vector<std::string> notes_;
};

}  // namespace

void read_route_script_output(std::string_view collected, RouteScriptOutcome& outcome) {
  OutputReader reader(outcome);
  reader.read(collected);
  reader.finish();
}

}  // namespace corvanite
