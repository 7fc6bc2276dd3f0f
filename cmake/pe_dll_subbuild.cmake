# The Windows DLLs in the native trees: the images of the mingw tree of the same width
# (cmake/subtree.cmake), copied into bin/, so that the native tests and bsp run the very
# images the wine tests check (loaded in-process by the board's PE loader, imports bound to
# the stand-ins).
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
  list(TRANSFORM images APPEND .dll OUTPUT_VARIABLE files)
  include(${CMAKE_SOURCE_DIR}/cmake/subtree.cmake)
  bsp_subtree(TARGET pe_dll_images PRESET ${tree} BUILD ${images} IMAGES ${files})
endfunction()
