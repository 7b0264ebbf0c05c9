#pragma once
// nlohmann::json and nlohmann::ordered_json, with their serializers, are
// instantiated once, in core/util/json_library.cpp; declaring those instantiations keeps
// each unit from compiling and emitting its own copy of every member function it calls
// (the optimiser may still inline them). Part of every unit's precompiled header.
#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
extern template class nlohmann::detail::serializer<nlohmann::ordered_json>;
