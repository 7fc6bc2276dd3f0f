# cmake -DFUZZER=program -DSEEDS=dir -DWORK=dir -DARGS=a,b -P this: runs the fuzz target on
# WORK, made afresh as a copy of SEEDS (empty without seeds), so a run never sees the inputs an
# earlier run found.
string(REPLACE "," ";" args "${ARGS}")
file(REMOVE_RECURSE ${WORK})
if(SEEDS)
  file(COPY ${SEEDS}/ DESTINATION ${WORK})
else()
  file(MAKE_DIRECTORY ${WORK})
endif()
execute_process(COMMAND ${FUZZER} ${args} ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the inputs of the run are in ${WORK}")
endif()
