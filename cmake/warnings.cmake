# Warnings are errors in every tree.
add_compile_options(-Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Packed wire structures are read through explicit byte helpers; this warning fires on
  # harmless member access of packed fields.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-address-of-packed-member>)
endif()
