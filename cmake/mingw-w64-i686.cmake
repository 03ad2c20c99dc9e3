# Cross-compiles the 32-bit Windows plug-in with Debian's mingw-w64 i686 toolchain: the product.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(K7V_MINGW_PREFIX i686-w64-mingw32)
set(K7V_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
