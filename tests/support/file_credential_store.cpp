/*
 * Keeps each credential in a file of its own, with the value as the content and the id and owner
 * encoded in the file name. Reads, writes and removals compute that name through path_of, while
 * listing decodes it back from the folder. Nothing is cached in memory, so stores opened on the
 * same folder see the same entries. The first argument of the calls is ignored and does not tell
 * entries apart.
 */
#include "tests/support/file_credential_store.h"

#include <fstream>
#include <sstream>

#include <fmt/core.h>

namespace corvanite::testing {

namespace {

// Hex keeps slashes and other special characters out of file names: "a/b" becomes "612f62". It
// also never yields a "-", which is therefore free to part the id from the owner.
std::string hex_of(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += fmt::format("{:02x}", c);
  return out;
}

std::string text_of_hex(std::string_view hex) {
  std::string out;
  // Takes two digits at a time; an odd last digit is ignored, and a pair that does not start with
  // a hex digit makes stoi throw.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

constexpr char kSeparator = '\x1f';

//! The owner as one text: data folder, collection, then "-" (no file) or "+" and the file.
std::string owner_text(const KeychainOwner& owner) {
  return fmt::format("{}{}{}{}{}", owner.data_folder, kSeparator, owner.collection, kSeparator,
                     owner.file ? "+" + *owner.file : std::string("-"));
}

// Reverses owner_text by splitting at the first two separators, so the data folder and collection
// must not contain one, while the file may. "+a.json" gives the file "a.json", "+" a file with an
// empty name, and "-" no file.
KeychainOwner owner_of_text(const std::string& text) {
  const std::size_t first = text.find(kSeparator);
  const std::size_t second = text.find(kSeparator, first + 1);
  KeychainOwner owner{text.substr(0, first), text.substr(first + 1, second - first - 1), std::nullopt};
  const std::string file = text.substr(second + 1);
  if (file.starts_with('+')) owner.file = file.substr(1);
  return owner;
}

}  // namespace

FileCredentialStore::FileCredentialStore(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

std::filesystem::path FileCredentialStore::path_of(std::string_view id, const KeychainOwner& owner) const {
  return folder_ / fmt::format("{}-{}", hex_of(id), hex_of(owner_text(owner)));
}

Status FileCredentialStore::write(std::string_view, std::string_view id, const KeychainOwner& owner,
                                  std::string_view value) {
  const auto target = path_of(id, owner);
  // The value goes to a neighbouring file first and is then renamed over the target, so a reader
  // finds the old value or the new one, not a half-written file.
  const auto temp = target.string() + ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << value;
    if (!out) return make_error(CoreErrorKind::SecretVaultError, "the file keychain could not write");
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) return make_error(CoreErrorKind::SecretVaultError, ec.message());
  return {};
}

Result<std::string> FileCredentialStore::read(std::string_view, std::string_view id, const KeychainOwner& owner) {
  std::ifstream in(path_of(id, owner), std::ios::binary);
  if (!in) return make_error(CoreErrorKind::NotFound, "no such entry");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Status FileCredentialStore::remove(std::string_view, std::string_view id, const KeychainOwner& owner) {
  // Removing an entry that does not exist counts as success.
  std::error_code ignored;
  std::filesystem::remove(path_of(id, owner), ignored);
  return {};
}

std::vector<KeychainEntry> FileCredentialStore::entries() const {
  std::vector<KeychainEntry> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    const std::size_t dash = name.find('-');
    // Temporary files of a write are not entries, nor are names without the dash.
    if (name.ends_with(".tmp") || dash == std::string::npos) continue;
    out.push_back({text_of_hex(name.substr(0, dash)), owner_of_text(text_of_hex(name.substr(dash + 1)))});
  }
  return out;
}

Result<std::vector<KeychainEntry>> FileCredentialStore::list(std::string_view, const KeychainEntryFilter& filter) {
  std::vector<KeychainEntry> out = entries();
  // A filter field that is not set matches everything; those that are set must all match.
  std::erase_if(out, [&](const KeychainEntry& entry) {
    return (filter.id && entry.id != *filter.id) || (filter.data_folder && entry.owner.data_folder != *filter.data_folder);
  });
  return out;
}

std::vector<std::string> FileCredentialStore::ids() const {
  // One id per entry: an id stored for two owners appears twice.
  std::vector<std::string> out;
  for (KeychainEntry& entry : entries()) out.push_back(std::move(entry.id));
  return out;
}

}  // namespace corvanite::testing
