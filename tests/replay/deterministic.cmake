# Runs session_replay twice on the same seeds and compares the two records.
# cmake -DREPLAY=<session_replay> -DOUT=<scratch dir> -P deterministic.cmake
file(REMOVE_RECURSE ${OUT})
foreach(run a b)
  execute_process(COMMAND ${REPLAY} --seeds 0..299 --out ${OUT}/${run} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "session_replay run ${run} failed: ${rc}")
  endif()
endforeach()
execute_process(COMMAND ${REPLAY} --compare ${OUT}/a ${OUT}/b RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "two runs of the same build differ")
endif()
file(REMOVE_RECURSE ${OUT})
