#pragma once
// Committing an import: the chosen collections become new collection folders (free names,
// manifests, folders and request files, secrets in the keychain) registered with the
// collection store, then the chosen environments are created.
//
// All or nothing. Collections are written into a staging folder inside the collections
// directory and moved into place only once every chosen one is written; their directories
// are claimed first (created empty, under the collection store's writer lock for the id),
// so two imports at once never pick the same folder. On any failure everything the commit
// made is taken back: folders, registry rows, environments, and keychain entries (new ones
// removed, replaced ones restored). The error names the collection and file at fault.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "core/storage/environment_records.h"
#include "core/transfer/import_types.h"
#include "core/transfer/transfer_model.h"

namespace corvanite {
struct SendContext;
}

namespace corvanite::transfer {

//! Reads `options.paths` again and imports the collections and environments whose indexes
//! the options name (out-of-range and repeated indexes are ignored; list order is kept).
//! Nothing found at all: InvalidConfig with the first failing source's error text, or
//! "Nothing to import".
Result<ImportResult> commit_import(const SendContext& engine, const ImportOptions& options);

//! The name a collection of the files is imported under, before " 2", " 3", … make it
//! free: its name trimmed, or "Imported collection" when that is blank.
std::string imported_collection_name(const Collection& collection);

//! An existing collection has this name (ASCII letters without regard to case) or the id
//! "col-<slug>", or the collections directory holds an entry named by the slug.
bool collection_name_taken(const std::vector<CollectionSummary>& existing, const std::filesystem::path& collections_dir,
                           std::string_view candidate);

//! An existing environment has this name (ASCII letters without regard to case) or the id
//! "env-<slug>".
bool environment_name_taken(const std::vector<EnvironmentDetail>& existing, std::string_view candidate);

//! Keys trimmed (blank keys dropped), fresh "var-…" ids, values as they stand.
std::vector<EnvironmentVariable> environment_variables_from_import(const std::vector<Variable>& variables);

}  // namespace corvanite::transfer
