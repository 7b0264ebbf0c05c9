#pragma once
#include <filesystem>

#include "core/error.h"
#include "core/storage/storage.h"

namespace corvanite {

//! On a database without a workspace: the default workspace, three example environments
//! (Local Development active) and two example history entries, in one transaction (all of
//! them or none). Later starts do nothing.
Status bootstrap_default_workspace(const Storage& storage, const std::filesystem::path& data_dir);

}  // namespace corvanite
