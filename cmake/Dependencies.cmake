# wxWidgets 3.2 for i386, through its multiarch wx-config script.
set(LUDRA_WX_CONFIG "/usr/lib/i386-linux-gnu/wx/config/gtk3-unicode-3.2"
    CACHE FILEPATH "wx-config of the i386 wxWidgets build")
if(NOT EXISTS "${LUDRA_WX_CONFIG}")
  message(FATAL_ERROR "i386 wxWidgets not found at ${LUDRA_WX_CONFIG} (run ./build.sh)")
endif()

function(ludra_wx_target target)
  execute_process(COMMAND "${LUDRA_WX_CONFIG}" --cxxflags ${ARGN}
                  OUTPUT_VARIABLE wx_cflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${LUDRA_WX_CONFIG}" --libs ${ARGN}
                  OUTPUT_VARIABLE wx_libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(wx_cflags UNIX_COMMAND "${wx_cflags}")
  separate_arguments(wx_libs UNIX_COMMAND "${wx_libs}")
  set(defs "")
  set(incs "")
  set(opts "")
  foreach(flag IN LISTS wx_cflags)
    if(flag MATCHES "^-I(.*)")
      list(APPEND incs "${CMAKE_MATCH_1}")
    elseif(flag MATCHES "^-D(.*)")
      list(APPEND defs "${CMAKE_MATCH_1}")
    else()
      list(APPEND opts "${flag}")
    endif()
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${incs})
  target_compile_definitions(${target} INTERFACE ${defs})
  target_compile_options(${target} INTERFACE ${opts})
  target_link_libraries(${target} INTERFACE ${wx_libs})
endfunction()

ludra_wx_target(wx_base base)
ludra_wx_target(wx_gui core base adv)

find_package(Threads REQUIRED)

# Debian ships GoogleTest as sources only for our purposes (its libraries are 64-bit):
# build it here with the project's flags.
set(LUDRA_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources")
if(NOT EXISTS "${LUDRA_GTEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found at ${LUDRA_GTEST_SOURCE} (run ./build.sh)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${LUDRA_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# GTK 3 and Xlib of the i386 build, for the native window that the GS plugin draws into; read
# through the i386 pkg-config path, as the wx target reads the i386 wx-config.
find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
pkg_check_modules(LUDRA_GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0 x11)
# The screen-saver extension, held off while the GS window has the focus.
pkg_check_modules(LUDRA_XSS REQUIRED IMPORTED_TARGET GLOBAL xscrnsaver)
# zlib's own zip library, for the savestate archives.
pkg_check_modules(LUDRA_MINIZIP REQUIRED IMPORTED_TARGET GLOBAL minizip)
