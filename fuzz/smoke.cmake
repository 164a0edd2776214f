# The fuzz smoke runs, as CTest runs them (fuzz/CMakeLists.txt):
#   cmake -DSOURCE_DIR=<repository> -P smoke.cmake
#       configures and builds the `fuzz` preset's fuzz targets
#   cmake -DFUZZER=<program> -DCORPUS=<seed folder> -DWORK=<scratch folder> -P smoke.cmake
#       runs one target for $FUZZ_SECONDS (default 20) seconds over a copy of its seeds; fails, with
#       the end of the fuzzer's log, when it finds a fault
cmake_minimum_required(VERSION 3.25)

if(DEFINED SOURCE_DIR)
  foreach(step "--preset;fuzz" "--build;--preset;fuzz;--target;fuzzers")
    execute_process(COMMAND ${CMAKE_COMMAND} ${step} WORKING_DIRECTORY ${SOURCE_DIR}
      OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cmake ${step} failed:\n${output}")
    endif()
  endforeach()
  return()
endif()

if(NOT EXISTS ${FUZZER})
  message(FATAL_ERROR "${FUZZER} is missing: the fuzz_build test builds it")
endif()
set(seconds 20)
if(DEFINED ENV{FUZZ_SECONDS})
  set(seconds $ENV{FUZZ_SECONDS})
endif()
# libFuzzer adds what it finds to the first folder and writes crash inputs to the working folder:
# both are the scratch folder, made anew each run, so the repository's seeds stay as they are.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
if(EXISTS ${CORPUS})
  file(COPY ${CORPUS}/ DESTINATION ${WORK}/corpus)
endif()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${seconds} -timeout=5 -rss_limit_mb=2048 ${WORK}/corpus
  WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  string(LENGTH "${log}" length)
  if(length GREATER 6000)
    math(EXPR start "${length} - 6000")
    string(SUBSTRING "${log}" ${start} -1 log)
  endif()
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${status}); crash inputs stay in ${WORK}:\n${log}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "${FUZZER}: no fault in ${seconds} s")
