# Windows x86-64 programs from Debian's mingw-w64 cross compiler (the POSIX thread model, for std::thread and
# std::mutex). The programs run on this machine under Wine, which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
# SQLite for Windows, built from Debian's source package into its cache folder outside the clone
# (scripts/build_sqlite_windows.sh, which names the folder; QUORVIX_QT_WINDOWS_CACHE moves it).
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../../scripts/build_sqlite_windows.sh --print-prefix
                OUTPUT_VARIABLE quorvix_sqlite_prefix OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS ${quorvix_sqlite_prefix}/.complete)
    message(FATAL_ERROR "${quorvix_sqlite_prefix} is not built: run scripts/build_sqlite_windows.sh")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${quorvix_sqlite_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own run-time libraries go into every program, so that a program runs from any folder
# without the cross compiler's DLLs beside it. Programs on Qt's DLLs share those DLLs' run-time instead (see
# mingw-w64-x86_64-qt.cmake): one C++ run-time, one heap and one exception unwinder in the process.
if(NOT QUORVIX_MINGW_SHARED_RUNTIME)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Each program run by the build or by CTest goes through Wine, in the build folder's own Wine prefix, with the
# folders of the DLLs it loads (QUORVIX_MINGW_DLL_FOLDERS) on Wine's search path; a start that Wine itself failed,
# before the program ran, is tried once more with its cause said (wine_run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine_run.sh --retry-start ${CMAKE_BINARY_DIR}/wineprefix)
foreach(folder IN LISTS QUORVIX_MINGW_DLL_FOLDERS)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR --path ${folder})
endforeach()
