# korvanta_test_suite(NAME folder [RESOURCE_LOCK lock] [ENVIRONMENT vars...])
# One GoogleTest executable per subsystem folder under tests/.
function(korvanta_test_suite name folder)
  cmake_parse_arguments(ARG "" "" "RESOURCE_LOCK;ENVIRONMENT;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE suite_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  add_executable(${name} ${suite_sources} ${ARG_EXTRA_SOURCES})
  target_compile_options(${name} PRIVATE ${KORVANTA_WARNINGS})
  target_link_libraries(${name} PRIVATE korvanta_engine korvanta_test_support
    GTest::gtest GTest::gmock GTest::gtest_main)
  if(KORVANTA_PCH)
    target_precompile_headers(${name} REUSE_FROM korvanta_test_support)
  endif()
  set(props TIMEOUT 600)
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
endfunction()
