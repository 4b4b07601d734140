# One static library per layer folder; sources are the folder's .cpp files.
function(keyfall_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(KEYFALL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# keyfall_library(NAME DIR dir [dir ...] DEPS ...): a layer whose folder groups its files in subfolders
# names each of them.
function(keyfall_library name)
  cmake_parse_arguments(ARG "" "" "DIR;DEPS" ${ARGN})
  list(TRANSFORM ARG_DIR APPEND /*.cpp)
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR})
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  keyfall_warnings(${name})
endfunction()

# keyfall_test(NAME DIR dir DEPS ...): one GoogleTest binary per test folder.
function(keyfall_test name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/CountingAllocator.cpp ${KEYFALL_TEST_SUPPORT})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KEYFALL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KEYFALL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  keyfall_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
