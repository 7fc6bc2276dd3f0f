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
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  endif()
endif()

# bsp_test(name SOURCES... LIBS...): one test binary per area; every test case runs as its
# own process, and the binary also runs once as a whole.
function(bsp_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  # The binary run as a whole must pass too: no case may lean on a process of its own.
  add_test(NAME ${name}.whole COMMAND ${name})
  set_tests_properties(${name}.whole PROPERTIES TIMEOUT 300)
endfunction()

# bsp_area_test(name DIR dir LIBS...): the test binary of one area from every *.cpp in dir,
# linked with every library named (each must exist in this tree).
function(bsp_area_test name)
  cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  foreach(lib IN LISTS T_LIBS)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${name} needs ${lib}, which this tree does not build")
    endif()
  endforeach()
  bsp_test(${name} SOURCES ${sources} LIBS ${T_LIBS})
endfunction()
