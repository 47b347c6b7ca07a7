# Benchmarks (KORDO_BENCH, off by default; nothing here is built otherwise):
#   kordo_bench          Google Benchmark programs for the hot functions: the
#                        settings reader, support-file rendering and quoting.
#   kordo_bench_measure  runs one program and reports its wall time, peak
#                        memory and exit status; bench/run times every
#                        whole-program run through it.
#   kordo_bench_emit     a stand-in for an external program that prints a
#                        given amount of output and exits with a given status.
# bench/run builds these in build/bench and runs kordo against its peers.

option(KORDO_BENCH "Build the benchmark programs" OFF)
if(NOT KORDO_BENCH)
  return()
endif()

find_package(benchmark REQUIRED)

add_executable(kordo_bench
  ${CMAKE_SOURCE_DIR}/bench/ini_bench.cpp
  ${CMAKE_SOURCE_DIR}/bench/render_bench.cpp
  ${CMAKE_SOURCE_DIR}/bench/quote_bench.cpp)
target_include_directories(kordo_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kordo_bench PRIVATE kordo_deploy kordo_ini kordo_base benchmark::benchmark_main)

add_executable(kordo_bench_measure ${CMAKE_SOURCE_DIR}/bench/measure.cpp)
add_executable(kordo_bench_emit ${CMAKE_SOURCE_DIR}/bench/emit.cpp)

set_target_properties(kordo_bench kordo_bench_measure kordo_bench_emit
  PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
