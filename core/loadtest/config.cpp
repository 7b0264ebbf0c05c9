#include "core/loadtest/config.h"

#include <type_traits>

#include <fmt/core.h>

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<LoadStage>& describe_record(reader::tag<LoadStage>) {
  static constexpr std::array kFields{
      CORV_FIELD(LoadStage, duration_ms, Presence::Required),
      CORV_FIELD(LoadStage, target_vus, Presence::Required),
  };
  static constexpr reader::RecordSpec<LoadStage> kSpec{"LoadStage", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadStage)

const reader::RecordSpec<LoadProfile>& describe_record(reader::tag<LoadProfile>) {
  using P = LoadProfile;
  static constexpr std::array kFields{
      CORV_FIELD(P, kind, Presence::Required),
      CORV_FIELD(P, vus, Presence::MayBeAbsent),
      CORV_FIELD(P, duration_ms, Presence::MayBeAbsent),
      CORV_FIELD(P, ramp_up_ms, Presence::MayBeAbsent),
      CORV_FIELD(P, start_vus, Presence::MayBeAbsent),
      CORV_FIELD(P, stages, Presence::MayBeAbsent),
      CORV_FIELD(P, rps, Presence::MayBeAbsent,
                 "Target rate (`rps` profile) or a cap (fixed / ramp; 0 = no cap)."),
  };
  static constexpr reader::RecordSpec<LoadProfile> kSpec{"LoadProfile", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadProfile)

const reader::RecordSpec<LoadThresholds>& describe_record(reader::tag<LoadThresholds>) {
  using T = LoadThresholds;
  static constexpr std::array kFields{
      CORV_FIELD(T, p95_ms, Presence::MayBeAbsent),
      CORV_FIELD(T, p99_ms, Presence::MayBeAbsent),
      CORV_FIELD(T, error_rate_pct, Presence::MayBeAbsent),
      CORV_FIELD(T, min_rps, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<LoadThresholds> kSpec{
      "LoadThresholds", kFields, "Pass / fail limits checked at the end of the run (`None` = not checked)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadThresholds)

namespace {

//! The tab of a request target, read from the target's buffered copy (its `kind` may come
//! after the tab) by the stored rules in either form of the configuration: an enumeration
//! given as a one-key object takes `{}` as well as null, and a tab array longer than its
//! fields is "N elements in sequence". The configuration's own records keep the
//! argument's rules.
constexpr auto buffered_tab_field() {
  auto row = CORV_FIELD(LoadRequestTarget, tab, Presence::Required);
  row.read = [](const reader::Value& v, reader::ReadMode mode, LoadRequestTarget& target) -> reader::Read<void> {
    const reader::ReadMode buffered = mode == reader::ReadMode::Command ? reader::ReadMode::Stored : mode;
    target.tab = CORV_TRY(reader::Codec<RequestTabState>::read(v, buffered));
    return {};
  };
  return row;
}

}  // namespace

const reader::RecordSpec<LoadRequestTarget>& describe_record(reader::tag<LoadRequestTarget>) {
  static constexpr std::array kFields{buffered_tab_field()};
  static constexpr reader::RecordSpec<LoadRequestTarget> kSpec{"LoadRequestTarget", kFields,
                                                               "An open tab or a saved request."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadRequestTarget)

const reader::RecordSpec<LoadCollectionTarget>& describe_record(reader::tag<LoadCollectionTarget>) {
  using C = LoadCollectionTarget;
  static constexpr std::array kFields{
      CORV_FIELD(C, collection_id, Presence::Required),
      CORV_FIELD(C, folder_path, Presence::MayBeAbsent),
      CORV_FIELD(C, request_ids, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<LoadCollectionTarget> kSpec{
      "LoadCollectionTarget", kFields,
      "The HTTP / GraphQL requests of a collection or folder; each VU runs them in order."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadCollectionTarget)

const reader::RecordSpec<LoadTestConfig>& describe_record(reader::tag<LoadTestConfig>) {
  using C = LoadTestConfig;
  static constexpr std::array kFields{
      CORV_FIELD(C, name, Presence::MayBeAbsent),
      CORV_FIELD(C, target, Presence::Required),
      CORV_FIELD(C, profile, Presence::Required),
      CORV_FIELD(C, environment_id, Presence::MayBeAbsent,
                 "Use this environment instead of the active one."),
      CORV_FIELD(C, timeout_ms, Presence::MayBeAbsent,
                 "Per-request timeout (connect + response); 0 = 30 s."),
      CORV_FIELD(C, think_time_ms, Presence::MayBeAbsent, "Pause of each VU between its requests."),
      CORV_FIELD(C, success_statuses, Presence::MayBeAbsent,
                 "Statuses that count as success, e.g. `200-299, 304`; empty = 1xx-3xx."),
      CORV_FIELD(C, max_requests, Presence::MayBeAbsent,
                 "Stop after this many requests (0 = no limit)."),
      CORV_FIELD(C, thresholds, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<LoadTestConfig> kSpec{"LoadTestConfig", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LoadTestConfig)

namespace {

constexpr std::string_view kLoadTargetExpected = "internally tagged enum LoadTarget";
constexpr std::string_view kVariantIdentifier = "variant identifier";

//! How the reader names a variant in its messages: "variant LoadTarget::Request".
template <class V>
constexpr std::string_view load_variant_name() {
  if constexpr (std::is_same_v<V, LoadRequestTarget>) return "variant LoadTarget::Request";
  else return "variant LoadTarget::Collection";
}

//! "struct variant LoadTarget::Request with 1 element", "... Collection with 3 elements".
template <class V>
std::string load_variant_with_elements() {
  const std::size_t n = describe_record(reader::tag<V>{}).fields.size();
  return fmt::format("struct {} with {} element{}", load_variant_name<V>(), n, n == 1 ? "" : "s");
}

//! The array form of a variant: its values after the tag, in declared order.
template <class V>
reader::Read<LoadTarget> read_load_variant_values(const reader::Value& v, reader::ReadMode mode) {
  const auto& spec = describe_record(reader::tag<V>{});
  const std::size_t n = spec.fields.size();
  const std::size_t given = v.items.size() - 1;
  V variant{};
  for (std::size_t i = 0; i < n; ++i) {
    if (i < given) {
      CORV_TRY(spec.fields[i].read(v.items[i + 1], mode, variant));
    } else if (spec.fields[i].presence == Presence::Required) {
      return reader::fail(v, reader::msg::invalid_length(given, load_variant_with_elements<V>()));
    }
  }
  if (given > n) {
    return reader::fail(v, reader::msg::invalid_length(given, mode == reader::ReadMode::Stored
                                                                  ? reader::msg::elements_in_sequence(n)
                                                                  : std::string(reader::msg::kFewerInArray)));
  }
  return LoadTarget(std::move(variant));
}

//! The variant named by `name`'s value, or the variant-name failure at it.
reader::Read<std::size_t> load_target_kind(const reader::Value& name) {
  if (name.kind != reader::ValueKind::String) {
    return reader::fail(name, reader::msg::invalid_type(name, kVariantIdentifier));
  }
  for (std::size_t i = 0; i < kLoadTargetKinds.size(); ++i) {
    if (name.text == kLoadTargetKinds[i]) return i;
  }
  return reader::fail(name, reader::msg::unknown_variant(name.text, kLoadTargetKinds));
}

}  // namespace

const reader::UnionSpec<LoadTarget>& describe_union(reader::tag<LoadTarget>) {
  static constexpr reader::UnionSpec<LoadTarget> kSpec{"LoadTarget", "kind", kLoadTargetKinds};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(LoadTarget)

//! The tagged object, or the array form: the variant's name, then its values in declared
//! order.
reader::Read<LoadTarget> read_union_value(reader::tag<LoadTarget>, const reader::Value& v, reader::ReadMode mode) {
  if (v.kind == reader::ValueKind::Array) {
    if (v.items.empty()) return reader::fail(v, reader::msg::invalid_length(0, kLoadTargetExpected));
    const std::size_t kind = CORV_TRY(load_target_kind(v.items.front()));
    if (kind == 0) return read_load_variant_values<LoadRequestTarget>(v, mode);
    return read_load_variant_values<LoadCollectionTarget>(v, mode);
  }
  if (v.kind != reader::ValueKind::Object) return reader::fail(v, reader::msg::invalid_type(v, kLoadTargetExpected));
  // `kind` may stand anywhere; the variant's reader passes over it as a key it does not name.
  const reader::Value* kind_value = nullptr;
  for (const auto& member : v.members) {
    if (member.key != "kind") continue;
    if (kind_value != nullptr) return reader::fail(v, reader::msg::duplicate_field("kind"));
    kind_value = &member.value;
  }
  if (kind_value == nullptr) return reader::fail(v, reader::msg::missing_field("kind"));
  const std::size_t kind = CORV_TRY(load_target_kind(*kind_value));
  if (kind == 0) return LoadTarget(CORV_TRY(reader::Codec<LoadRequestTarget>::read(v, mode)));
  return LoadTarget(CORV_TRY(reader::Codec<LoadCollectionTarget>::read(v, mode)));
}

void write_load_test_config(reader::JsonWriter& w, const LoadTestConfig& config) {
  w.key("config");
  reader::Codec<LoadTestConfig>::write(w, config);
}

std::string load_test_config_json(const LoadTestConfig& config) {
  return reader::to_json_text(config, kLoadDoubleForm);
}

reader::Read<LoadTestConfig> read_load_test_config(const reader::Value& v) {
  return reader::Codec<LoadTestConfig>::read(v, reader::ReadMode::Stored);
}

Result<LoadTestConfig> deserialize_load_test_config_arg(const reader::Value& v) {
  return reader::read_as<LoadTestConfig>(v, reader::ReadMode::Command);
}

}  // namespace corvanite
