# Configures and builds the clang fuzz project, then fuzzes the canvas for SECONDS seconds
# from the committed corpus. New inputs go to a working corpus in WORK_DIR, never into the
# source tree; a crashing input is written there as crash-<hash> and fails the run.
foreach(var SOURCE_DIR WORK_DIR CLANG CLANGXX SECONDS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "" OR "${${var}}" MATCHES "NOTFOUND$")
    message(FATAL_ERROR "run_fuzz.cmake needs ${var} (clang and clang++ must be installed)")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

set(build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DCMAKE_C_COMPILER=${CLANG}
    -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
run(${CMAKE_COMMAND} --build ${build} --target canvas_fuzz -j ${cores})

file(MAKE_DIRECTORY ${WORK_DIR}/corpus ${WORK_DIR}/artifacts)
# fontconfig's process-lifetime caches are the only leaks to ignore (see the suppressions).
set(ENV{LSAN_OPTIONS} "suppressions=${SOURCE_DIR}/../tests/sanitizer.supp:print_suppressions=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")
# -close_fd_mask=1: refused sizes log an error line each on standard output.
run(${build}/canvas_fuzz -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
    -max_len=4096 -close_fd_mask=1 -print_final_stats=1
    -artifact_prefix=${WORK_DIR}/artifacts/ ${WORK_DIR}/corpus ${SOURCE_DIR}/corpus)
