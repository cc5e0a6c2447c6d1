include(GoogleTest)

# The CTest label of the tests defined in the current folder: the subsystem folder it mirrors,
# in lower case (tests/common/Utilities: utilities, tests/core/memory/map: memory, tests/gui: gui).
function(ludra_test_label out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" parts "${rel}")
  list(GET parts 0 label)
  list(LENGTH parts depth)
  if(depth GREATER 1 AND label MATCHES "^(common|core|x86)$")
    list(GET parts 1 label)
  endif()
  string(TOLOWER "${label}" label)
  set(${out} ${label} PARENT_SCOPE)
endfunction()

# ludra_test(<name> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable; every test in it carries the label of its source folder.
function(ludra_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  ludra_test_label(label)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()
