# Cross-compiles the same Windows sources with Debian's mingw-w64 x86_64 toolchain. This build is a
# test vehicle for machines that cannot run 32-bit programs (so no 32-bit Wine); the plug-in the
# host loads is always the 32-bit one.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(K7V_MINGW_PREFIX x86_64-w64-mingw32)
set(K7V_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
