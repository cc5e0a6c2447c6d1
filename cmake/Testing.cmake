include(GoogleTest)

# ludra_test(<name> LABEL <label> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable; every test in it carries the label of its source folder.
function(ludra_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 60)
endfunction()
