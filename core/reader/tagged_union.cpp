/*
 * Resolves an object's tag to a variant index; the tag and the variant's other members go through
 * the same linear lookup, so both get the same duplicate and missing-member failures.
 */
#include "core/reader/tagged_union.h"

#include "core/reader/messages.h"

namespace corvanite::reader {

std::string tagged_union_expected(const TaggedUnionSpec& spec) {
  return "internally tagged enum " + std::string(spec.type_name);
}

Read<const Value*> union_member(const Value& v, std::string_view name) {
  const Value* found = nullptr;
  for (const auto& member : v.members) {
    if (member.key != name) continue;
    if (found != nullptr) return fail(v, msg::duplicate_field(name));
    // Points into v, so v must outlive the result; the scan goes on after a match because only a
    // full pass finds a repetition.
    found = &member.value;
  }
  return found;
}

Read<const Value*> required_union_member(const Value& v, std::string_view name) {
  const Value* found = CORV_TRY(union_member(v, name));
  if (found == nullptr) return fail(v, msg::missing_field(name));
  return found;
}

Read<std::size_t> read_union_tag(const Value& v, const TaggedUnionSpec& spec) {
  if (v.kind != ValueKind::Object) return fail(v, msg::invalid_type(v, tagged_union_expected(spec)));
  const Value* tag = CORV_TRY(required_union_member(v, spec.tag));
  if (tag->kind != ValueKind::String) return fail(*tag, msg::invalid_type(*tag, "variant identifier"));
  // Exact comparison: with variants "a" and "b", the tag "b" gives 1, while "B" fails against the
  // tag's value, not the object.
  for (std::size_t i = 0; i < spec.variants.size(); ++i) {
    if (tag->text == spec.variants[i]) return i;
  }
  return fail(*tag, msg::unknown_variant(tag->text, spec.variants));
}

}  // namespace corvanite::reader
