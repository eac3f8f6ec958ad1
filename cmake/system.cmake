# Helpers every folder uses to declare its libraries, tests, fuzz targets and benchmarks.

include_directories(${CMAKE_SOURCE_DIR})

# kro_shared_library(<target> [OUTPUT_NAME <file base>] EXPORTS <list file>
#                    SOURCES <src>... [LIBS <lib>...])
# A shared library of the system. It exports exactly the C names in the list
# file (one name a line, '#' comments): symbols are hidden by default, and a
# linker version script made from the list keeps everything else local, even
# the weak template instances the standard library marks visible. A CTest check
# compares the built library's dynamic symbol table with the list.
function(kro_shared_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;EXPORTS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "kro_shared_library(${target}): EXPORTS list file missing")
  endif()
  get_filename_component(list_file ${ARG_EXPORTS} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      string(APPEND names "    ${line};\n")
    endif()
  endforeach()
  # A library that exports nothing has no global section.
  set(script "{\n")
  if(names)
    string(APPEND script "  global:\n${names}")
  endif()
  string(APPEND script "  local: *;\n};\n")
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(GENERATE OUTPUT ${version_script} CONTENT "${script}")

  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  target_link_options(${target} PRIVATE "-Wl,--version-script=${version_script}")
  if(NOT KRO_SANITIZE AND NOT KRO_FUZZ)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
  if(ARG_LIBS)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  endif()
  kro_export_check(${target}_exports ${target} ${list_file})
endfunction()

# kro_export_check(<test name> <library target> <list file> [WILL_FAIL])
# Registers the CTest check that the library exports exactly the names of the list.
function(kro_export_check test target list_file)
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DLIST=${list_file}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_exports.cmake)
  if("WILL_FAIL" IN_LIST ARGN)
    set_tests_properties(${test} PROPERTIES WILL_FAIL TRUE)
  endif()
endfunction()

# kro_tests(<target> [LIBS <lib>...] [SOURCES <extra source>...] [LABELS <label>]
#           [LAUNCHER <command>...])
# Turns every *_test.cc of the calling folder into one GoogleTest program and
# registers its tests with CTest. Tests run in the build folder of the caller,
# through LAUNCHER when one is given (scripts/with-xvfb for tests with windows),
# and write what they keep (pictures, PDFs, logs) under KRO_TEST_OUTPUT, that
# folder, however they are started.
function(kro_tests target)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;LABELS;LAUNCHER" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(NOT tests AND NOT ARG_SOURCES)
    return()
  endif()
  # Test support built once for many programs asks the program for its output
  # folder.
  set(output_folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_output_folder.cc)
  file(GENERATE OUTPUT ${output_folder} CONTENT
    "namespace kro::testing {\nconst char* OutputFolder() { return \"${CMAKE_CURRENT_BINARY_DIR}\"; }\n}  // namespace kro::testing\n")
  add_executable(${target} ${tests} ${ARG_SOURCES} ${output_folder})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    KRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KRO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
    KRO_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    KRO_TEST_OUTPUT="${CMAKE_CURRENT_BINARY_DIR}")
  if(ARG_LAUNCHER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  # One label a test: a list would not survive the discovery's properties.
  set(label "${ARG_LABELS}")
  if(NOT label AND ARG_LAUNCHER MATCHES "with-xvfb")
    set(label gui)
  endif()
  kro_browser_suites(browser "${tests}")
  # The slowest tests of a program without windows carry the slow label (a
  # test with windows keeps its gui label).
  set(slow "")
  if(NOT label)
    kro_slow_patterns(slow "${tests}")
  endif()
  # The suites of *_browser_test.cc drive headless Chromium: registered apart
  # with the browser label, the slow tests apart with theirs, the rest of the
  # program with the folder's label.
  set(apart ${browser} ${slow})
  list(JOIN apart ":" apart)
  if(apart)
    kro_discover(${target} "-${apart}" "${label}")
  else()
    kro_discover(${target} "" "${label}")
  endif()
  if(browser)
    kro_discover(${target} "${browser}" browser)
  endif()
  if(slow)
    if(browser)
      kro_discover(${target} "${slow}-${browser}" slow)
    else()
      kro_discover(${target} "${slow}" slow)
    endif()
  endif()
endfunction()

# The slowest tests, by GoogleTest pattern or CTest name: each takes ten
# seconds or more on a busy 16-core machine. They carry the label slow, so
# `ctest -LE 'gui|browser|slow'` leaves them out and `ctest -L slow` runs only
# them.
set(KRO_SLOW_TESTS
  Hyphen/GermanPatterns.*
  AllSixteen/BuiltLanguage.*
  AllSixteen/LexiconLookupAll.*
  FtqDamageTest.EveryDamagedFileIsReportedAndTheNextUpdateFindsEveryNoteAgain
  FtqServiceJourneyTest.UpdatesKeepTheEventLogSmallAndServiceCallsWaitForTheWorkInterval
  FtqKillTest.TheUpdateAfterAKilledOneTakesItsWorkOverAndFindsEveryAcknowledgedNote
  Layouts/RetrievalLayoutTest.*
  KeyTreeFieldsTest.RandomStepsAgainstASortedModel
  ScheduledRunTest.DueScheduleRunsTheJobRunnerAndCommandsAnswerOnlyTheTool
  ProfileReferenceTest.GeneratedProfilesEqualTheReferenceAndTheIndex
  scrivane_long_document
  scrivane_window
  scrivane_save_changes
  scrivane_document_settings
  scrivane_index_list)

# kro_slow_patterns(<out> <sources>): the GoogleTest filter (patterns joined
# by ':') of the slow tests whose suites the test files <sources> define ("" when
# none).
function(kro_slow_patterns out sources)
  set(suites)
  foreach(file IN LISTS sources)
    file(STRINGS ${file} lines REGEX "^TEST(_F|_P)?\\(")
    foreach(line IN LISTS lines)
      if(line MATCHES "^TEST(_F|_P)?\\(([A-Za-z0-9_]+)")
        list(APPEND suites "${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endforeach()
  set(patterns)
  foreach(pattern IN LISTS KRO_SLOW_TESTS)
    # The suite: what stands between an instantiation's prefix and the dot.
    if(pattern MATCHES "^([A-Za-z0-9_]+/)?([A-Za-z0-9_]+)\\." AND CMAKE_MATCH_2 IN_LIST suites)
      list(APPEND patterns "${pattern}")
    endif()
  endforeach()
  list(JOIN patterns ":" filter)
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()

# kro_browser_suites(<out> <sources>): a GoogleTest filter naming every suite
# defined in the *_browser_test.cc files of <sources> ("" when none is).
function(kro_browser_suites out sources)
  set(patterns)
  foreach(file IN LISTS sources)
    if(file MATCHES "_browser_test\\.cc$")
      file(STRINGS ${file} lines REGEX "^TEST(_F|_P)?\\([A-Za-z0-9_]+")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^TEST(_F|_P)?\\(([A-Za-z0-9_]+).*" "\\2" suite "${line}")
        list(APPEND patterns "${suite}.*" "*/${suite}.*")
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  list(JOIN patterns ":" filter)
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()

# kro_discover(<target> <filter> <label>): registers the tests of <target>
# that <filter> lets through ("" for all) with CTest, with that label.
function(kro_discover target filter label)
  set(props TIMEOUT 600)
  if(label)
    list(APPEND props LABELS ${label})
  endif()
  set(filter_args)
  if(filter)
    set(filter_args TEST_FILTER "${filter}")
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${filter_args}
    PROPERTIES ${props})
endfunction()

# kro_label_program_checks(): gives the gui label to the tests of the calling
# folder that start the word processor (named scrivane_, other than the export
# checks), so that `ctest -LE 'gui|browser'` is the quick loop.
function(kro_label_program_checks)
  get_property(names DIRECTORY PROPERTY TESTS)
  list(FILTER names INCLUDE REGEX "^scrivane_")
  list(FILTER names EXCLUDE REGEX "_exports$")
  if(names)
    set_tests_properties(${names} PROPERTIES LABELS gui)
  endif()
  foreach(name IN LISTS names)
    if(name IN_LIST KRO_SLOW_TESTS)
      set_property(TEST ${name} APPEND PROPERTY LABELS slow)
    endif()
  endforeach()
endfunction()
