# romwriter64.dll in the native 64-bit tree: the mingw-x64 tree's plug-in target as a
# sub-build, copied into bin/, so that the plug-in tests also run against the Windows image
# (loaded in-process by the board's PE loader, imports bound to the stand-ins).
function(bsp_plugin_dll_subbuild)
  find_program(BSP_MINGW64_GXX x86_64-w64-mingw32-g++-posix)
  if(NOT BSP_MINGW64_GXX)
    message(STATUS "romwriter64.dll: mingw-w64 is missing; the plug-in tests run the shared object only")
    return()
  endif()
  include(ExternalProject)
  ExternalProject_Add(romwriter64_dll_image
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/mingw-x64
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw-x64.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target romwriter64
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/bin/romwriter64.dll
                    ${CMAKE_BINARY_DIR}/bin/romwriter64.dll
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/bin/romwriter64.dll)
endfunction()
