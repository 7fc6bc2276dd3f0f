# Windows DLLs of the deliverables with mingw-w64 (x64); test programs run through wine.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(BSP_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/pe_mingw_toolchain.cmake)
