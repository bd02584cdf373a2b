# Makes the Windows setup of a build: stages its Windows install (cmake --install) afresh, lists the staged files
# for the setup and its uninstaller, and runs makensis on resources/windows/quorvix.nsi.
#   cmake -DBUILD_DIR=build/mingw-gui -DOUTFILE=quorvix-1.0.0-setup.exe [-DVERSION=1.0.1] [-DSTAGE=folder]
#         -P cmake/MakeWindowsSetup.cmake
# VERSION makes a setup that says it installs another version (the programs stay the build's), for trying an
# upgrade; STAGE is where the install is staged (default: BUILD_DIR/installer/stage).
cmake_minimum_required(VERSION 3.25)
foreach(required BUILD_DIR OUTFILE)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "MakeWindowsSetup: ${required} is not given")
    endif()
endforeach()
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT DEFINED STAGE)
    set(STAGE "${BUILD_DIR}/installer/stage")
endif()
find_program(makensis makensis)
if(NOT makensis)
    message(FATAL_ERROR "MakeWindowsSetup: makensis is missing (Debian's package nsis)")
endif()

file(REMOVE_RECURSE "${STAGE}")
# Without the debugging information: the setup is for people, not debuggers.
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${STAGE}" --strip OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)

set(defines -DIDENTITY=${BUILD_DIR}/installer/identity.nsh -DFILES=${STAGE}-files.nsh
            -DICON=${source_dir}/resources/icons/quorvix.ico -DPICTURES=${source_dir}/resources/windows
            -DOUTFILE=${OUTFILE}.new)

# Authenticode signatures, when a code-signing certificate is given through the environment (QUORVIX_SIGN_PKCS12
# and QUORVIX_SIGN_PASSWORD, scripts/sign_windows.sh): the two programs as staged, and the uninstaller and the
# setup as makensis writes them. Without one, everything is built unsigned, and this says so.
if(DEFINED ENV{QUORVIX_SIGN_PKCS12} AND NOT "$ENV{QUORVIX_SIGN_PKCS12}" STREQUAL "")
    file(STRINGS "${BUILD_DIR}/installer/identity.nsh" title_line REGEX "^!define PRODUCT_TITLE ")
    string(REGEX REPLACE "^!define PRODUCT_TITLE \"(.*)\"$" "\\1" title "${title_line}")
    set(ENV{QUORVIX_SIGN_NAME} "${title}")
    set(sign bash "${source_dir}/scripts/sign_windows.sh")
    file(GLOB programs "${STAGE}/*.exe")
    execute_process(COMMAND ${sign} ${programs} COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND defines "-DSIGN=bash \"${source_dir}/scripts/sign_windows.sh\"")
else()
    message(NOTICE "MakeWindowsSetup: no code-signing certificate given (QUORVIX_SIGN_PKCS12): the setup, its "
                   "uninstaller and the programs are built unsigned")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/WindowsSetupFiles.cmake)
quorvix_write_setup_files("${STAGE}" "${STAGE}-files.nsh")
if(DEFINED VERSION)
    list(APPEND defines -DVERSION=${VERSION})
endif()
# Every warning of makensis is an error; only warnings and errors are printed.
execute_process(COMMAND "${makensis}" -V2 -WX ${defines} "${source_dir}/resources/windows/quorvix.nsi"
                COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${OUTFILE}.new" "${OUTFILE}")
