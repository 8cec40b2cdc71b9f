# End-to-end tests of the installed jumpdeck-settings.exe: its command line, and its dialog
# driven through its controls with the installed keywatch carrying out the presses. Included
# from settings/CMakeLists.txt in the win64 build.
# settings_e2e_test(name SOURCES ... LIBS ...): one program with the shared start-up and
# capture helpers, run in English: these compare the program's English words whatever language
# the machine runs in.
function(settings_e2e_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  orvo_e2e_test(${name}
    SOURCES
      ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/settings-e2e.cpp
      ${CMAKE_SOURCE_DIR}/tests/e2e/support/captured-run.cpp
      ${arg_SOURCES}
    LIBS ${arg_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_property(TEST ${ORVO_LAST_TESTS} APPEND PROPERTY ENVIRONMENT LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8)
endfunction()

# The tests that press buttons through a running keywatch.
set(settings_keywatch_sources
  ${CMAKE_SOURCE_DIR}/tests/e2e/keywatch/keywatch-session.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/actions/actions-e2e-fixture.cpp)

settings_e2e_test(settings_cli_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings-cli-e2e-test.cpp
  LIBS orvo_win)
settings_e2e_test(settings_dialog_e2e_test
  SOURCES ${settings_keywatch_sources} ${CMAKE_CURRENT_LIST_DIR}/settings-dialog-e2e-test.cpp
  LIBS orvo_sim orvo_win comctl32)
settings_e2e_test(settings_preview_e2e_test
  SOURCES ${settings_keywatch_sources} ${CMAKE_CURRENT_LIST_DIR}/settings-preview-e2e-test.cpp
  LIBS orvo_sim orvo_win button_rules)
settings_e2e_test(press_history_e2e_test
  SOURCES ${settings_keywatch_sources} ${CMAKE_CURRENT_LIST_DIR}/press-history-e2e-test.cpp
  LIBS orvo_sim orvo_win settings_history)

# The program in each of the catalogue's 29 languages, one test each: Wine takes the
# user-interface language from the LANG a process starts with, and the program started by the
# test inherits it. Each checks the words against settings-strings.tsv and measures every
# text at 96 and 144 DPI.
add_executable(settings_language_e2e_test
  ${CMAKE_CURRENT_LIST_DIR}/settings-e2e.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/support/captured-run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings-language-e2e-test.cpp)
target_include_directories(settings_language_e2e_test PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(settings_language_e2e_test PRIVATE orvo_test_main orvo_sim orvo_win settings_core
  settings_strings_expected comctl32 gdi32 ole32 oleacc oleaut32)
set(settings_languages
  0x0409:en_US 0x0401:ar_SA 0x0404:zh_TW 0x0405:cs_CZ 0x0406:da_DK 0x0407:de_DE 0x0408:el_GR
  0x040B:fi_FI 0x040C:fr_FR 0x040D:he_IL 0x040E:hu_HU 0x0410:it_IT 0x0411:ja_JP 0x0412:ko_KR
  0x0413:nl_NL 0x0414:nb_NO 0x0415:pl_PL 0x0416:pt_BR 0x0419:ru_RU 0x041B:sk_SK 0x041D:sv_SE
  0x041E:th_TH 0x041F:tr_TR 0x0424:sl_SI 0x0804:zh_CN 0x080A:es_MX 0x0816:pt_PT 0x0C04:zh_HK
  0x0C0A:es_ES)
foreach(pair ${settings_languages})
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 language)
  list(GET pair 1 locale)
  set(test e2e.${ORVO_ARCH}.settings_language.${locale})
  # The system's colours are changed for the high-contrast case: once, in English, is enough.
  if(locale STREQUAL "en_US")
    set(filter "*")
  else()
    set(filter "-*HighContrast*")
  endif()
  add_test(NAME ${test} COMMAND settings_language_e2e_test --gtest_filter=${filter})
  set_tests_properties(${test} PROPERTIES LABELS e2e TIMEOUT 600 RUN_SERIAL ON
    SKIP_RETURN_CODE ${ORVO_SKIPPED_EXIT_CODE}
    ENVIRONMENT "LANG=${locale}.UTF-8;LC_ALL=${locale}.UTF-8;ORVO_EXPECTED_LANGUAGE=${language}")
endforeach()
