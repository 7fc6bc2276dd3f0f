# The EFI image of the SMM variable driver.
#
# In the efi-x64 and efi-ia32 trees (toolchain-efi-*.cmake) bsp_efi_image links the driver's
# static core into varsmm.efi. The native and mingw trees take the image of their width from
# that tree (bsp_efi_subbuild) into bin/, beside the board library that loads it.

# bsp_efi_image(NAME name CORE core_lib ENTRY symbol [SUBSYSTEM kind])
function(bsp_efi_image)
  cmake_parse_arguments(E "" "NAME;CORE;ENTRY;SUBSYSTEM" "" ${ARGN})
  if(NOT E_SUBSYSTEM)
    set(E_SUBSYSTEM efi_boot_service_driver)
  endif()
  add_executable(${E_NAME}_efi $<TARGET_OBJECTS:bsp_freestanding_runtime>)
  set_target_properties(${E_NAME}_efi PROPERTIES OUTPUT_NAME ${E_NAME} SUFFIX .efi LINKER_LANGUAGE CXX)
  target_link_libraries(${E_NAME}_efi PRIVATE ${E_CORE})
  # lld-link directly: no C runtime, no default libraries, nothing imported.
  set(CMAKE_CXX_LINK_EXECUTABLE
    "${BSP_LLD_LINK} /nologo /machine:${BSP_EFI_MACHINE} /subsystem:${E_SUBSYSTEM} /entry:${E_ENTRY} /nodefaultlib /dynamicbase /out:<TARGET> <OBJECTS> <LINK_LIBRARIES>"
    PARENT_SCOPE)
endfunction()

# varsmm.efi of this tree's width from the efi preset tree (cmake/subtree.cmake), into bin/.
function(bsp_efi_subbuild)
  find_program(BSP_CLANG clang)
  find_program(BSP_LLD_LINK_HOST NAMES lld-link lld-link-14)
  if(BSP_32BIT)
    set(tree efi-ia32)
    set(mingw i686-w64-mingw32)
  else()
    set(tree efi-x64)
    set(mingw x86_64-w64-mingw32)
  endif()
  file(GLOB mingw_headers /usr/lib/gcc/${mingw}/*-posix/include/c++)
  if(NOT BSP_CLANG OR NOT BSP_LLD_LINK_HOST OR NOT mingw_headers)
    # A tree that should run the image never quietly falls back to the shared object.
    message(FATAL_ERROR "varsmm.efi: clang, lld-link or the mingw-w64 C++ headers are missing: "
                        "run scripts/setup.sh (a native tree configured with -DBSP_PE_IMAGES=OFF "
                        "runs libvarsmm.so instead)")
  endif()
  include(${CMAKE_SOURCE_DIR}/cmake/subtree.cmake)
  bsp_subtree(TARGET varsmm_efi_image PRESET ${tree} BUILD varsmm_efi IMAGES varsmm.efi)
endfunction()
