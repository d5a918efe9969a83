# The driver stand-in, preloaded into a GL program to play a driver and count what the
# program does (swaps, pacer waits, loop turns). Used by the pacing benchmark and the
# real-window pacing test; defined by whichever folder comes first.
include_guard(GLOBAL)
add_library(swap_counter MODULE ${CMAKE_CURRENT_LIST_DIR}/swap_counter.cpp)
target_include_directories(swap_counter PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(swap_counter PRIVATE ${CMAKE_DL_LIBS})
# Only the calls it takes over are exported: nothing else of its own may stand in for the
# program's.
set_target_properties(swap_counter PROPERTIES CXX_VISIBILITY_PRESET hidden
                                              VISIBILITY_INLINES_HIDDEN ON)
# No sanitizer runtime of its own: it loads ahead of the program, sanitized or not.
target_compile_options(swap_counter PRIVATE -fno-sanitize=all)
target_link_options(swap_counter PRIVATE -fno-sanitize=all)
