# The speed-up bench's statistics (bench/speedup.py): no engine runs, only its arithmetic.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME bench_speedup_stats
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/bench/speedup_stats.py)
set_tests_properties(bench_speedup_stats PROPERTIES TIMEOUT 60)
