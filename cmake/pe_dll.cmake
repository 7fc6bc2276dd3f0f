# The deliverables as Windows DLLs (the mingw-x86 and mingw-x64 trees).
#
# Exports come from the deliverable's own .def file and nothing else is exported. Imports come
# from import libraries made here from our own .def files (common/imports/), so each image
# names exactly the platform DLLs and functions it uses; no C runtime and no toolchain import
# library is linked. Compiler support code (64-bit division, stack probes) comes from libgcc's
# static archive into the image.

set(BSP_IMPORTS_DIR ${CMAKE_BINARY_DIR}/lib/imports)
# The deliverable DLLs of this width, which the image tests require.
if(BSP_32BIT)
  set(BSP_PE_DLLS hwitems32 romwriter32)
else()
  set(BSP_PE_DLLS romwriter64)
endif()

# bsp_import_library(name def): lib<name>.a, the import library of <name>.dll. The .def file
# carries the 32-bit stdcall decorations; the 64-bit ABI has none.
function(bsp_import_library name def)
  file(READ ${def} text)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(REGEX REPLACE "@[0-9]+" "" text "${text}")
  endif()
  set(generated ${BSP_IMPORTS_DIR}/${name}.def)
  file(WRITE ${generated} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  set(library ${BSP_IMPORTS_DIR}/lib${name}.a)
  add_custom_command(OUTPUT ${library}
    COMMAND ${BSP_DLLTOOL} --kill-at -d ${generated} -l ${library}
    DEPENDS ${generated} COMMENT "import library of ${name}.dll")
  add_custom_target(bsp_import_${name} DEPENDS ${library})
  set(BSP_IMPORT_LIB_${name} ${library} PARENT_SCOPE)
endfunction()

foreach(import IN ITEMS hwax kernel32 plimo)
  bsp_import_library(${import} ${CMAKE_SOURCE_DIR}/common/imports/${import}.def)
endforeach()

# bsp_deliverable_dll(NAME name CORE core_lib DEF file.def [ENTRY symbol] [MARKER text]
#                     IMPORTS hwax|kernel32|plimo... SOURCES... LIBS...)
# Without ENTRY the image has no entry point: nothing runs at load. MARKER is written into the
# DOS stub from file offset 0x50, where a host looks for it without loading the image; the
# image's checksum is then computed again over the marked file.
function(bsp_deliverable_dll)
  cmake_parse_arguments(D "" "NAME;CORE;DEF;ENTRY;MARKER" "IMPORTS;SOURCES;LIBS" ${ARGN})
  add_library(${D_NAME} SHARED ${D_SOURCES} ${D_DEF} $<TARGET_OBJECTS:bsp_freestanding_runtime>)
  set_target_properties(${D_NAME} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
  bsp_freestanding(${D_NAME})
  set(imports)
  foreach(import IN LISTS D_IMPORTS)
    list(APPEND imports ${BSP_IMPORT_LIB_${import}})
    add_dependencies(${D_NAME} bsp_import_${import})
  endforeach()
  target_link_libraries(${D_NAME} PRIVATE -Wl,--whole-archive ${D_CORE} -Wl,--no-whole-archive
    ${D_LIBS} ${imports} gcc)
  if(D_ENTRY)
    set(entry ${D_ENTRY})
  else()
    set(entry 0)
  endif()
  # The shipped image has no COFF symbol table (-s); the link map beside it (NAME.map) gives
  # the address of every function for reading a crash report.
  target_link_options(${D_NAME} PRIVATE -nostdlib -nodefaultlibs -Wl,-e,${entry} -Wl,--subsystem,windows
    -Wl,--no-insert-timestamp -Wl,--disable-auto-import -Wl,--disable-runtime-pseudo-reloc -s
    -Wl,-Map,$<TARGET_FILE_DIR:${D_NAME}>/${D_NAME}.map)
  if(D_MARKER)
    # The marker changes the file after the linker summed it: the script sums it again.
    add_custom_command(TARGET ${D_NAME} POST_BUILD
      COMMAND python3 ${CMAKE_SOURCE_DIR}/cmake/pe_stub_marker.py $<TARGET_FILE:${D_NAME}> ${D_MARKER}
      VERBATIM)
  endif()
endfunction()
