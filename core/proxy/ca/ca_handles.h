#pragma once
// Owning handles of the OpenSSL objects the root CA works with, shared by the files of
// this folder so that each names them once.

#include <memory>
#include <string>
#include <string_view>

struct evp_pkey_st;
struct x509_st;

namespace corvanite {

struct CaKeyRelease {
  void operator()(evp_pkey_st* key) const;
};
//! A key pair (or a public key) owned by the CA code.
using CaKey = std::unique_ptr<evp_pkey_st, CaKeyRelease>;

struct CaCertRelease {
  void operator()(x509_st* cert) const;
};
using CaCert = std::unique_ptr<x509_st, CaCertRelease>;

//! The reason text of OpenSSL's earliest queued error on this thread (and the queue emptied), or
//! `fallback` when it holds none.
std::string take_openssl_error(std::string_view fallback);

}  // namespace corvanite
