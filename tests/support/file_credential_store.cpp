#include "tests/support/file_credential_store.h"

#include <fstream>
#include <sstream>

#include <fmt/core.h>

namespace corvanite::testing {

namespace {

std::string hex_of(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += fmt::format("{:02x}", c);
  return out;
}

std::string text_of_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

}  // namespace

FileCredentialStore::FileCredentialStore(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

std::filesystem::path FileCredentialStore::path_of(std::string_view id) const { return folder_ / hex_of(id); }

Status FileCredentialStore::write(std::string_view, std::string_view id, std::string_view value) {
  const auto target = path_of(id);
  const auto temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << value;
    if (!out) return make_error(CoreErrorKind::SecretVaultError, "the file keychain could not write");
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) return make_error(CoreErrorKind::SecretVaultError, ec.message());
  return {};
}

Result<std::string> FileCredentialStore::read(std::string_view, std::string_view id) {
  std::ifstream in(path_of(id), std::ios::binary);
  if (!in) return make_error(CoreErrorKind::NotFound, "no such entry");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Status FileCredentialStore::remove(std::string_view, std::string_view id) {
  std::error_code ignored;
  std::filesystem::remove(path_of(id), ignored);
  return {};
}

std::vector<std::string> FileCredentialStore::ids() const {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) continue;
    out.push_back(text_of_hex(name));
  }
  return out;
}

}  // namespace corvanite::testing
