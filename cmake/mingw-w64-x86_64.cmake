# Cross-compiles Karvath for 64-bit Windows with Debian's MinGW-w64 toolchain.
# The -posix compilers are the ones with std::thread and std::mutex. Tests run
# under wine64 through CTest's emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KARVATH_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KARVATH_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KARVATH_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KARVATH_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KARVATH_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file with no DLL beside it: the C and C++ runtimes linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KARVATH_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT KARVATH_WINE64)
  find_program(KARVATH_WINE64 NAMES wine64 wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${KARVATH_WINE64})
