# Windows x86-64 programs with the window: the mingw-w64 toolchain, with Qt for Windows built from Debian's
# source package (scripts/build_qt_windows.sh) and the static libsodium (scripts/build_sodium_windows.sh), both in
# their cache folders outside the clone. The scripts name those folders; QUORVIX_QT_WINDOWS_CACHE moves them.
get_filename_component(quorvix_source_dir ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
foreach(library qt sodium)
    execute_process(COMMAND bash ${quorvix_source_dir}/scripts/build_${library}_windows.sh --print-prefix
                    OUTPUT_VARIABLE quorvix_${library}_prefix OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT EXISTS ${quorvix_${library}_prefix}/.complete)
        message(FATAL_ERROR "${quorvix_${library}_prefix} is not built: run scripts/build_${library}_windows.sh")
    endif()
endforeach()

# Qt's DLLs are linked to the compiler's run-time DLLs, so the programs are too; Wine finds them, and Qt's, here.
set(QUORVIX_MINGW_SHARED_RUNTIME ON)
execute_process(COMMAND x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE quorvix_runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(quorvix_runtime_folder ${quorvix_runtime_dll} DIRECTORY)
set(QUORVIX_MINGW_DLL_FOLDERS ${quorvix_qt_prefix}/bin ${quorvix_runtime_folder} /usr/x86_64-w64-mingw32/lib)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

list(APPEND CMAKE_FIND_ROOT_PATH ${quorvix_qt_prefix} ${quorvix_sodium_prefix})
list(APPEND CMAKE_PREFIX_PATH ${quorvix_qt_prefix})
# moc, rcc and uic of this machine: the same Qt version, from Debian's packages.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
# pkg-config finds the Windows libsodium, and nothing of this machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${quorvix_sodium_prefix}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
