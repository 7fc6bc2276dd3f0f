# Firmware pieces generated at build time: the DSDT is compiled from ASL with iasl and linked
# into the board library as a byte array.
find_program(BSP_IASL iasl REQUIRED)
set(BSP_ACPI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/firmware/acpi)
set(BSP_ACPI_OUT ${CMAKE_CURRENT_BINARY_DIR}/acpi)
add_custom_command(
  OUTPUT ${BSP_ACPI_OUT}/dsdt.aml
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BSP_ACPI_OUT}
  COMMAND ${BSP_IASL} -vs -vi -p ${BSP_ACPI_OUT}/dsdt ${BSP_ACPI_DIR}/dsdt.asl > ${BSP_ACPI_OUT}/iasl.log
  DEPENDS ${BSP_ACPI_DIR}/dsdt.asl
  COMMENT "Compiling the board DSDT")
add_custom_command(
  OUTPUT ${BSP_ACPI_OUT}/dsdt_aml.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${BSP_ACPI_OUT}/dsdt.aml -DOUTPUT=${BSP_ACPI_OUT}/dsdt_aml.cpp
          -DSYMBOL=kDsdtAml -P ${BSP_ACPI_DIR}/embed_aml.cmake
  DEPENDS ${BSP_ACPI_OUT}/dsdt.aml ${BSP_ACPI_DIR}/embed_aml.cmake
  COMMENT "Embedding the board DSDT")
target_sources(bsp_board PRIVATE ${BSP_ACPI_OUT}/dsdt_aml.cpp)
