# End-to-end tests of the installed jumpdeck-settings.exe: its command line, and its dialog
# driven through its controls with the installed keywatch carrying out the presses. Included
# from settings/CMakeLists.txt in the win64 build.
orvo_e2e_test(settings_cli_e2e_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings-e2e.cpp
    ${CMAKE_SOURCE_DIR}/tests/e2e/support/captured-run.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings-cli-e2e-test.cpp
  LIBS orvo_win)
target_include_directories(settings_cli_e2e_test PRIVATE ${CMAKE_SOURCE_DIR})

orvo_e2e_test(settings_dialog_e2e_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings-e2e.cpp
    ${CMAKE_SOURCE_DIR}/tests/e2e/support/captured-run.cpp
    ${CMAKE_SOURCE_DIR}/tests/e2e/keywatch/keywatch-session.cpp
    ${CMAKE_SOURCE_DIR}/tests/e2e/actions/actions-e2e-fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings-dialog-e2e-test.cpp
  LIBS orvo_sim orvo_win comctl32)
target_include_directories(settings_dialog_e2e_test PRIVATE ${CMAKE_SOURCE_DIR})

orvo_e2e_test(press_history_e2e_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings-e2e.cpp
    ${CMAKE_SOURCE_DIR}/tests/e2e/support/captured-run.cpp
    ${CMAKE_SOURCE_DIR}/tests/e2e/keywatch/keywatch-session.cpp
    ${CMAKE_SOURCE_DIR}/tests/e2e/actions/actions-e2e-fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/press-history-e2e-test.cpp
  LIBS orvo_sim orvo_win settings_history)
target_include_directories(press_history_e2e_test PRIVATE ${CMAKE_SOURCE_DIR})
