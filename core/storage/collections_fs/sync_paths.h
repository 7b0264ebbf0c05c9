#pragma once
// Which changed paths in a collection folder call for reading the collections again:
// those whose name ends in a collection document extension (yaml, yml or toml, in any
// case). A name that starts with its only dot (".yaml") has no extension; the atomic
// writers' temporary files (".name.yaml.tmp") end in "tmp" and never qualify.

#include <filesystem>

namespace corvanite {

bool qualifies_for_reload(const std::filesystem::path& path);

}  // namespace corvanite
