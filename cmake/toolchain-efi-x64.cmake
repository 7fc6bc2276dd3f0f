# The SMM variable driver as a PE32+ EFI image (x86-64).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BSP_EFI_TRIPLE x86_64-w64-windows-gnu)
set(BSP_EFI_MINGW x86_64-w64-mingw32)
set(BSP_EFI_MACHINE x64)
include(${CMAKE_CURRENT_LIST_DIR}/pe_efi_toolchain.cmake)
