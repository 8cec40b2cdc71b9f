# Button actions and display orientation: sources for keywatch, and their own tests.
# Included by keywatch/CMakeLists.txt; ORVO_KEYWATCH_ACTION_SOURCES joins keywatch.exe.

# Portable decisions, built in every preset.
# The button rules themselves live in buttonrules/, shared with the settings program.
add_library(keywatch_actions STATIC
  ${CMAKE_CURRENT_LIST_DIR}/display-orientation-rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history/press-history-actions.cpp)
target_include_directories(keywatch_actions PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(keywatch_actions PUBLIC button_rules keywatch_core)

orvo_unit_test(keywatch_actions_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/display-orientation-rules-test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/history/press-history-test.cpp
  LIBS keywatch_actions)

# Windows shells, compiled into keywatch.exe.
set(ORVO_KEYWATCH_ACTION_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/button-actions-win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display-orientation-win.cpp)

if(NOT ORVO_NATIVE)
  # The shells against the real registry, display settings and process creation; the command
  # channel is replaced by a scripted fake.
  orvo_win_test(keywatch_actions_win_test
    SOURCES
      ${ORVO_KEYWATCH_ACTION_SOURCES}
      ${CMAKE_CURRENT_LIST_DIR}/button-actions-win-test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/display-orientation-win-test.cpp
      ${CMAKE_SOURCE_DIR}/buttonrules/start-application-win-test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/display-orientation-fake-channel-win.cpp
    LIBS keywatch_actions button_rules_win orvo_win user32 shell32 keywatch_win)
  # The tests find the probe beside their own image: it is built there (and the Windows test
  # kit copies it there, as a required file).
  add_dependencies(keywatch_actions_win_test start_application_probe)
  set_tests_properties(${ORVO_LAST_TESTS} PROPERTIES REQUIRED_FILES $<TARGET_FILE:start_application_probe>)
  set_target_properties(start_application_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()

if(NOT ORVO_NATIVE)
  include(${CMAKE_SOURCE_DIR}/tests/e2e/actions/actions-e2e.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/bench/actions/actions-bench.cmake)
endif()
