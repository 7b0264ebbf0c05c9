#pragma once
// What one node of a flow does: `FlowNodeConfig`, a union tagged by `kind` over the six
// node kinds (Start, HTTP Request, Condition, For Each, Delay, Set Variables), with the
// settings of each kind, and `FlowTrigger`, how a run was started.
//
// The JSON form is one object whose `kind` names the kind and whose other members are
// that kind's settings (an HTTP Request's are the members of `FlowHttpConfig`), or the
// positional form `["delay", 250]`: the kind, then the settings in declared order. The
// reader is the same for stored text and command arguments: `kind` may stand anywhere,
// members of other kinds are skipped unread, absent settings take their defaults, and
// the first problem ends the read with the record framework's texts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/models/rows.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! Whether the flow runs by hand only, or on the Start node's interval as well.
enum class FlowTrigger : std::uint8_t { Manual, Schedule };
inline constexpr std::array<std::string_view, 2> kFlowTriggerNames{"manual", "schedule"};
inline constexpr std::array<std::string_view, 2> kFlowTriggerDocs{
    "", "Runs every `every_secs` while Corvanite is open (Run Flow works too)."};
constexpr reader::EnumSpec describe_enum(reader::tag<FlowTrigger>) {
  return {"FlowTrigger", kFlowTriggerNames, {}, kFlowTriggerDocs};
}

//! An HTTP Request node: a saved collection request, or a request defined in the node.
struct FlowHttpConfig {
  std::optional<std::string> request_id;  //!< a saved request to run as saved; none: the fields below
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<KeyValueRow> headers;
  std::string body;
  RawBodyLanguage body_language = RawBodyLanguage::Json;
  std::vector<std::string> disabled_body_paths;  //!< parts of `body` unticked in the editor: kept, not sent
  bool fail_on_error_status = false;             //!< a 4xx / 5xx status goes to `error`
  bool fail_on_test_failure = false;             //!< a failed test of the request goes to `error`

  bool operator==(const FlowHttpConfig&) const = default;
};

//! One `name = expression` line of a Set Variables node.
struct FlowAssignment {
  std::string name;
  std::string expression;
  bool enabled = true;

  bool operator==(const FlowAssignment&) const = default;
};

CORV_DECLARE_RECORD(FlowHttpConfig);
CORV_DECLARE_RECORD(FlowAssignment);

//! The kinds in their fixed order: the order of every list of kinds.
enum class FlowNodeKind : std::uint8_t { Start, Http, Condition, Loop, Delay, Transform };
inline constexpr std::array<std::string_view, 6> kFlowNodeKindNames{"start", "http",  "condition",
                                                                    "loop",  "delay", "transform"};
//! What a node goes by when its label is blank.
inline constexpr std::array<std::string_view, 6> kFlowNodeKindTitles{"Start", "HTTP Request", "Condition",
                                                                     "For Each", "Delay", "Set Variables"};

struct FlowStartSettings {
  FlowTrigger trigger = FlowTrigger::Manual;
  std::uint32_t every_secs = 300;  //!< seconds between scheduled runs; any value is kept as given
  //! The schedule is kept but switched off: a flow that arrived from a file runs on its
  //! own only once the user has switched its schedule on. Written only while true.
  bool schedule_paused = false;
  bool operator==(const FlowStartSettings&) const = default;
};
struct FlowConditionSettings {
  std::string expression;  //!< required
  bool operator==(const FlowConditionSettings&) const = default;
};
struct FlowLoopSettings {
  std::string items;  //!< required: what gives the list
  std::uint32_t max_iterations = 1000;
  bool continue_on_error = false;
  bool operator==(const FlowLoopSettings&) const = default;
};
struct FlowDelaySettings {
  std::uint32_t ms = 0;  //!< required: milliseconds to wait
  bool operator==(const FlowDelaySettings&) const = default;
};
struct FlowTransformSettings {
  std::vector<FlowAssignment> assignments;  //!< in the order they apply
  bool operator==(const FlowTransformSettings&) const = default;
};

//! What a node does; the alternative's index is its FlowNodeKind.
struct FlowNodeConfig {
  std::variant<FlowStartSettings, FlowHttpConfig, FlowConditionSettings, FlowLoopSettings, FlowDelaySettings,
               FlowTransformSettings>
      settings;

  FlowNodeKind kind() const { return static_cast<FlowNodeKind>(settings.index()); }
  bool operator==(const FlowNodeConfig&) const = default;
};

std::string_view flow_node_kind_name(FlowNodeKind kind);
std::string_view flow_node_kind_title(FlowNodeKind kind);

//! The value of a node's `config`; failures keep the position of the value at fault.
reader::Read<FlowNodeConfig> read_flow_node_config(const reader::Value& v);
//! One JSON object: `kind` first, then every setting of the kind in declared order.
void write_flow_node_config(reader::JsonWriter& w, const FlowNodeConfig& config);
//! The union's description for the generated bindings: variants start, http, condition,
//! loop, delay, transform; the http variant's members are FlowHttpConfig's, beside `kind`.
reader::TypeInfo flow_node_config_type();

}  // namespace corvanite

namespace corvanite::reader {

template <>
struct Codec<FlowNodeConfig> {
  static Read<FlowNodeConfig> read(const Value& v, ReadMode) { return read_flow_node_config(v); }
  static void write(JsonWriter& w, const FlowNodeConfig& config) { write_flow_node_config(w, config); }
  static TypeInfo type() { return flow_node_config_type(); }
};

template <>
struct has_codec<FlowNodeConfig> : std::true_type {};

}  // namespace corvanite::reader
