#pragma once
// The operating system's per-user secret store, behind a small interface so that
// tests can run without a desktop session.

#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  //! Writes or replaces the entry (service, id). The error message says why it failed.
  virtual Status write(std::string_view service, std::string_view id, std::string_view value) = 0;
  //! Reads the entry; NotFound when it does not exist, another kind when the store failed.
  virtual Result<std::string> read(std::string_view service, std::string_view id) = 0;
  //! Deletes the entry; a missing entry is not an error.
  virtual Status remove(std::string_view service, std::string_view id) = 0;
  //! Whether the store answers at all; the message says why not.
  virtual Status check_available() = 0;
};

}  // namespace corvanite
