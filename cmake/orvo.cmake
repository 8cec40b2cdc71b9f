# Build-wide settings and the helpers every folder uses to declare its binaries and tests.
#   ORVO_NATIVE  host build: portable code, unit tests (ASan + UBSan)
#   ORVO_WIN32   i686 PE files      ORVO_WIN64  x86_64 PE files
set(ORVO_NATIVE OFF)
set(ORVO_WIN32 OFF)
set(ORVO_WIN64 OFF)
if(WIN32)
  enable_language(RC)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ORVO_WIN64 ON)
    set(ORVO_ARCH win64)
    set(ORVO_DLLTOOL_MACHINE -m i386:x86-64)
  else()
    set(ORVO_WIN32 ON)
    set(ORVO_ARCH win32)
    set(ORVO_DLLTOOL_MACHINE -m i386)
  endif()
else()
  set(ORVO_NATIVE ON)
  set(ORVO_ARCH native)
endif()

# `X x = {sizeof(x)};` is the house idiom for Win32 structures; its warning would forbid it.
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)

if(ORVO_NATIVE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
else()
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  # Only Windows' own DLLs at run time; ASLR and DEP on every image.
  add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--dynamicbase -Wl,--nxcompat)
  if(ORVO_WIN64)
    add_link_options(-Wl,--high-entropy-va)
  endif()
endif()

# GoogleTest: Debian's sources, built with each toolchain (and the host's sanitizers).
set(ORVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ORVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT ORVO_NATIVE)
    # gtest's own sources trip -Werror under mingw in places we do not own.
    foreach(t gtest gtest_main gmock gmock_main)
      target_compile_options(${t} PRIVATE -Wno-error)
    endforeach()
  endif()
endif()

# Every test program's main: a run with skipped cases exits 77, which ctest counts as skipped.
add_library(orvo_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/../common/test-main.cpp)
target_link_libraries(orvo_test_main PUBLIC gmock gtest)
set(ORVO_SKIPPED_EXIT_CODE 77)

# Where `install` puts the product: a tree that mirrors drive C: of the test machine.
set(ORVO_PRODUCT_DIR "Program Files/Orvotek/Orvo Jumpdeck")
set(ORVO_SIM_DIR "OrvoSim")

# keywatch, smbprobe, padlink and the 32-bit stand-ins also build for x86-64, from the same
# sources: those builds exist only to test on machines that cannot run 32-bit programs. They
# install to the same places as the 32-bit files but as their own component, so the harness
# installs whichever the machine can run; their tests carry the label x64-twin.
# Folders of those parts set ORVO_32BIT_PART before declaring binaries and tests.
set(ORVO_X64_TWIN_COMPONENT x64-builds)
function(orvo_install_32bit_part)
  if(ORVO_WIN64)
    install(${ARGN} COMPONENT ${ORVO_X64_TWIN_COMPONENT})
  else()
    install(${ARGN})
  endif()
endfunction()

# Registers a GoogleTest program with ctest. Each pattern of OWN_TESTS (a --gtest_filter) runs
# as a ctest test of its own, named <test>.<pattern>, and the rest under <test>: a case that may
# be skipped on some platform then reports as skipped alone, not with its program's passes.
function(orvo_add_gtest test target labels timeout)
  set(own ${ARGN})
  set(tests ${test})
  if(own)
    string(REPLACE ";" ":" excluded "${own}")
    add_test(NAME ${test} COMMAND ${target} --gtest_filter=-${excluded})
    foreach(pattern ${own})
      string(REGEX REPLACE "[^A-Za-z0-9_.]" "" suffix "${pattern}")
      add_test(NAME ${test}.${suffix} COMMAND ${target} --gtest_filter=${pattern})
      list(APPEND tests ${test}.${suffix})
    endforeach()
  else()
    add_test(NAME ${test} COMMAND ${target})
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
    SKIP_RETURN_CODE ${ORVO_SKIPPED_EXIT_CODE})
  set(ORVO_LAST_TESTS ${tests} PARENT_SCOPE)
endfunction()

# orvo_unit_test(name SOURCES ... LIBS ... [OWN_TESTS filter...]): native GoogleTest under the
# sanitizers.
function(orvo_unit_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;OWN_TESTS" ${ARGN})
  if(NOT ORVO_NATIVE)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} orvo_test_main)
  orvo_add_gtest(unit.${name} ${name} unit 300 ${A_OWN_TESTS})
endfunction()

# A GoogleTest program built with mingw and run under Wine (through the toolchain's emulator).
# Labels: the tier; wine32 on every 32-bit test program (a machine without 32-bit execution
# leaves them out and runs the x86-64 builds); x64-twin on a test of those x86-64 builds.
# NEEDS_32BIT marks a test that is 32-bit by nature: where 32-bit programs cannot run, the
# Wine wrapper reports it skipped. OWN_TESTS: see orvo_add_gtest. The tests' names are left in
# ORVO_LAST_TESTS for further properties.
function(orvo_wine_test tier default_timeout name)
  cmake_parse_arguments(A "NEEDS_32BIT" "TIMEOUT" "SOURCES;LIBS;OWN_TESTS" ${ARGN})
  if(ORVO_NATIVE)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${default_timeout})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} orvo_test_main)
  set(labels ${tier})
  if(ORVO_WIN32 AND NOT A_NEEDS_32BIT)
    list(APPEND labels wine32)
  elseif(ORVO_WIN64 AND ORVO_32BIT_PART)
    list(APPEND labels x64-twin)
  endif()
  orvo_add_gtest(${tier}.${ORVO_ARCH}.${name} ${name} "${labels}" ${A_TIMEOUT} ${A_OWN_TESTS})
  set(ORVO_LAST_TESTS ${ORVO_LAST_TESTS} PARENT_SCOPE)
endfunction()

# orvo_win_test(name SOURCES ... LIBS ...): tests of the Win32 shells, with fakes where needed.
function(orvo_win_test name)
  orvo_wine_test(win 300 ${name} ${ARGN})
  set(ORVO_LAST_TESTS ${ORVO_LAST_TESTS} PARENT_SCOPE)
endfunction()

# orvo_e2e_test(name SOURCES ... LIBS ...): a Windows test program that drives the installed
# product through the Windows API. Runs serially: the tests share one prefix and one desktop.
function(orvo_e2e_test name)
  orvo_wine_test(e2e 600 ${name} ${ARGN})
  if(NOT ORVO_NATIVE)
    set_tests_properties(${ORVO_LAST_TESTS} PROPERTIES RUN_SERIAL ON)
    set(ORVO_LAST_TESTS ${ORVO_LAST_TESTS} PARENT_SCOPE)
  endif()
endfunction()
