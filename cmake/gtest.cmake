# GoogleTest: the 64-bit tree uses the system package; the 32-bit tree (and any tree whose
# system package does not match) builds it from the local googletest sources.
include(GoogleTest)
if(NOT TARGET GTest::gtest_main)
  if(NOT BSP_32BIT AND NOT BSP_SANITIZE)
    find_package(GTest QUIET)
  endif()
  if(NOT GTest_FOUND)
    set(BSP_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${BSP_GTEST_SRC} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
    if(BSP_SANITIZE)
      # Test programs built without type information (the item provider's) register their
      # tests with GoogleTest, whose calls on them the vptr check cannot follow.
      foreach(lib IN ITEMS gtest gtest_main gmock gmock_main)
        target_compile_options(${lib} PRIVATE -fno-sanitize=vptr)
      endforeach()
    endif()
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  endif()
endif()

# bsp_test(name SOURCES... LIBS... [TOOL_RUNS]): one test binary per area; every test case runs
# as its own process, and the binary also runs once as a whole. TOOL_RUNS: every case drives
# programs in processes of their own, so there is no shared state a whole run could show and
# it is left out (it would only take the time of all cases once more).
function(bsp_test name)
  cmake_parse_arguments(T "TOOL_RUNS" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(BSP_MINGW)
    # Under wine a process start costs a good part of a second, so each program runs once as
    # a whole (every case still runs and reports); the Linux trees run the same cases one
    # process each.
    add_test(NAME ${name}.whole COMMAND ${name})
    set_tests_properties(${name}.whole PROPERTIES TIMEOUT 300)
    return()
  endif()
  # Every case file starts with GoogleTest's header, whose parse is a good part of each file's
  # compile: the Linux trees parse it once per test binary. (Not under mingw, whose gcc then
  # takes the standard library's string code for the test's own and warns about it, wrongly.)
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  if(NOT T_TOOL_RUNS)
    # The binary run as a whole must pass too: no case may lean on a process of its own.
    add_test(NAME ${name}.whole COMMAND ${name})
    set_tests_properties(${name}.whole PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# bsp_area_test(name DIR dir LIBS... [TOOL_RUNS] [EXCLUDE regex]): the test binary of one area
# from every *.cpp in dir but those matching EXCLUDE, linked with every library named (each
# must exist in this tree).
function(bsp_area_test name)
  cmake_parse_arguments(T "TOOL_RUNS" "DIR;EXCLUDE" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(T_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${T_EXCLUDE}")
  endif()
  foreach(lib IN LISTS T_LIBS)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${name} needs ${lib}, which this tree does not build")
    endif()
  endforeach()
  set(tool_runs)
  if(T_TOOL_RUNS)
    set(tool_runs TOOL_RUNS)
  endif()
  bsp_test(${name} SOURCES ${sources} LIBS ${T_LIBS} ${tool_runs})
endfunction()
