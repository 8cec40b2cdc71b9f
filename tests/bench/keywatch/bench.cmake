# The keywatch benchmark program (Windows, run under the harness by scripts/bench-keywatch.sh).
add_executable(keywatch_bench ${CMAKE_CURRENT_LIST_DIR}/keywatch-bench.cpp)
target_link_options(keywatch_bench PRIVATE -municode)
target_link_libraries(keywatch_bench PRIVATE orvo_sim)
target_include_directories(keywatch_bench PRIVATE ${CMAKE_SOURCE_DIR})

# The press history's cost with and without a reader (scripts/bench-history.sh).
add_executable(press_history_bench ${CMAKE_CURRENT_LIST_DIR}/history-bench.cpp)
target_link_options(press_history_bench PRIVATE -municode)
target_link_libraries(press_history_bench PRIVATE orvo_sim keywatch_history_win)
target_include_directories(press_history_bench PRIVATE ${CMAKE_SOURCE_DIR})
