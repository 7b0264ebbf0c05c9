#pragma once
// The shop.proto fixture compiled once per test program: a message with every field kind,
// deep and recursive messages, and a service whose methods take them.

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "core/protocols/grpc/descriptors.h"

namespace corvanite::testing {

inline std::string shop_proto_path() {
  std::string path = CORVANITE_SOURCE_DIR;
  path += "/tests/core/protocols/grpc/fixtures/shop.proto";
  return path;
}

inline const GrpcDescriptorSet& shop_descriptors() {
  static const std::shared_ptr<const GrpcDescriptorSet> set = [] {
    const std::vector<std::string> files{shop_proto_path()};
    auto compiled = compile_proto_files(files, {});
    if (!compiled) throw std::runtime_error(compiled.error().message);
    return compiled->descriptors;
  }();
  return *set;
}

inline const google::protobuf::Descriptor& shop_message(const std::string& name) {
  const auto* type = shop_descriptors().pool->FindMessageTypeByName("shop." + name);
  if (type == nullptr) throw std::runtime_error("no message shop." + name);
  return *type;
}

}  // namespace corvanite::testing
