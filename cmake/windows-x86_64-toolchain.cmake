# Cross-compiling for Windows x86-64 with Debian's MinGW-w64 (the posix
# thread model, which std::thread needs).
#
# CONVERTER_WINDOWS_PREFIX: the folder holding the cross-built libraries
# (scripts/windows/deps.sh prints it). Programs always come from the build
# machine; headers, libraries, CMake packages and pkg-config files only from
# the MinGW sysroot and that prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(converter_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${converter_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${converter_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${converter_mingw_triple}-windres)
set(CMAKE_AR ${converter_mingw_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${converter_mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT CONVERTER_WINDOWS_PREFIX AND DEFINED ENV{CONVERTER_WINDOWS_PREFIX})
    set(CONVERTER_WINDOWS_PREFIX "$ENV{CONVERTER_WINDOWS_PREFIX}")
endif()
# try_compile() projects read the toolchain file again: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CONVERTER_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${converter_mingw_triple})
if(CONVERTER_WINDOWS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${CONVERTER_WINDOWS_PREFIX}")
    list(APPEND CMAKE_PREFIX_PATH "${CONVERTER_WINDOWS_PREFIX}")
    set(ENV{PKG_CONFIG_LIBDIR} "${CONVERTER_WINDOWS_PREFIX}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
