# Sanitizer and fuzzing builds, each in a build tree of its own (`make sanitize`, `make fuzz`).
#   KEYFALL_SANITIZE  sanitizers for every target, as -fsanitize takes them (address,undefined);
#                     undefined behaviour is always fatal. Such a tree builds no benchmarks.
#   KEYFALL_FUZZ      libFuzzer harnesses of tests/fuzz; clang only.
set(KEYFALL_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined (empty: none)")
option(KEYFALL_FUZZ "Build the libFuzzer harnesses (clang)" OFF)

if(KEYFALL_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "KEYFALL_FUZZ needs clang (libFuzzer); the harnesses are not built")
  set(KEYFALL_FUZZ OFF)
endif()
if(KEYFALL_FUZZ)
  # Coverage for the fuzzer in everything the harnesses link; only they get libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(KEYFALL_SANITIZE)
  add_compile_options(-fsanitize=${KEYFALL_SANITIZE} -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KEYFALL_SANITIZE})
  set(KEYFALL_TEST_SUPPORT ${PROJECT_SOURCE_DIR}/tests/support/KeepLibrariesLoaded.cpp)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The checks it inserts make GCC's flow analysis see uninitialised reads where there are none.
    add_compile_options(-Wno-maybe-uninitialized)
    if(KEYFALL_SANITIZE MATCHES "undefined")
      # GCC leaves a float converted to an integer it cannot hold out of "undefined"; clang checks it.
      add_compile_options(-fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
      add_link_options(-fsanitize=float-cast-overflow)
    endif()
  endif()
endif()
