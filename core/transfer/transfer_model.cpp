/*
 * Describes the records of the native export document as constant tables of field rows, the basis
 * of their codecs. A read starts at the Document table, whose two lists go through
 * read_object_list; that looks up the table of the element type and reads the elements in order.
 * Records nested further down use plain rows. The label lookup for import formats stands apart and
 * shares nothing with the tables.
 */
#include "core/transfer/transfer_model.h"

#include "core/reader/messages.h"
#include "core/reader/record_table.h"

namespace corvanite::transfer {

using reader::field;
using reader::Presence;

// Members that the native document leaves out (an absent auth, no subfolders, an empty
// description) are rows with a default test; the readers take them as absent alike.

const reader::RecordSpec<Variable>& describe_record(reader::tag<Variable>) {
  static constexpr std::array kFields{
      CORV_FIELD(Variable, key, Presence::Required),
      CORV_FIELD(Variable, value),
      CORV_FIELD(Variable, secret),
      CORV_FIELD(Variable, enabled),
      CORV_FIELD_OMITTED_AT_DEFAULT(Variable, description),
  };
  // The caller gets a reference, so the spec has to be static; a plain local would be gone on
  // return.
  static constexpr reader::RecordSpec<Variable> kSpec{"Variable", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Variable)

const reader::RecordSpec<Folder>& describe_record(reader::tag<Folder>) {
  // The `folders` row holds Folder again, so this one table serves a tree of folders of whatever
  // depth.
  static constexpr std::array kFields{
      CORV_FIELD(Folder, name, Presence::Required),
      CORV_FIELD_OMITTED_AT_DEFAULT(Folder, auth),
      CORV_FIELD_OMITTED_AT_DEFAULT(Folder, network),
      CORV_FIELD_OMITTED_AT_DEFAULT(Folder, folders),
      CORV_FIELD_OMITTED_AT_DEFAULT(Folder, requests),
  };
  static constexpr reader::RecordSpec<Folder> kSpec{"Folder", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Folder)

const reader::RecordSpec<Collection>& describe_record(reader::tag<Collection>) {
  // `root` is a Folder, whose own table requires a name, so a collection carries two names: its
  // own and that of its root.
  static constexpr std::array kFields{
      CORV_FIELD(Collection, name, Presence::Required),
      CORV_FIELD(Collection, root, Presence::Required),
      CORV_FIELD_OMITTED_AT_DEFAULT(Collection, variables),
  };
  static constexpr reader::RecordSpec<Collection> kSpec{"Collection", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Collection)

const reader::RecordSpec<Environment>& describe_record(reader::tag<Environment>) {
  // `variables` has no default test here, unlike in Collection, so an empty list isn't left out of
  // an environment.
  static constexpr std::array kFields{
      CORV_FIELD(Environment, name, Presence::Required),
      CORV_FIELD_OMITTED_AT_DEFAULT(Environment, color),
      CORV_FIELD(Environment, variables),
  };
  static constexpr reader::RecordSpec<Environment> kSpec{"Environment", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Environment)

namespace {

//! The document's own lists take their elements as objects only; below them a record may
//! also be an array of its fields.
template <class T>
reader::Read<std::vector<T>> read_object_list(const reader::Value& v, reader::ReadMode mode) {
  if (v.kind != reader::ValueKind::Array) return reader::fail(v, reader::msg::invalid_type(v, reader::msg::kSequence));
  const auto& spec = describe_record(reader::tag<T>{});
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) {
    // The first element of another kind ends the read, and the elements gathered so far are
    // dropped. The failure is tied to that element, not to the list, and names the record type
    // that was expected.
    if (item.kind != reader::ValueKind::Object) {
      return reader::fail(item, reader::msg::invalid_type(item, reader::msg::struct_named(spec.name)));
    }
    out.push_back(CORV_TRY(reader::read_record(spec, item, mode)));
  }
  return out;
}

template <auto M>
constexpr auto object_list_field(std::string_view name) {
  using T = typename reader::member_traits<decltype(M)>::type::value_type;
  // Starts from the ordinary row and replaces only its reader, so the row keeps the type of its
  // neighbours, which std::array needs to deduce its element type in kFields.
  auto row = field<M>(name);
  // The lambda captures nothing: M and T reach it as template arguments, so the row can still be a
  // compile-time constant.
  row.read = [](const reader::Value& v, reader::ReadMode mode, Document& document) -> reader::Read<void> {
    document.*M = CORV_TRY(read_object_list<T>(v, mode));
    return {};
  };
  return row;
}

}  // namespace

const reader::RecordSpec<Document>& describe_record(reader::tag<Document>) {
  static constexpr std::array kFields{
      CORV_FIELD(Document, corvanite_export, Presence::Required),
      CORV_FIELD(Document, exported_at),
      object_list_field<&Document::collections>("collections"),
      object_list_field<&Document::environments>("environments"),
  };
  static constexpr reader::RecordSpec<Document> kSpec{"Document", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Document)

std::string_view import_format_label(ImportFormat format) {
  // Indexed by the enumerator's value, so the labels must stay in the order of ImportFormat: Har
  // is 5 and picks "HAR (browser network log)". With fewer than seven labels this would still
  // compile and leave the last ones empty.
  static constexpr std::array<std::string_view, 7> kLabels{
      "Corvanite export",      "Postman collection",        "Postman environment",   "Insomnia export",
      "Bruno collection",      "HAR (browser network log)", "OpenAPI / Swagger spec",
  };
  return kLabels[static_cast<std::size_t>(format)];
}

}  // namespace corvanite::transfer
