# Unity builds for the engine, the desktop layer and the test executables: several files
# of one folder compile as one unit, so that the standard library, Asio, gtest, the
# precompiled header and the project headers the files share are parsed and instantiated
# once per unit instead of once per file (a test unit costs about 3.5 s before its own code,
# an engine unit about 2 s).
#
# Each folder's files (sorted by path) are cut into runs of about equal source size, at
# most `budget` bytes each; a folder never shares a unit with another, so a file added to a
# folder changes only that folder's units. With AREAS, the group is the area instead (the
# first two levels of the path: core/http with core/http/tls and core/http/http2): most of
# the code a unit generates is the templates and inline functions of the headers it
# includes, which every unit that uses them compiles again, and the folders of one area
# include mostly the same headers. A file of the budget's size or more, and one marked
# SKIP_UNITY_BUILD_INCLUSION, compiles alone.
#
# The files of one unit share one scope: names local to a file (anonymous namespaces,
# `static` functions, constants, `using` declarations, macros) must not meet a different
# name of the same spelling in another file of its group. Configure with
# -DCORVANITE_UNITY_TESTS=OFF or -DCORVANITE_UNITY_ENGINE=OFF to compile every file alone,
# which shows which file an error belongs to.

# corvanite_unity_groups(<target> <budget-bytes> [AREAS] <sources>...)
# Turns on unity builds in group mode for <target> and sets each source's UNITY_GROUP.
function(corvanite_unity_groups target budget)
  cmake_parse_arguments(PARSE_ARGV 2 arg "AREAS" "" "")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC warns of a class with linkage holding a type from an anonymous namespace (a test's
  # coroutine frame, a fixture's member) except in the main file; in a unity unit every
  # test file is an included one.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # Sources by folder, keeping their order within a folder.
  set(folders "")
  foreach(source IN LISTS arg_UNPARSED_ARGUMENTS)
    get_property(skip SOURCE "${source}" PROPERTY SKIP_UNITY_BUILD_INCLUSION)
    file(SIZE "${source}" size)
    if(skip OR size GREATER_EQUAL budget)
      continue()
    endif()
    get_filename_component(folder "${source}" DIRECTORY)
    if(arg_AREAS)
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${folder}")
      string(REGEX REPLACE "^([^/]+(/[^/]+)?).*" "\\1" rel "${rel}")
      set(folder "${PROJECT_SOURCE_DIR}/${rel}")
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED sources_${key})
      list(APPEND folders "${folder}")
      set(total_${key} 0)
    endif()
    list(APPEND sources_${key} "${source}")
    math(EXPR total_${key} "${total_${key}} + ${size}")
  endforeach()
  foreach(folder IN LISTS folders)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${folder}")
    string(REGEX REPLACE "^tests/" "" rel "${rel}")
    string(MAKE_C_IDENTIFIER "${rel}" group_prefix)
    # Units for this folder, and the size each should come near.
    math(EXPR units "(${total_${key}} + ${budget} - 1) / ${budget}")
    if(units LESS 1)
      set(units 1)
    endif()
    # A file belongs to the unit in which the middle of its bytes falls.
    set(before 0)
    foreach(source IN LISTS sources_${key})
      file(SIZE "${source}" size)
      math(EXPR unit "(${before} + ${size} / 2) * ${units} / ${total_${key}}")
      math(EXPR before "${before} + ${size}")
      set_property(SOURCE "${source}" PROPERTY UNITY_GROUP "${group_prefix}_${unit}")
    endforeach()
  endforeach()
endfunction()
