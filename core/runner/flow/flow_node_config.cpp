/*
 * Turns a JSON value into the settings of one node kind and back, driven by a field table per
 * kind. Reading settles the kind first; that choice picks the settings type, and `read_settings`
 * then walks the type's table, either by member name or by position. Writing and the type
 * description both go through `kNodeConfigUnion`. The kind names, the enumerators, the variant's
 * alternatives and the described alternatives are matched by index, so all four must keep the same
 * order.
 */
#include "core/runner/flow/flow_node_config.h"

#include <fmt/format.h>

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;
using reader::Value;
using reader::ValueKind;

// No field is required, so `{"kind":"http"}` reads as a GET with an empty URL. The reader accepts
// that; it is the run that refuses it, in `flow_request_tab`.
const reader::RecordSpec<FlowHttpConfig>& describe_record(reader::tag<FlowHttpConfig>) {
  // The order of a table is also the order of the positional form. A field inserted in the middle
  // would shift the meaning of every later element in positional configurations, so new fields
  // belong at the end.
  static constexpr std::array kFields{
      CORV_FIELD(FlowHttpConfig, request_id, Presence::MayBeAbsent,
                 "A collection request to run as saved (its auth, scripts and collection "
                 "variables\napply). `None`: the request below."),
      CORV_FIELD(FlowHttpConfig, method, Presence::MayBeAbsent),
      CORV_FIELD(FlowHttpConfig, url, Presence::MayBeAbsent),
      CORV_FIELD(FlowHttpConfig, headers, Presence::MayBeAbsent),
      CORV_FIELD(FlowHttpConfig, body, Presence::MayBeAbsent),
      CORV_FIELD(FlowHttpConfig, body_language, Presence::MayBeAbsent),
      CORV_FIELD(FlowHttpConfig, disabled_body_paths, Presence::MayBeAbsent,
          "Parts of `body` unticked in the editor (see `processing::body_toggles`); kept, not sent."),
      CORV_FIELD(FlowHttpConfig, fail_on_error_status, Presence::MayBeAbsent,
                 "Treat a 4xx / 5xx status as a failure (routed to `error`)."),
      CORV_FIELD(FlowHttpConfig, fail_on_test_failure, Presence::MayBeAbsent,
                 "Treat a failed `pm.test` as a failure (routed to `error`)."),
  };
  static constexpr reader::RecordSpec<FlowHttpConfig> kSpec{
      "FlowHttpConfig", kFields, "An HTTP Request node: a saved collection request, or a request defined in the node."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowHttpConfig)

const reader::RecordSpec<FlowAssignment>& describe_record(reader::tag<FlowAssignment>) {
  // A line without `enabled` counts as switched on, the default of the struct.
  static constexpr std::array kFields{
      CORV_FIELD(FlowAssignment, name, Presence::Required),
      CORV_FIELD(FlowAssignment, expression, Presence::Required,
                 "`$.body.token` (JSONPath on the input), `node1.body.items | length` "
                 "(expression), or\ntext with `{{templates}}`."),
      CORV_FIELD(FlowAssignment, enabled, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<FlowAssignment> kSpec{"FlowAssignment", kFields,
                                                            "`name = expression` in a Transform node."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowAssignment)

// The settings of the other kinds have field tables of their own, used only here: they
// are read and written inside a node configuration, never on their own.

const reader::RecordSpec<FlowStartSettings>& describe_record(reader::tag<FlowStartSettings>) {
  // `["start", "schedule", 600]` sets the first two fields and leaves `schedule_paused` false: a
  // schedule of 600 seconds that is switched on.
  static constexpr std::array kFields{
      CORV_FIELD(FlowStartSettings, trigger, Presence::MayBeAbsent),
      CORV_FIELD(FlowStartSettings, every_secs, Presence::MayBeAbsent,
                 "Seconds between scheduled runs (`trigger = schedule`)."),
      CORV_FIELD_OMITTED_AT_DEFAULT(FlowStartSettings, schedule_paused, "The schedule is kept but switched off until the user switches it on (imported flows)."),
  };
  static constexpr reader::RecordSpec<FlowStartSettings> kSpec{"Start", kFields, "Entry point. Port `out`."};
  return kSpec;
}

const reader::RecordSpec<FlowConditionSettings>& describe_record(reader::tag<FlowConditionSettings>) {
  // Being required, a left-out expression is a read error, whereas an empty string passes this
  // table's presence check.
  static constexpr std::array kFields{
      CORV_FIELD(FlowConditionSettings, expression, Presence::Required,
          "`$.status == 200 && $.body.authenticated == true` (`$` / `input` = the upstream output)."),
  };
  static constexpr reader::RecordSpec<FlowConditionSettings> kSpec{"Condition", kFields, "Ports `true` / `false`."};
  return kSpec;
}

const reader::RecordSpec<FlowLoopSettings>& describe_record(reader::tag<FlowLoopSettings>) {
  // `["loop", "$.body.items"]` is complete: the limit stays at 1000 iterations and the first
  // failing one is not skipped over.
  static constexpr std::array kFields{
      CORV_FIELD(FlowLoopSettings, items, Presence::Required,
                 "The array: `$.body.items`, `node1.body.items`, a JSONPath like `$.body[*].id`."),
      CORV_FIELD(FlowLoopSettings, max_iterations, Presence::MayBeAbsent),
      CORV_FIELD(FlowLoopSettings, continue_on_error, Presence::MayBeAbsent,
          "Keep iterating when an iteration fails (the loop then reports how many failed)."),
  };
  static constexpr reader::RecordSpec<FlowLoopSettings> kSpec{
      "Loop", kFields, "Runs the nodes wired to `each` once per item, then continues on `done`."};
  return kSpec;
}

const reader::RecordSpec<FlowDelaySettings>& describe_record(reader::tag<FlowDelaySettings>) {
  // Required although the struct defaults to 0, so a Delay that lost its setting is refused
  // instead of running without a wait.
  static constexpr std::array kFields{
      CORV_FIELD(FlowDelaySettings, ms, Presence::Required),
  };
  static constexpr reader::RecordSpec<FlowDelaySettings> kSpec{"Delay", kFields, "Waits, then continues on `out`."};
  return kSpec;
}

const reader::RecordSpec<FlowTransformSettings>& describe_record(reader::tag<FlowTransformSettings>) {
  // Without the member the list is empty, and the node is still well formed.
  static constexpr std::array kFields{
      CORV_FIELD(FlowTransformSettings, assignments, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<FlowTransformSettings> kSpec{
      "Transform", kFields, "Sets flow variables (`{{name}}`, `vars.name`) from expressions. Port `out`."};
  return kSpec;
}

namespace {

// Named in the error for a value that is neither an object nor an array.
constexpr std::string_view kConfigExpected = "internally tagged enum FlowNodeConfig";

//! The doc of the http variant, which has no field table of its own beside FlowHttpConfig.
constexpr std::string_view kHttpVariantDoc =
    "Sends a request. Ports `out` (a response arrived) and `error` (no response, or a\n"
    "failure the node is set to report). Output: `status`, `headers`, `body`, `duration_ms`, ...";

// The position of the name becomes the enumerator: "delay" stands at index 4, which is
// `FlowNodeKind::Delay`. The match is exact, so "Delay" is an unknown variant.
reader::Read<FlowNodeKind> read_node_kind(const Value& v) {
  if (v.kind != ValueKind::String) return reader::fail(v, reader::msg::invalid_type(v, "variant identifier"));
  for (std::size_t i = 0; i < kFlowNodeKindNames.size(); ++i) {
    if (v.text == kFlowNodeKindNames[i]) return static_cast<FlowNodeKind>(i);
  }
  return reader::fail(v, reader::msg::unknown_variant(v.text, kFlowNodeKindNames));
}

//! The wording of a positional configuration cut short: "struct variant
//! FlowNodeConfig::Delay with 1 element".
std::string struct_variant_text(std::string_view variant, std::size_t members) {
  return fmt::format("struct variant FlowNodeConfig::{} with {} element{}", variant, members, members == 1 ? "" : "s");
}

//! The settings of one kind. Inside a configuration every value is read by the stored
//! rules, whatever carried the document: a one-key enumeration object may hold `{}`, and
//! surplus elements are "N elements in sequence".
template <class S>
reader::Read<S> read_settings(const Value& v, std::string_view variant) {
  // `S` selects the field table by its tag; `variant` serves the error text alone. Whatever is not
  // an object here must be a non-empty array, which `read_flow_node_config` has made certain.
  const auto& spec = describe_record(reader::tag<S>{});
  if (v.kind == ValueKind::Object) {
    // `kind` names no setting of any kind, so the record reader skips it like any other
    // member it does not know.
    return reader::read_record(spec, v, reader::ReadMode::Stored);
  }
  // Positional: the kind, then the settings in declared order.
  S settings{};
  // Element 0 is the kind, so it is not counted. An empty array would make this unsigned
  // subtraction wrap around.
  const std::size_t given = v.items.size() - 1;
  const std::size_t n = spec.fields.size();
  // Walks the table, not the input, so that missing settings are noticed. For `["delay"]` nothing
  // is given and `ms` is required: the read fails with length 0. A missing optional setting keeps
  // the value that `settings{}` gave it.
  for (std::size_t i = 0; i < n; ++i) {
    if (i < given) {
      CORV_TRY(spec.fields[i].read(v.items[i + 1], reader::ReadMode::Stored, settings));
    } else if (spec.fields[i].presence == Presence::Required) {
      return reader::fail(v, reader::msg::invalid_length(i, struct_variant_text(variant, n)));
    }
  }
  // Checked after the known settings, so a bad value among them is reported ahead of the surplus.
  // `["delay", 250, 7]` has 2 given for 1 field and fails here with length 2.
  if (given > n) return reader::fail(v, reader::msg::invalid_length(given, reader::msg::elements_in_sequence(n)));
  return settings;
}

template <class S>
reader::Read<FlowNodeConfig> config_of(const Value& v, std::string_view variant) {
  // The settings type alone decides which alternative of the variant is filled, and with it what
  // `kind()` returns.
  return FlowNodeConfig{CORV_TRY(read_settings<S>(v, variant))};
}

template <class S>
reader::TypeInfo settings_type() {
  return reader::record_type(describe_record(reader::tag<S>{}));
}

//! The http variant: one nameless field whose record's members stand beside `kind`.
std::vector<reader::FieldInfo> http_variant_fields() {
  // The empty name marks members that are laid out beside `kind` instead of under a key of their
  // own.
  return {{"", Presence::Required, &reader::Codec<FlowHttpConfig>::type}};
}

// Listed in the order of `FlowNodeKind`; a swap would describe one kind under the name of another.
std::vector<reader::TypeInfo> node_config_alternatives() {
  // Built by hand because the record is called "FlowHttpConfig", while the variant needs the name
  // "Http" and a text of its own. The other five take both from their table.
  reader::TypeInfo http{reader::TypeKind::Record, "Http", nullptr, {}, &http_variant_fields, kHttpVariantDoc};
  return {settings_type<FlowStartSettings>(), http,
          settings_type<FlowConditionSettings>(), settings_type<FlowLoopSettings>(),
          settings_type<FlowDelaySettings>(), settings_type<FlowTransformSettings>()};
}

constexpr reader::UnionSpec<decltype(FlowNodeConfig::settings)> kNodeConfigUnion{
    "FlowNodeConfig", "kind", kFlowNodeKindNames, "What a node does. The kind decides its output ports."};

}  // namespace

// Indexes without a range check: `kind` must be one of the six enumerators.
std::string_view flow_node_kind_name(FlowNodeKind kind) { return kFlowNodeKindNames[static_cast<std::size_t>(kind)]; }

// The title can differ from the stored name: `Loop` is "loop" in JSON and "For Each" here.
std::string_view flow_node_kind_title(FlowNodeKind kind) {
  return kFlowNodeKindTitles[static_cast<std::size_t>(kind)];
}

reader::Read<FlowNodeConfig> read_flow_node_config(const Value& v) {
  const Value* kind_value = nullptr;
  if (v.kind == ValueKind::Object) {
    // The kind first, wherever it stands; the other members wait until it is known.
    for (const auto& member : v.members) {
      if (member.key != "kind") continue;
      // A second `kind` is an error even when it repeats the same value.
      if (kind_value != nullptr) return reader::fail(v, reader::msg::duplicate_field("kind"));
      kind_value = &member.value;
      // Checked as soon as it is found, so an unknown first kind is reported ahead of a duplicate
      // further on. The result is dropped; the switch below reads the kind again for its value.
      CORV_TRY(read_node_kind(*kind_value));
    }
    if (kind_value == nullptr) return reader::fail(v, reader::msg::missing_field("kind"));
  } else if (v.kind == ValueKind::Array) {
    // Also keeps an empty array away from `read_settings`, which subtracts one from the size.
    if (v.items.empty()) return reader::fail(v, reader::msg::missing_field("kind"));
    kind_value = &v.items.front();
  } else {
    return reader::fail(v, reader::msg::invalid_type(v, kConfigExpected));
  }
  // For the positional form this is the first check of the kind; an unknown one returns from here.
  switch (CORV_TRY(read_node_kind(*kind_value))) {
    case FlowNodeKind::Start: return config_of<FlowStartSettings>(v, "Start");
    case FlowNodeKind::Http: return config_of<FlowHttpConfig>(v, "Http");
    case FlowNodeKind::Condition: return config_of<FlowConditionSettings>(v, "Condition");
    case FlowNodeKind::Loop: return config_of<FlowLoopSettings>(v, "Loop");
    case FlowNodeKind::Delay: return config_of<FlowDelaySettings>(v, "Delay");
    case FlowNodeKind::Transform: return config_of<FlowTransformSettings>(v, "Transform");
  }
  // Each enumerator returns above; this gives the function a result for a value outside them.
  return reader::fail(v, reader::msg::invalid_type(v, kConfigExpected));
}

void write_flow_node_config(reader::JsonWriter& w, const FlowNodeConfig& config) {
  reader::write_union(w, kNodeConfigUnion, config.settings);
}

reader::TypeInfo flow_node_config_type() { return reader::union_type(kNodeConfigUnion, &node_config_alternatives); }

}  // namespace corvanite
