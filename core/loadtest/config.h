#pragma once
// What the user decides about one load test: the target, the profile of users or rate over
// time, the environment, timeouts, success statuses, a request limit and the pass / fail
// limits. One field table per record gives the reader of a stored configuration (inside a
// report), the reader of the `config` argument, the writer and the type descriptions.
//
// Reading: keys in any order, unknown keys skipped, a repeated key refused; a missing key
// takes the default below, except the required ones; null only where a field is optional
// (and, in the argument form, only `environment_id` and the limits). Every record may also
// be given as an array of its values in declared order; a target's array starts with its
// `kind`. A request target's tab is read by the stored rules in both forms (it is read from
// the target's buffered copy): in the argument too, an enumeration of the tab may be a
// one-key object whose value is `{}`, while `profile.kind` takes only null there.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/reader/record_reader.h"

namespace corvanite {

enum class LoadProfileKind : std::uint8_t { Fixed, Ramp, Rps };
inline constexpr std::array<std::string_view, 3> kLoadProfileKindNames{"fixed", "ramp", "rps"};
inline constexpr std::array<std::string_view, 3> kLoadProfileKindDocs{
    "`vus` virtual users for `duration_ms` (ramped up linearly over `ramp_up_ms`).",
    "From `start_vus` through each stage's target, linearly (a 0 ms stage is a step).",
    "`rps` requests per second for `duration_ms` from a pool of up to `vus` VUs."};
constexpr reader::EnumSpec describe_enum(reader::tag<LoadProfileKind>) {
  return {"LoadProfileKind", kLoadProfileKindNames, {}, kLoadProfileKindDocs};
}

//! How `loadtest_export` writes a stored report.
enum class LoadExportFormat : std::uint8_t { Json, Html };
inline constexpr std::array<std::string_view, 2> kLoadExportFormatNames{"json", "html"};
constexpr reader::EnumSpec describe_enum(reader::tag<LoadExportFormat>) {
  return {"LoadExportFormat", kLoadExportFormatNames};
}

//! One stage of a `ramp` profile: the user count moves linearly to `target_vus` over
//! `duration_ms` (0 ms: a step).
struct LoadStage {
  std::uint32_t duration_ms = 0;
  std::uint32_t target_vus = 0;
  bool operator==(const LoadStage&) const = default;
};

struct LoadProfile {
  LoadProfileKind kind = LoadProfileKind::Fixed;
  std::uint32_t vus = 0;          //!< `fixed`: the users; `rps`: the largest pool
  std::uint32_t duration_ms = 0;  //!< `fixed` and `rps`: the load phase
  std::uint32_t ramp_up_ms = 0;   //!< `fixed`: users raised linearly over this; `rps`: the rate is
  std::uint32_t start_vus = 0;    //!< `ramp`: users at the start
  std::vector<LoadStage> stages;  //!< `ramp`, in order
  std::uint32_t rps = 0;          //!< `rps`: the target rate; `fixed` / `ramp`: a cap, 0 none
  bool operator==(const LoadProfile&) const = default;
};

//! Pass / fail limits checked at the end of the run; an unset limit is not checked.
struct LoadThresholds {
  std::optional<double> p95_ms;
  std::optional<double> p99_ms;
  std::optional<double> error_rate_pct;
  std::optional<double> min_rps;
  bool operator==(const LoadThresholds&) const = default;
};

//! `request`: one request tab, an open one or a saved request.
struct LoadRequestTarget {
  RequestTabState tab;
  bool operator==(const LoadRequestTarget&) const = default;
};

//! `collection`: the HTTP and GraphQL requests of a collection, or of one of its folders.
struct LoadCollectionTarget {
  std::string collection_id;
  std::optional<std::string> folder_path;
  std::vector<std::string> request_ids;
  bool operator==(const LoadCollectionTarget&) const = default;
};

//! In the order of `kLoadTargetKinds`.
using LoadTarget = std::variant<LoadRequestTarget, LoadCollectionTarget>;
inline constexpr std::array<std::string_view, 2> kLoadTargetKinds{"request", "collection"};

struct LoadTestConfig {
  std::string name;
  LoadTarget target = LoadCollectionTarget{};
  LoadProfile profile;
  std::optional<std::string> environment_id;  //!< unset: the active environment
  std::uint32_t timeout_ms = 30000;  //!< per request, connect and response; 0 also means 30 s
  std::uint32_t think_time_ms = 0;   //!< each user's pause between two of its requests
  std::string success_statuses;      //!< "200-299, 304"; empty: 100 to 399
  std::uint64_t max_requests = 0;    //!< 0: no limit
  LoadThresholds thresholds;
  bool operator==(const LoadTestConfig&) const = default;
};

CORV_DECLARE_RECORD(LoadStage);
CORV_DECLARE_RECORD(LoadProfile);
CORV_DECLARE_RECORD(LoadThresholds);
CORV_DECLARE_RECORD(LoadRequestTarget);
CORV_DECLARE_RECORD(LoadCollectionTarget);
CORV_DECLARE_RECORD(LoadTestConfig);

//! Written as one object, `kind` first, then the variant's fields; read from an object
//! whose `kind` (anywhere in it) names the variant, or an array that starts with it.
CORV_DECLARE_UNION(LoadTarget);

//! The float form of every load-test record's text.
inline constexpr reader::DoubleForm kLoadDoubleForm = reader::DoubleForm::ShortestWithPointSignedExponent;

//! Appends the member `config` and the configuration to the object `w` is writing.
void write_load_test_config(reader::JsonWriter& w, const LoadTestConfig& config);
//! The configuration alone as compact JSON text.
std::string load_test_config_json(const LoadTestConfig& config);
//! The stored configuration under `config` of a stored report.
reader::Read<LoadTestConfig> read_load_test_config(const reader::Value& v);
//! The `config` argument of `loadtest_start`; the failure is the bare reader message.
Result<LoadTestConfig> deserialize_load_test_config_arg(const reader::Value& v);

}  // namespace corvanite

namespace corvanite::reader {

//! The load-test enumerations: the framework's rule, but a value that is neither a text nor
//! an object is "invalid type: …, expected variant identifier".
template <class E>
struct LoadEnumCodec {
  static Read<E> read(const Value& v, ReadMode mode) {
    if (v.kind != ValueKind::String && v.kind != ValueKind::Object && mode != ReadMode::Yaml) {
      return fail(v, msg::invalid_type(v, "variant identifier"));
    }
    return static_cast<E>(CORV_TRY(read_variant(describe_enum(tag<E>{}), v, mode)));
  }
  static void write(JsonWriter& w, E e) { w.text(describe_enum(tag<E>{}).names[static_cast<std::size_t>(e)]); }
  static TypeInfo type() {
    constexpr EnumSpec spec = describe_enum(tag<E>{});
    return {TypeKind::Enum, spec.name, nullptr, spec.names, nullptr, spec.doc};
  }
};

template <>
struct Codec<LoadProfileKind> : LoadEnumCodec<LoadProfileKind> {};

template <>
struct has_codec<LoadTarget> : std::true_type {};

}  // namespace corvanite::reader
