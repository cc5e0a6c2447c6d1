# Every target is a 32-bit, non-PIE i386 program: the executable stays at 0x08048000, the
# guest memory windows at 0x20000000-0x40000000 stay free, and ebx is not tied up by PIC.
set(LUDRA_ARCH_FLAGS -m32 -msse2 -mfpmath=sse -ffp-contract=off -fno-pic)
add_compile_options(
  ${LUDRA_ARCH_FLAGS}
  # Generated code keeps the stack 4-byte aligned only: every function must realign itself.
  # (clang, used for the fuzz build, spells it -mstackrealign.)
  $<IF:$<CXX_COMPILER_ID:Clang>,-mstackrealign,-mincoming-stack-boundary=2>
  -fwrapv
  -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-copy>
)
add_compile_definitions(_FILE_OFFSET_BITS=64)
add_link_options(-m32 -no-pie)
if(LUDRA_FUZZ)
  set(LUDRA_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(${LUDRA_SANITIZERS} -fsanitize=fuzzer-no-link -fno-omit-frame-pointer
                      -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignore.txt
                      -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignore.txt)
  add_link_options(${LUDRA_SANITIZERS})
endif()

# Adds every direct subfolder (or, with RECURSE, every folder below) that has a CMakeLists.txt,
# in name order: a new unit or test folder needs no line elsewhere.
function(ludra_add_subfolders)
  cmake_parse_arguments(S "RECURSE" "" "" ${ARGN})
  if(S_RECURSE)
    file(GLOB_RECURSE lists LIST_DIRECTORIES false CONFIGURE_DEPENDS
         RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} */CMakeLists.txt)
  else()
    file(GLOB lists LIST_DIRECTORIES false CONFIGURE_DEPENDS
         RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} */CMakeLists.txt)
  endif()
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()
