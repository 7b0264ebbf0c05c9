/*
 * Describes the chaos actions to the record reader and renders lists of them as text. Each action
 * type has a constant table of its fields, and the union's table ties the `kind` names to those
 * types; the codec macros beneath the tables build on them. The two renderings at the end visit
 * each action in list order, one giving short tokens for the answer header, the other giving words
 * for logs. They differ on skipped actions, which appear in the words alone.
 */
#include "core/chaos/chaos_action.h"

#include <fmt/format.h>

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

// The tag argument carries no data: its type picks this overload among the functions of the same
// name. The spec is returned by reference, so it and its field table are static and outlive the
// call.
const reader::RecordSpec<ChaosLatencyAction>& describe_record(reader::tag<ChaosLatencyAction>) {
  // The table does not follow from the struct by itself: a member added to the struct needs its
  // own entry here.
  static constexpr std::array kFields{CORV_FIELD(ChaosLatencyAction, ms, Presence::Required)};
  static constexpr reader::RecordSpec<ChaosLatencyAction> kSpec{"ChaosLatencyAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosLatencyAction)

const reader::RecordSpec<ChaosErrorAction>& describe_record(reader::tag<ChaosErrorAction>) {
  static constexpr std::array kFields{CORV_FIELD(ChaosErrorAction, status, Presence::Required)};
  static constexpr reader::RecordSpec<ChaosErrorAction> kSpec{"ChaosErrorAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosErrorAction)

const reader::RecordSpec<ChaosResetAction>& describe_record(reader::tag<ChaosResetAction>) {
  // The element type and the size are spelled out because std::array cannot deduce them from an
  // empty list.
  static constexpr std::array<reader::FieldSpec<ChaosResetAction>, 0> kFields{};
  static constexpr reader::RecordSpec<ChaosResetAction> kSpec{"ChaosResetAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosResetAction)

const reader::RecordSpec<ChaosHangAction>& describe_record(reader::tag<ChaosHangAction>) {
  static constexpr std::array kFields{CORV_FIELD(ChaosHangAction, ms, Presence::Required)};
  static constexpr reader::RecordSpec<ChaosHangAction> kSpec{"ChaosHangAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosHangAction)

const reader::RecordSpec<ChaosTruncateAction>& describe_record(reader::tag<ChaosTruncateAction>) {
  // Both lengths are kept because the log words print the two of them, while the header token
  // prints `kept` alone.
  static constexpr std::array kFields{
      CORV_FIELD(ChaosTruncateAction, original, Presence::Required),
      CORV_FIELD(ChaosTruncateAction, kept, Presence::Required),
  };
  static constexpr reader::RecordSpec<ChaosTruncateAction> kSpec{"ChaosTruncateAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosTruncateAction)

const reader::RecordSpec<ChaosCorruptAction>& describe_record(reader::tag<ChaosCorruptAction>) {
  static constexpr std::array kFields{CORV_FIELD(ChaosCorruptAction, bytes, Presence::Required)};
  static constexpr reader::RecordSpec<ChaosCorruptAction> kSpec{"ChaosCorruptAction", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosCorruptAction)

const reader::RecordSpec<ChaosSkippedAction>& describe_record(reader::tag<ChaosSkippedAction>) {
  // Both fields are texts, not codes; apply_body_fault, for one, fills them with "corruption" and
  // "the response has no body".
  static constexpr std::array kFields{
      CORV_FIELD(ChaosSkippedAction, fault, Presence::Required),
      CORV_FIELD(ChaosSkippedAction, reason, Presence::Required),
  };
  static constexpr reader::RecordSpec<ChaosSkippedAction> kSpec{
      "ChaosSkippedAction", kFields,
      "A fault was rolled but could not be applied (body too large, streaming response, ...)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosSkippedAction)

const reader::UnionSpec<ChaosAction>& describe_union(reader::tag<ChaosAction>) {
  // Names and variant alternatives are matched by position, so "reset", third in
  // kChaosActionKinds, stands for ChaosResetAction, the third alternative. Reordering one list
  // without the other would give actions the wrong `kind`.
  static constexpr reader::UnionSpec<ChaosAction> kSpec{"ChaosAction", "kind", kChaosActionKinds,
      "One fault applied to a request."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(ChaosAction)
CORV_DEFINE_UNION_READER(ChaosAction)

namespace {

// One overload per alternative, as std::visit requires: a new action type without one here does
// not compile.
struct HeaderToken {
  std::string operator()(const ChaosLatencyAction& a) const { return fmt::format("latency-{}ms", a.ms); }
  std::string operator()(const ChaosErrorAction& a) const { return fmt::format("error-{}", a.status); }
  std::string operator()(const ChaosResetAction&) const { return "reset"; }
  std::string operator()(const ChaosHangAction& a) const { return fmt::format("hang-{}ms", a.ms); }
  std::string operator()(const ChaosTruncateAction& a) const { return fmt::format("truncated-{}b", a.kept); }
  std::string operator()(const ChaosCorruptAction& a) const { return fmt::format("corrupted-{}b", a.bytes); }
  // The empty text is the sign by which chaos_header_value leaves the action out.
  std::string operator()(const ChaosSkippedAction&) const { return {}; }
};

struct ActionWords {
  std::string operator()(const ChaosLatencyAction& a) const { return fmt::format("latency +{} ms", a.ms); }
  std::string operator()(const ChaosErrorAction& a) const { return fmt::format("HTTP {}", a.status); }
  std::string operator()(const ChaosResetAction&) const { return "connection reset"; }
  std::string operator()(const ChaosHangAction& a) const {
    return fmt::format("connection held {} ms, then reset", a.ms);
  }
  // A cut from 250 bytes to 82 reads "body cut to 82 of 250 bytes" here and "truncated-82b" in the
  // header.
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
    // The test is on the text so far, not on the position in the list: a skipped action followed
    // by a reset gives "reset" with no separator in front.
    if (!out.empty()) out += "; ";
    out += token;
  }
  return out;
}

std::string describe_chaos_actions(const std::vector<ChaosAction>& actions) {
  std::string out;
  for (const auto& action : actions) {
    // Every action has words, skipped ones too, so the text is empty here just for the first
    // action.
    if (!out.empty()) out += ", ";
    out += std::visit(ActionWords{}, action);
  }
  return out;
}

}  // namespace corvanite
