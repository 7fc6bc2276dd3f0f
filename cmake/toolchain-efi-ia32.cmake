# The SMM variable driver as a PE32 EFI image (ia32), for the 32-bit board.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(BSP_EFI_TRIPLE i686-w64-windows-gnu)
set(BSP_EFI_MINGW i686-w64-mingw32)
set(BSP_EFI_MACHINE x86)
include(${CMAKE_CURRENT_LIST_DIR}/pe_efi_toolchain.cmake)
