#pragma once
// The records of an export between the engine and the interface: the format and the
// secret mode the user picked, the choice itself, where the export goes (one file or a
// folder) and what it wrote. Every field is always present.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/reader/record_reader.h"

namespace corvanite::transfer {

enum class ExportFormat : std::uint8_t { Corvanite, Postman, Insomnia, Bruno };
inline constexpr std::array<std::string_view, 4> kExportFormatNames{"corvanite", "postman", "insomnia", "bruno"};
constexpr reader::EnumSpec describe_enum(reader::tag<ExportFormat>) { return {"ExportFormat", kExportFormatNames}; }

//! What happens to secret values on the way into the files.
enum class SecretMode : std::uint8_t { Placeholder, Include, Omit };
inline constexpr std::array<std::string_view, 3> kSecretModeNames{"placeholder", "include", "omit"};
inline constexpr std::array<std::string_view, 3> kSecretModeDocs{
    "Keep the names, blank the values: safe to share, the recipient fills them in.",
    "The real values (only for your own backups / another machine of yours).",
    "Leave secret variables out entirely (auth secrets are blanked)."};
constexpr reader::EnumSpec describe_enum(reader::tag<SecretMode>) {
  return {"SecretMode", kSecretModeNames,
          "What happens to secret values (secret environment variables, auth passwords / tokens / client secrets, "
          "client-certificate passphrases).",
          kSecretModeDocs};
}

struct ExportOptions {
  ExportFormat format = ExportFormat::Corvanite;
  std::vector<std::string> collection_ids;   //!< in export order; an id given twice is exported twice
  std::vector<std::string> environment_ids;  //!< in export order
  SecretMode secrets = SecretMode::Placeholder;
  bool operator==(const ExportOptions&) const = default;
};

struct ExportPlan {
  bool single_file = false;  //!< exactly one file at the top of the export: a save dialog, else a folder
  std::vector<std::string> file_names;  //!< relative, "/"-separated, in the order they would be written
  std::string extension;                //!< "json", or empty for folder formats
  std::uint32_t secrets_in_plain_text = 0;
  std::vector<std::string> warnings;
  bool operator==(const ExportPlan&) const = default;
};

struct ExportResult {
  std::vector<std::string> files;  //!< every path written, in order, with "/" between segments
  std::uint32_t collections = 0;
  std::uint32_t environments = 0;
  std::uint32_t requests = 0;  //!< of the exported collections, at every folder level
  std::vector<std::string> warnings;
  bool operator==(const ExportResult&) const = default;
};

CORV_DECLARE_RECORD(ExportOptions);
CORV_DECLARE_RECORD(ExportPlan);
CORV_DECLARE_RECORD(ExportResult);

}  // namespace corvanite::transfer
