# GoogleTest: the system's build natively, built from Debian's sources when cross-compiling.
macro(qm_find_gtest)
  if(CMAKE_CROSSCOMPILING)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endmacro()

# qm_gtest(name SOURCES ... LIBS ... [THREADING] [NATIVE_ONLY] [LABELS ...])
# One test executable run by CTest. THREADING tests also run under ThreadSanitizer;
# NATIVE_ONLY tests are not built for Windows (they need Linux tools or Qt).
function(qm_gtest name)
  cmake_parse_arguments(ARG "THREADING;NATIVE_ONLY" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_NATIVE_ONLY AND CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  qm_warnings(${name})
  if(CMAKE_CROSSCOMPILING)
    target_link_options(${name} PRIVATE -static)
    # mingw-w64 GCC 12 at -O3 gives false alarms on test code: std::vector members of case
    # tables "maybe uninitialized", string concatenations "overlapping" in memcpy (a known
    # GCC 12 fault). The native builds keep both warnings.
    target_compile_options(${name} PRIVATE -Wno-maybe-uninitialized -Wno-restrict)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${ARG_LABELS})
  if(ARG_THREADING)
    list(APPEND labels threading)
    set_property(GLOBAL APPEND PROPERTY QM_THREADING_TESTS ${name})
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(CMAKE_CROSSCOMPILING)
    # Under wine exit codes are cut to 8 bits and unreliable after a crash: judge the run by
    # the lines GoogleTest prints instead (a crash never prints the summary).
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  endif()
endfunction()

# A target that builds just the tests that also run under ThreadSanitizer.
function(qm_finish_tests)
  get_property(tests GLOBAL PROPERTY QM_THREADING_TESTS)
  add_custom_target(threading_tests)
  if(tests)
    add_dependencies(threading_tests ${tests})
  endif()
endfunction()

# qm_bench(name SOURCES ... LIBS ...): a Google Benchmark executable. CTest runs it once as a
# smoke run (label bench-smoke: one short round of every benchmark, QM_BENCH_SMOKE set), so a
# benchmark that crashes or gives up with an error fails the tests; measuring is left to people.
function(qm_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  qm_warnings(${name})
  if(QM_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name}_smoke PROPERTIES
      LABELS bench-smoke
      ENVIRONMENT QM_BENCH_SMOKE=1
      TIMEOUT 300
      FAIL_REGULAR_EXPRESSION "ERROR OCCURRED"
      SKIP_REGULAR_EXPRESSION "needs root")
  endif()
endfunction()
