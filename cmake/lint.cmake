# Source checks: the code stays clean under .clang-format and .clang-tidy.
# Registered in the plain test build only (the sanitizer and fuzz builds
# compile the same sources).
find_program(KORDO_CLANG_FORMAT clang-format)
find_program(KORDO_CLANG_TIDY clang-tidy)
if(KORDO_CLANG_FORMAT)
  add_test(NAME lint.format COMMAND ${CMAKE_SOURCE_DIR}/tools/lint format)
endif()
if(KORDO_CLANG_TIDY)
  add_test(NAME lint.tidy COMMAND ${CMAKE_SOURCE_DIR}/tools/lint tidy ${CMAKE_BINARY_DIR})
  set_tests_properties(lint.tidy PROPERTIES TIMEOUT 1800)
endif()
