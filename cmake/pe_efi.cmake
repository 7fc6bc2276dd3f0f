# The EFI image of the SMM variable driver.
#
# In the efi-x64 and efi-ia32 trees (toolchain-efi-*.cmake) bsp_efi_image links the driver's
# static core into varsmm.efi. In the native x64 and x86 trees bsp_efi_subbuild builds the tree
# of their width as a sub-build and puts the image into bin/, beside the board library that
# loads it.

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

# The sub-build of the efi-x64 tree, when its tools are installed.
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
  include(ExternalProject)
  ExternalProject_Add(varsmm_efi_image
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${tree}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-${tree}.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target varsmm_efi
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/bin/varsmm.efi
                    ${CMAKE_BINARY_DIR}/bin/varsmm.efi
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/bin/varsmm.efi)
endfunction()
