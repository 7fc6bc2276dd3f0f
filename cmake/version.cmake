# The version of this build, BSP_VERSION_STRING: the project's version, and from a git checkout
# what `git describe` adds to it (nothing at a tag v<version>; +3.g1a2b3c4 three commits after
# a tag; +g1a2b3c4 with no tag; .dirty with changes not committed), spelled so that it is also
# a Debian version. Programs take it from the generated header bsp_version.h (link the target
# bsp_version). It is read when the tree is configured, and HEAD moving configures again.
set(BSP_VERSION_STRING ${PROJECT_VERSION})
find_package(Git QUIET)

function(bsp_git out)
  execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE text RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(text "")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(GIT_FOUND)
  bsp_git(described describe --tags --always --dirty --match "v[0-9]*")
  if(described MATCHES "^v[^-]+(-(.*))?$")
    set(suffix "${CMAKE_MATCH_2}")
  elseif(described)
    set(suffix "g${described}")
  endif()
  if(suffix)
    string(REPLACE "-" "." suffix "${suffix}")
    set(BSP_VERSION_STRING "${PROJECT_VERSION}+${suffix}")
  endif()
  foreach(ref IN ITEMS HEAD packed-refs)
    bsp_git(path rev-parse --git-path ${ref})
    list(APPEND watched ${path})
  endforeach()
  bsp_git(branch symbolic-ref -q HEAD)
  if(branch)
    bsp_git(path rev-parse --git-path ${branch})
    list(APPEND watched ${path})
  endif()
  foreach(path IN LISTS watched)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    if(EXISTS ${path})
      set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    endif()
  endforeach()
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/bsp_version.h.in ${CMAKE_BINARY_DIR}/generated/bsp_version.h
               @ONLY)
add_library(bsp_version INTERFACE)
target_include_directories(bsp_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
