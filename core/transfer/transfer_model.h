#pragma once
// The transfer model: what an imported file means once read, and what an export writes.
// Collections of folders and requests, environments of variables, and the warnings an
// import collects. It holds no files and no ids of the collection store; order is kept
// everywhere, and every record owns its parts by value.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/request_tab.h"

namespace corvanite::transfer {

//! A variable of a collection or an environment.
struct Variable {
  std::string key;
  std::string value;  //!< the value, or a `{{name}}` template
  bool secret = false;
  bool enabled = true;
  std::string description;  //!< empty unless the source gave one
  bool operator==(const Variable&) const = default;
};

//! A folder, and the top level of a collection.
struct Folder {
  std::string name;
  std::optional<AuthConfig> auth;          //!< absent: the folder sets no authentication of its own
  std::optional<NetworkSettings> network;  //!< absent: the folder sets no network settings of its own
  std::vector<Folder> folders;
  std::vector<RequestTabState> requests;  //!< no `collection_id`, not dirty
  bool operator==(const Folder&) const = default;
};

struct Collection {
  std::string name;
  Folder root;
  std::vector<Variable> variables;
  bool operator==(const Collection&) const = default;
};

struct Environment {
  std::string name;
  std::optional<std::string> color;  //!< taken over unchanged from the source
  std::vector<Variable> variables;
  bool operator==(const Environment&) const = default;
};

//! The native export document as a whole.
struct Document {
  std::uint32_t corvanite_export = 1;  //!< the version this system writes
  std::string exported_at;             //!< RFC 3339; empty when a read document lacked it
  std::vector<Collection> collections;
  std::vector<Environment> environments;
  bool operator==(const Document&) const = default;
};

//! The version of the native document this system writes.
inline constexpr std::uint32_t kNativeExportVersion = 1;

//! What a source was recognised as.
enum class ImportFormat : std::uint8_t { Corvanite, Postman, PostmanEnvironment, Insomnia, Bruno, Har, Openapi };
inline constexpr std::array<std::string_view, 7> kImportFormatNames{
    "corvanite", "postman", "postman_environment", "insomnia", "bruno", "har", "openapi"};
constexpr reader::EnumSpec describe_enum(reader::tag<ImportFormat>) {
  return {"ImportFormat", kImportFormatNames, "What a file was recognised as."};
}

//! The label shown for a format: "Corvanite export", "HAR (browser network log)", ...
std::string_view import_format_label(ImportFormat format);

//! What reading one source gives.
struct ParsedImport {
  ImportFormat format = ImportFormat::Corvanite;
  std::vector<Collection> collections;
  std::vector<Environment> environments;
  std::vector<std::string> warnings;  //!< plain sentences naming what was left out or changed
  bool operator==(const ParsedImport&) const = default;
};

CORV_DECLARE_RECORD(Variable);
CORV_DECLARE_RECORD(Folder);
CORV_DECLARE_RECORD(Collection);
CORV_DECLARE_RECORD(Environment);
CORV_DECLARE_RECORD(Document);

}  // namespace corvanite::transfer
