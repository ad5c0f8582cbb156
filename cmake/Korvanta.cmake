# korvanta_test_suite(NAME folder [RESOURCE_LOCK lock [LOCKED_CASES filter]]
#                     [AUDIO_CASES filter] [ENVIRONMENT vars...])
# One GoogleTest executable per subsystem folder under tests/. With
# LOCKED_CASES only the cases the GoogleTest filter names take the lock; the
# others run beside anything. With AUDIO_CASES the cases that filter names
# take the audio lock in place of the suite's (they mix through the real
# sound library).
function(korvanta_test_suite name folder)
  cmake_parse_arguments(ARG "" "LOCKED_CASES;AUDIO_CASES" "RESOURCE_LOCK;ENVIRONMENT;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE suite_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  add_executable(${name} ${suite_sources} ${ARG_EXTRA_SOURCES})
  target_compile_options(${name} PRIVATE ${KORVANTA_WARNINGS})
  target_link_libraries(${name} PRIVATE korvanta_engine korvanta_test_support
    GTest::gtest GTest::gmock GTest::gtest_main)
  if(KORVANTA_PCH)
    target_precompile_headers(${name} REUSE_FROM korvanta_test_support)
  endif()
  # A guard against a hung case, not a time limit: the longest rides take
  # over six minutes on a machine loaded twice over.
  set(props TIMEOUT 1800)
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  set(locked_props ${props})
  if(ARG_RESOURCE_LOCK)
    list(APPEND locked_props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  if(ARG_LOCKED_CASES)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_FILTER "-${ARG_LOCKED_CASES}"
      PROPERTIES ${props})
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_FILTER "${ARG_LOCKED_CASES}"
      PROPERTIES ${locked_props})
  elseif(ARG_AUDIO_CASES)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_FILTER "-${ARG_AUDIO_CASES}"
      PROPERTIES ${locked_props})
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_FILTER "${ARG_AUDIO_CASES}"
      PROPERTIES ${props} RESOURCE_LOCK audio)
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ${locked_props})
  endif()
endfunction()
