# The installed layout (`cmake --install build/x64 --prefix P`, which installs the x86 tree's
# part too):
#   P/bin/bsp
#   P/lib/bsp/      the 64-bit board libraries, the deliverables' shared objects, varsmm.efi
#                   (x64), the Windows DLLs, the companion bsp-items32 and the 32-bit provider
#   P/lib/bsp/32/   the 32-bit board libraries the companion runs on (the same names as the
#                   64-bit ones), beside them the ia32 varsmm.efi that board loads
#   P/share/doc/bsp/  README.md (and LICENSE once one is chosen; the package adds its
#                   Debian copyright and changelog)
# Every program and library finds the others through a RUNPATH relative to itself ($ORIGIN),
# never through the build tree or the current directory.
set(BSP_LIB_DIR lib/bsp)
set(BSP_LIB32_DIR lib/bsp/32)
set(BSP_DOC_DIR share/doc/bsp)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(bsp_data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# bsp_install_libraries(DESTINATION dir RUNPATH path TARGETS...): shared libraries, not
# executable (as Debian wants them), finding their neighbours through `path`.
function(bsp_install_libraries)
  cmake_parse_arguments(L "" "DESTINATION;RUNPATH" "TARGETS" ${ARGN})
  set_target_properties(${L_TARGETS} PROPERTIES INSTALL_RPATH "${L_RUNPATH}")
  install(TARGETS ${L_TARGETS} LIBRARY DESTINATION ${L_DESTINATION} PERMISSIONS ${bsp_data_permissions})
endfunction()

function(bsp_install_images destination)
  if(BSP_NATIVE_PE_IMAGES)
    list(TRANSFORM ARGN PREPEND ${CMAKE_BINARY_DIR}/bin/)
    install(FILES ${ARGN} DESTINATION ${destination} PERMISSIONS ${bsp_data_permissions})
  endif()
endfunction()

set(board_libraries bsp_board hwax kernel32 plimo)
if(BSP_32BIT)
  set_target_properties(bsp-items32 PROPERTIES INSTALL_RPATH "$ORIGIN/32")
  install(TARGETS bsp-items32 RUNTIME DESTINATION ${BSP_LIB_DIR})
  bsp_install_libraries(DESTINATION ${BSP_LIB32_DIR} RUNPATH "$ORIGIN" TARGETS ${board_libraries} varsmm)
  bsp_install_libraries(DESTINATION ${BSP_LIB_DIR} RUNPATH "$ORIGIN/32" TARGETS hwitems32 romwriter32)
  bsp_install_images(${BSP_LIB32_DIR} varsmm.efi)
  bsp_install_images(${BSP_LIB_DIR} hwitems32.dll romwriter32.dll)
  return()
endif()

set_target_properties(bsp PROPERTIES INSTALL_RPATH "$ORIGIN/../${BSP_LIB_DIR}")
install(TARGETS bsp RUNTIME DESTINATION bin)
bsp_install_libraries(DESTINATION ${BSP_LIB_DIR} RUNPATH "$ORIGIN" TARGETS ${board_libraries} varsmm romwriter64)
bsp_install_images(${BSP_LIB_DIR} varsmm.efi romwriter64.dll)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${BSP_DOC_DIR} PERMISSIONS ${bsp_data_permissions})
# The licence goes beside the README once the owners have chosen one.
if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${BSP_DOC_DIR} PERMISSIONS ${bsp_data_permissions})
endif()

# The companion and the 32-bit images come from the x86 tree, installed by its own rules into
# the same place (DESTDIR passes through the environment).
set(BSP_X86_TREE ${CMAKE_SOURCE_DIR}/build/x86 CACHE PATH "The x86 tree whose part the install takes")
install(CODE "
  if(NOT EXISTS \"${BSP_X86_TREE}/cmake_install.cmake\" OR NOT EXISTS \"${BSP_X86_TREE}/bin/bsp-items32\")
    message(FATAL_ERROR \"the install takes the 32-bit part from the x86 tree, which is not built at ${BSP_X86_TREE}: build it first (cmake --preset x86 && cmake --build --preset x86)\")
  endif()
  set(strip)
  if(CMAKE_INSTALL_DO_STRIP)
    set(strip --strip)
  endif()
  execute_process(COMMAND \"${CMAKE_COMMAND}\" --install \"${BSP_X86_TREE}\" --prefix \"\${CMAKE_INSTALL_PREFIX}\" \${strip}
                  COMMAND_ERROR_IS_FATAL ANY)
")
