# corvel_add_module_dirs(<folder>): add every <folder>/<module>/ that has a CMakeLists.txt;
# a relative folder is taken from the current source folder.
function(corvel_add_module_dirs folder)
  file(GLOB children LIST_DIRECTORIES true ${folder}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# corvel_module(<target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# A static library of every .cpp in the current folder.
function(corvel_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# corvel_program(<name> <sources-variable> DEPS <targets>...): an executable of every .cpp in the
# current folder, or nothing when there is none (the variable is then empty).
macro(corvel_program name sources)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB ${sources} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(${sources})
    add_executable(${name} ${${sources}})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
endmacro()

# corvel_tests(<name> DEPS <targets>...): one GoogleTest program of every .cpp in the current folder.
function(corvel_tests name)
  corvel_program(${name} sources ${ARGN})
  if(NOT sources)
    return()
  endif()
  target_link_libraries(${name} PRIVATE corvel_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "CORVEL_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")
endfunction()

# corvel_bench(<name> DEPS <targets>...): one Google Benchmark program of every .cpp in the current folder.
function(corvel_bench name)
  corvel_program(${name} sources ${ARGN})
  if(NOT sources)
    return()
  endif()
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  if(CORVEL_BUILD_TESTS)
    # Smoke run: every benchmark once, so a broken benchmark fails CI; speed is not judged here.
    add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.000001 --benchmark_repetitions=1)
    set_tests_properties(${name}_smoke PROPERTIES LABELS bench)
  endif()
endfunction()
