# Runs the fuzzer briefly for the test command and writes its summary line:
#   cmake -DFUZZER=... -DSEEDS=... -DDICT=... -DWORK=... -DSUMMARY=... -DRUNS=... -P run.cmake
file(REMOVE ${SUMMARY})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(COMMAND ${FUZZER} ${WORK}/corpus ${SEEDS} -dict=${DICT} -runs=${RUNS} -max_total_time=60 -seed=1
                        -artifact_prefix=${WORK}/ -print_final_stats=1
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCH "stat::number_of_executed_units: *([0-9]+)" m "${err}")
set(runs "${CMAKE_MATCH_1}")
if(NOT rc EQUAL 0 OR runs STREQUAL "")
  message("${err}")
  if(runs STREQUAL "")
    set(runs 0)
  endif()
  set(line "fuzzed number and length rules: tried ${runs}, held 0, lost 1")
  file(WRITE ${SUMMARY} "${line}\n")
  message(FATAL_ERROR "${line}: the fuzzer failed (rc ${rc}); the input that broke it is under ${WORK}")
endif()
set(line "fuzzed number and length rules: tried ${runs}, held ${runs}, lost 0")
file(WRITE ${SUMMARY} "${line}\n")
message("${line}")
