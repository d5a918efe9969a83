# The swap counter, preloaded into a GL program to count its buffer swaps. Used by the pacing
# benchmark and the real-window pacing test; defined by whichever folder comes first.
include_guard(GLOBAL)
add_library(swap_counter MODULE ${CMAKE_CURRENT_LIST_DIR}/swap_counter.cpp)
target_include_directories(swap_counter PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(swap_counter PRIVATE ${CMAKE_DL_LIBS})
# No sanitizer runtime of its own: it loads ahead of the program, sanitized or not.
target_compile_options(swap_counter PRIVATE -fno-sanitize=all)
target_link_options(swap_counter PRIVATE -fno-sanitize=all)
