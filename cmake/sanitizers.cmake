if(BSP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(BSP_32BIT)
    # The 32-bit tree hosts the item provider, whose classes (and the test devices beside
    # them) have no type information for the vptr check to follow.
    add_compile_options(-fno-sanitize=vptr)
  endif()
endif()
