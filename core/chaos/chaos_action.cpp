#include "core/chaos/chaos_action.h"

#include <fmt/format.h>

#include "core/reader/record_table.h"
#include "core/reader/tagged_union.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ChaosLatencyAction>& describe_record(reader::tag<ChaosLatencyAction>) {
  static constexpr std::array kFields{field<&ChaosLatencyAction::ms>("ms", Presence::Required)};
  static constexpr reader::RecordSpec<ChaosLatencyAction> kSpec{"ChaosLatencyAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosLatencyAction)

const reader::RecordSpec<ChaosErrorAction>& describe_record(reader::tag<ChaosErrorAction>) {
  static constexpr std::array kFields{field<&ChaosErrorAction::status>("status", Presence::Required)};
  static constexpr reader::RecordSpec<ChaosErrorAction> kSpec{"ChaosErrorAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosErrorAction)

const reader::RecordSpec<ChaosResetAction>& describe_record(reader::tag<ChaosResetAction>) {
  static constexpr std::array<reader::FieldSpec<ChaosResetAction>, 0> kFields{};
  static constexpr reader::RecordSpec<ChaosResetAction> kSpec{"ChaosResetAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosResetAction)

const reader::RecordSpec<ChaosHangAction>& describe_record(reader::tag<ChaosHangAction>) {
  static constexpr std::array kFields{field<&ChaosHangAction::ms>("ms", Presence::Required)};
  static constexpr reader::RecordSpec<ChaosHangAction> kSpec{"ChaosHangAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosHangAction)

const reader::RecordSpec<ChaosTruncateAction>& describe_record(reader::tag<ChaosTruncateAction>) {
  static constexpr std::array kFields{
      field<&ChaosTruncateAction::original>("original", Presence::Required),
      field<&ChaosTruncateAction::kept>("kept", Presence::Required),
  };
  static constexpr reader::RecordSpec<ChaosTruncateAction> kSpec{"ChaosTruncateAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosTruncateAction)

const reader::RecordSpec<ChaosCorruptAction>& describe_record(reader::tag<ChaosCorruptAction>) {
  static constexpr std::array kFields{field<&ChaosCorruptAction::bytes>("bytes", Presence::Required)};
  static constexpr reader::RecordSpec<ChaosCorruptAction> kSpec{"ChaosCorruptAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosCorruptAction)

const reader::RecordSpec<ChaosSkippedAction>& describe_record(reader::tag<ChaosSkippedAction>) {
  static constexpr std::array kFields{
      field<&ChaosSkippedAction::fault>("fault", Presence::Required),
      field<&ChaosSkippedAction::reason>("reason", Presence::Required),
  };
  static constexpr reader::RecordSpec<ChaosSkippedAction> kSpec{
      "ChaosSkippedAction", kFields,
      "A fault was rolled but could not be applied (body too large, streaming response, ...)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosSkippedAction)

namespace {

constexpr reader::TaggedUnionSpec kChaosActionUnion{"ChaosAction", "kind", kChaosActionKinds};

std::vector<reader::TypeInfo> chaos_action_alternatives() {
  return {reader::Codec<ChaosLatencyAction>::type(),  reader::Codec<ChaosErrorAction>::type(),
          reader::Codec<ChaosResetAction>::type(),    reader::Codec<ChaosHangAction>::type(),
          reader::Codec<ChaosTruncateAction>::type(), reader::Codec<ChaosCorruptAction>::type(),
          reader::Codec<ChaosSkippedAction>::type()};
}

//! Reads the variant at `index` from the whole object: its `kind` is a key the variant's
//! table does not name, so the record reader passes over it.
template <std::size_t I = 0>
reader::Read<ChaosAction> read_chaos_variant(std::size_t index, const reader::Value& v, reader::ReadMode mode) {
  if constexpr (I < std::variant_size_v<ChaosAction>) {
    if (index != I) return read_chaos_variant<I + 1>(index, v, mode);
    using Variant = std::variant_alternative_t<I, ChaosAction>;
    return ChaosAction(std::in_place_index<I>, CORV_TRY(reader::Codec<Variant>::read(v, mode)));
  } else {
    return reader::fail(v, reader::msg::unknown_variant("", kChaosActionKinds));
  }
}

}  // namespace

void write_chaos_action(reader::JsonWriter& w, const ChaosAction& action) {
  w.begin_object();
  w.key("kind");
  w.text(kChaosActionKinds[action.index()]);
  std::visit(
      [&](const auto& a) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(a)>>{}), a); },
      action);
  w.end_object();
}

reader::Read<ChaosAction> read_chaos_action(const reader::Value& v, reader::ReadMode mode) {
  const std::size_t index = CORV_TRY(reader::read_union_tag(v, kChaosActionUnion));
  return read_chaos_variant(index, v, mode);
}

reader::TypeInfo chaos_action_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "ChaosAction", nullptr, kChaosActionKinds, nullptr};
  type.doc = "One fault applied to a request.";
  type.tag = "kind";
  type.alternatives = &chaos_action_alternatives;
  return type;
}

namespace {

struct HeaderToken {
  std::string operator()(const ChaosLatencyAction& a) const { return fmt::format("latency-{}ms", a.ms); }
  std::string operator()(const ChaosErrorAction& a) const { return fmt::format("error-{}", a.status); }
  std::string operator()(const ChaosResetAction&) const { return "reset"; }
  std::string operator()(const ChaosHangAction& a) const { return fmt::format("hang-{}ms", a.ms); }
  std::string operator()(const ChaosTruncateAction& a) const { return fmt::format("truncated-{}b", a.kept); }
  std::string operator()(const ChaosCorruptAction& a) const { return fmt::format("corrupted-{}b", a.bytes); }
  std::string operator()(const ChaosSkippedAction&) const { return {}; }
};

struct ActionWords {
  std::string operator()(const ChaosLatencyAction& a) const { return fmt::format("latency +{} ms", a.ms); }
  std::string operator()(const ChaosErrorAction& a) const { return fmt::format("HTTP {}", a.status); }
  std::string operator()(const ChaosResetAction&) const { return "connection reset"; }
  std::string operator()(const ChaosHangAction& a) const {
    return fmt::format("connection held {} ms, then reset", a.ms);
  }
  std::string operator()(const ChaosTruncateAction& a) const {
    return fmt::format("body cut to {} of {} bytes", a.kept, a.original);
  }
  std::string operator()(const ChaosCorruptAction& a) const { return fmt::format("{} body bytes corrupted", a.bytes); }
  std::string operator()(const ChaosSkippedAction& a) const { return fmt::format("{} skipped ({})", a.fault, a.reason); }
};

}  // namespace

std::string chaos_header_value(const std::vector<ChaosAction>& actions) {
  std::string out;
  for (const auto& action : actions) {
    std::string token = std::visit(HeaderToken{}, action);
    if (token.empty()) continue;
    if (!out.empty()) out += "; ";
    out += token;
  }
  return out;
}

std::string describe_chaos_actions(const std::vector<ChaosAction>& actions) {
  std::string out;
  for (const auto& action : actions) {
    if (!out.empty()) out += ", ";
    out += std::visit(ActionWords{}, action);
  }
  return out;
}

}  // namespace corvanite
