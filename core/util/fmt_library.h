#pragma once
// The formatting routine that fmt::format_to and spdlog's loggers call is compiled into
// fmt's shared library (with the integer, floating-point and escaped-string writers it
// reaches); declaring its instantiation keeps each unit from compiling its own copy. Part
// of every unit's precompiled header.
#include <fmt/core.h>

#if !defined(FMT_HEADER_ONLY) && FMT_VERSION / 10000 == 9
extern template void fmt::detail::vformat_to<char>(
    fmt::detail::buffer<char>& buf, fmt::basic_string_view<char> fmt,
    fmt::basic_format_args<fmt::buffer_context<char>> args, fmt::detail::locale_ref loc);
#endif
