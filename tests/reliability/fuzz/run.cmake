# Runs the fuzzer briefly for the test command and writes its summary line:
#   cmake -DFUZZER=... -DSEEDS=... -DDICT=... -DWORK=... -DSUMMARY=... -DRUNS=... -P run.cmake
file(REMOVE ${SUMMARY})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
# A new seed each run, so that runs explore further; VELMORA_RELIABILITY_SEED
# repeats one.
if(DEFINED ENV{VELMORA_RELIABILITY_SEED} AND NOT "$ENV{VELMORA_RELIABILITY_SEED}" STREQUAL "")
  set(seed "$ENV{VELMORA_RELIABILITY_SEED}")
else()
  string(RANDOM LENGTH 9 ALPHABET 123456789 seed)
endif()
execute_process(COMMAND ${FUZZER} ${WORK}/corpus ${SEEDS} -dict=${DICT} -runs=${RUNS} -max_total_time=60 -seed=${seed}
                        -artifact_prefix=${WORK}/ -print_final_stats=1
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCH "stat::number_of_executed_units: *([0-9]+)" m "${err}")
set(runs "${CMAKE_MATCH_1}")
if(NOT rc EQUAL 0 OR runs STREQUAL "")
  message("${err}")
  if(runs STREQUAL "")
    set(runs 0)
  endif()
  set(line "fuzzed number and length rules: tried ${runs}, saved 0, refused 0, lost 1, seed ${seed}")
  file(WRITE ${SUMMARY} "${line}\n")
  message(FATAL_ERROR "${line}: the fuzzer failed (rc ${rc}); the input that broke it is under ${WORK}")
endif()
set(line "fuzzed number and length rules: tried ${runs}, saved ${runs}, refused 0, lost 0, seed ${seed}")
file(WRITE ${SUMMARY} "${line}\n")
message("${line}")
