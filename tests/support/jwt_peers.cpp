/*
 * Runs openssl and python3 through the shell to give the JWT tests key files and an independent
 * implementation to compare with. Keys and the PyJWT check are worked out once per process and
 * kept, while each pyjwt() call starts a new python3 on its own cases file. Failures come back as
 * values, not exceptions, so callers have to check for them.
 */
#include "tests/support/jwt_peers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/support/temp_dir.h"

namespace corvanite::testing {

namespace {

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // A command that prints something and then fails yields an empty string, so partial output is
    // never taken for a result.
    if (::pclose(pipe) != 0) return {};
  }
  return out;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Keeps spaces in a path from splitting the argument; the path itself must hold no single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const JwtTestKeys& jwt_test_keys() {
  // Static, so that the key files outlast the call that made them.
  static TempDir dir;
  static const JwtTestKeys keys = [] {
    JwtTestKeys k;
    const auto at = [](const char* name) { return dir / name; };
    // Order matters: each private key is generated before the steps that convert it or extract its
    // public half.
    const std::pair<std::filesystem::path*, std::string> steps[] = {
        {&k.rsa_pkcs8, "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + quoted(at("rsa.pem"))},
        {&k.rsa_pkcs1, "openssl pkey -in " + quoted(at("rsa.pem")) + " -traditional -out " + quoted(at("rsa1.pem"))},
        {&k.rsa_public, "openssl pkey -in " + quoted(at("rsa.pem")) + " -pubout -out " + quoted(at("rsa.pub"))},
        {&k.rsa_public_pkcs1,
         "openssl rsa -in " + quoted(at("rsa.pem")) + " -RSAPublicKey_out -out " + quoted(at("rsa1.pub"))},
        {&k.ec256, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + quoted(at("ec256.pem"))},
        {&k.ec256_sec1, "openssl ec -in " + quoted(at("ec256.pem")) + " -out " + quoted(at("ec256-sec1.pem"))},
        {&k.ec256_public, "openssl pkey -in " + quoted(at("ec256.pem")) + " -pubout -out " + quoted(at("ec256.pub"))},
        {&k.ec384, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out " + quoted(at("ec384.pem"))},
        {&k.ec384_public, "openssl pkey -in " + quoted(at("ec384.pem")) + " -pubout -out " + quoted(at("ec384.pub"))},
        {&k.ed25519, "openssl genpkey -algorithm ED25519 -out " + quoted(at("ed.pem"))},
        {&k.ed25519_public, "openssl pkey -in " + quoted(at("ed.pem")) + " -pubout -out " + quoted(at("ed.pub"))},
    };
    // Runs parallel to `steps`: entry 1, `rsa1.pem`, is the file step 1 writes and the path stored
    // in `rsa_pkcs1`. Change both lists together.
    const char* files[] = {"rsa.pem", "rsa1.pem", "rsa.pub", "rsa1.pub", "ec256.pem", "ec256-sec1.pem",
                           "ec256.pub", "ec384.pem", "ec384.pub", "ed.pem", "ed.pub"};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      // A fresh struct drops the paths already filled in. The failure is kept too: later calls
      // return the same empty paths without trying again.
      if (!run(steps[i].second)) return JwtTestKeys{};
      *steps[i].first = at(files[i]);
    }
    return k;
  }();
  return keys;
}

bool pyjwt_available() {
  static const bool available = run("/usr/bin/python3 -c 'import jwt, cryptography'");
  return available;
}

nlohmann::json pyjwt(const std::string& mode, const nlohmann::json& cases) {
  TempDir dir;
  const auto path = dir / "cases.json";
  {
    // The inner block closes the stream, so the cases are on disk before python3 reads them.
    std::ofstream out(path);
    out << cases.dump();
  }
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/tests/support/pyjwt_oracle.py";
  const std::string output = run_output("/usr/bin/python3 '" + script + "' " + mode + " " + quoted(path));
  // With exceptions off, empty or malformed output gives a discarded value, for which
  // is_discarded() is true.
  return nlohmann::json::parse(output, nullptr, false);
}

}  // namespace corvanite::testing
