# The Windows DLLs in the native trees: targets of the mingw tree of the same width built as a
# sub-build and copied into bin/, so that the native tests and bsp also run those images
# (loaded in-process by the board's PE loader, imports bound to the stand-ins).
#   x64: romwriter64.dll           x86: hwitems32.dll, romwriter32.dll
function(bsp_pe_dll_subbuild)
  if(BSP_32BIT)
    set(tree mingw-x86)
    set(triple i686-w64-mingw32)
    set(images hwitems32 romwriter32)
  else()
    set(tree mingw-x64)
    set(triple x86_64-w64-mingw32)
    set(images romwriter64)
  endif()
  find_program(BSP_MINGW_GXX_${tree} ${triple}-g++-posix)
  if(NOT BSP_MINGW_GXX_${tree})
    message(FATAL_ERROR "${images}: mingw-w64 is missing: run scripts/setup.sh, or configure "
                        "with -DBSP_PE_IMAGES=OFF to run the shared objects only")
  endif()
  set(build_args)
  set(copies)
  set(products)
  foreach(image IN LISTS images)
    list(APPEND build_args --target ${image})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/bin/${image}.dll
                               ${CMAKE_BINARY_DIR}/bin/${image}.dll)
    list(APPEND products ${CMAKE_BINARY_DIR}/bin/${image}.dll)
  endforeach()
  include(ExternalProject)
  ExternalProject_Add(pe_dll_images
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${tree}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-${tree}.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${build_args}
    INSTALL_COMMAND ${copies}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${products})
endfunction()
