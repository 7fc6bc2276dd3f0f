# The manual pages and the bash completion of bsp. The pages are written by the built tool from
# its command declarations (`bsp __manual`), the ones `bsp help` shows, into man/man1/ of the
# tree, each also compressed as Debian wants it (gzip -9n); the completion script asks the
# tool too (`bsp __complete`). Installed as P/share/man/man1/*.1.gz and
# P/share/bash-completion/completions/bsp.
set(BSP_MANUAL_DIR ${CMAKE_BINARY_DIR}/man/man1)
set(BSP_COMPLETION_SCRIPT ${CMAKE_SOURCE_DIR}/tools/bsp/completion.bash)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/man/pages.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${BSP_MANUAL_DIR}
  COMMAND $<TARGET_FILE:bsp> __manual ${BSP_MANUAL_DIR}
  COMMAND ${CMAKE_COMMAND} -DDIR=${BSP_MANUAL_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/compress_pages.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/man/pages.stamp
  DEPENDS bsp ${CMAKE_SOURCE_DIR}/cmake/compress_pages.cmake
  COMMENT "Writing the manual pages of bsp"
  VERBATIM)
add_custom_target(bsp_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/man/pages.stamp)

if(BSP_SANITIZE OR CMAKE_CROSSCOMPILING)
  return()
endif()
install(DIRECTORY ${BSP_MANUAL_DIR}/ DESTINATION share/man/man1
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        FILES_MATCHING PATTERN "*.1.gz")
install(FILES ${BSP_COMPLETION_SCRIPT} DESTINATION share/bash-completion/completions RENAME bsp
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
