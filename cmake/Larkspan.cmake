# Shared helpers for the per-layer targets.

set(LARKSPAN_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(LARKSPAN_WARNINGS_AS_ERRORS)
  list(APPEND LARKSPAN_WARNINGS -Werror)
endif()

# larkspan_layer(<name> DEPS <targets...>)
# One static library per folder of src/, made of every source file below it.
# Files are globbed so that adding a file needs no edit of a shared list.
function(larkspan_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${LARKSPAN_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# larkspan_tests(<layer>) builds <layer>_tests from every .cpp below the
# current folder plus the shared support code, and registers each test under
# its layer's name (sync_core's tests as "sync.core.Suite.Case"), so that
# `scripts/test <layer>` can pick one layer out of the suite.
# LIB names the library under test when it is not called <layer>; EXCLUDE a
# regular expression of files below the folder that belong to another layer
# (tests/sync leaves out tests/sync/core); MAIN the object library with
# main() (the GUI application's by default, the widgets application's,
# larkspan_test_widgets_main, for the window layers); TIMEOUT the seconds a
# test of the layer may take (600 when not given).
function(larkspan_tests layer)
  cmake_parse_arguments(ARG "" "LIB;EXCLUDE;MAIN;TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN larkspan_test_main)
  endif()
  if(NOT ARG_LIB)
    set(ARG_LIB ${layer})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources OR NOT TARGET ${ARG_LIB})
    return()
  endif()
  add_executable(${layer}_tests ${sources})
  target_compile_options(${layer}_tests PRIVATE ${LARKSPAN_WARNINGS})
  target_link_libraries(${layer}_tests PRIVATE ${ARG_LIB} ${ARG_DEPS} ${ARG_MAIN} larkspan_test_support GTest::gtest GTest::gmock)
  string(REPLACE "_" "." prefix ${layer})
  gtest_discover_tests(${layer}_tests
    TEST_PREFIX "${prefix}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# larkspan_bench(<layer>) builds <layer>_bench from every .cpp below the folder.
function(larkspan_bench layer)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources OR NOT TARGET ${layer})
    return()
  endif()
  add_executable(${layer}_bench ${sources})
  target_include_directories(${layer}_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${layer}_bench PRIVATE ${layer} ${ARG_DEPS} benchmark::benchmark)
endfunction()
