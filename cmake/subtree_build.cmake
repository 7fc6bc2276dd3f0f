# cmake -DSOURCE=... -DPRESET=... -DTREE=... -DTARGETS=a,b -DIMAGES=x,y -DDEST=... -P this:
# builds TARGETS in the preset tree TREE and copies IMAGES from its bin/ to DEST. Trees built
# at the same time take turns on the shared tree.
string(REPLACE "," ";" targets "${TARGETS}")
string(REPLACE "," ";" images "${IMAGES}")
file(MAKE_DIRECTORY ${TREE})
file(LOCK ${TREE}.lock GUARD PROCESS TIMEOUT 1800)
if(NOT EXISTS ${TREE}/build.ninja)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE} --preset ${PRESET}
                  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endif()
set(build_args)
foreach(target IN LISTS targets)
  list(APPEND build_args --target ${target})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} ${build_args} COMMAND_ERROR_IS_FATAL ANY)
foreach(image IN LISTS images)
  file(COPY_FILE ${TREE}/bin/${image} ${DEST}/${image} ONLY_IF_DIFFERENT)
endforeach()
