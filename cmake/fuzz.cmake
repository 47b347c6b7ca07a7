# Fuzz targets: fuzz/<target>.cpp, each defining LLVMFuzzerTestOneInput, with
# its seed corpus in fuzz/corpus/<target>/ and, optionally, a dictionary
# fuzz/<target>.dict.
#
# KORDO_FUZZ=ON (clang only): each target is a libFuzzer program,
# <build>/fuzz/<target>, registered as the test fuzz.<target>, which runs it
# from its corpus for KORDO_FUZZ_SECONDS and fails on a crash, a failed
# check, a leak or an input that takes longer than KORDO_FUZZ_TIMEOUT.
# New inputs go to <build>/fuzz/corpus/<target>/ and failing ones to
# <build>/fuzz/artifacts/; the checked-in corpus is only read. All of
# kordo's code is instrumented for coverage (and, with KORDO_SANITIZE, for
# the sanitizers).
#
# Otherwise, in a build with tests (gcc too), each target is linked with a
# plain driver that runs it once over every file of its corpus (the test
# fuzz.<target>.corpus), so the checked-in inputs, reproducers of fixed
# faults among them, stay regression tests of every build.

option(KORDO_FUZZ "Build the libFuzzer targets and their bounded fuzz runs (clang only)" OFF)
set(KORDO_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz test runs its target, in seconds")
set(KORDO_FUZZ_TIMEOUT 10 CACHE STRING "Seconds one input may take before the fuzz test fails")

file(GLOB kordo_fuzz_targets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
list(FILTER kordo_fuzz_targets EXCLUDE REGEX "_test\\.cpp$")

if(KORDO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORDO_FUZZ needs clang (libFuzzer); the compiler is "
                        "${CMAKE_CXX_COMPILER_ID}. Use the fuzz preset.")
  endif()
  enable_testing()
  foreach(lib kordo_base kordo_cli kordo_ini kordo_oscmd kordo_deploy kordo_cmd)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  set(kordo_fuzz_driver)
elseif(KORDO_TESTS)
  set(kordo_fuzz_driver ${CMAKE_SOURCE_DIR}/fuzz/support/corpus_driver.cpp)
else()
  return()
endif()

add_library(kordo_fuzz_support STATIC ${CMAKE_SOURCE_DIR}/fuzz/support/check.cpp)
target_include_directories(kordo_fuzz_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kordo_fuzz_support PUBLIC kordo_base)

foreach(source ${kordo_fuzz_targets})
  get_filename_component(target ${source} NAME_WE)
  set(exe fuzz_${target})
  set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target})
  add_executable(${exe} ${source} ${kordo_fuzz_driver})
  target_link_libraries(${exe} PRIVATE kordo_fuzz_support kordo_cmd)
  if(KORDO_FUZZ)
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${exe} PROPERTIES
      OUTPUT_NAME ${target} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set(work ${CMAKE_BINARY_DIR}/fuzz/corpus/${target})
    set(artifacts ${CMAKE_BINARY_DIR}/fuzz/artifacts)
    file(MAKE_DIRECTORY ${work} ${artifacts})
    set(options -max_total_time=${KORDO_FUZZ_SECONDS} -timeout=${KORDO_FUZZ_TIMEOUT}
                -print_final_stats=1 -artifact_prefix=${artifacts}/${target}-)
    if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${target}.dict)
      list(APPEND options -dict=${CMAKE_SOURCE_DIR}/fuzz/${target}.dict)
    endif()
    # The first directory takes the new inputs; the checked-in one is read.
    add_test(NAME fuzz.${target} COMMAND ${exe} ${options} ${work} ${corpus})
    set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz)
  else()
    add_test(NAME fuzz.${target}.corpus COMMAND ${exe} ${corpus})
  endif()
endforeach()

if(KORDO_TESTS)
  add_executable(kordo_fuzz_shapes_test ${CMAKE_SOURCE_DIR}/fuzz/settings_shapes_test.cpp)
  target_link_libraries(kordo_fuzz_shapes_test PRIVATE kordo_deploy GTest::gtest_main)
  gtest_discover_tests(kordo_fuzz_shapes_test DISCOVERY_TIMEOUT 60)
endif()
