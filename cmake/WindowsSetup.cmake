# The Windows install (Packaging.cmake puts the programs in its top folder): beside the programs the DLLs they
# load, where Windows looks first; with the window, Qt's plug-ins in the subfolders of the programs' folder where
# Qt looks for them, and the icon of the Start-menu shortcut and of Add/Remove Programs. From that install the
# installer target makes the setup, quorvix-VERSION-setup.exe, with NSIS (resources/windows/quorvix.nsi).

if(QUORVIX_BUILD_GUI)
    # Found here again: the imported targets of src/ are not seen at the top.
    find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Network)
    # The plug-ins the window loads: the Windows platform, the native look and the TLS backend of the update
    # client's HTTPS. Each goes to the subfolder named after its type.
    foreach(plugin IN ITEMS platforms=Qt6::QWindowsIntegrationPlugin styles=Qt6::QWindowsVistaStylePlugin
                            tls=Qt6::QSchannelBackendPlugin)
        string(REPLACE "=" ";" plugin "${plugin}")
        list(GET plugin 0 plugin_type)
        list(GET plugin 1 plugin_target)
        install(FILES $<TARGET_FILE:${plugin_target}> DESTINATION ${plugin_type})
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/quorvix.ico DESTINATION . RENAME ${QUORVIX_EXE_NAME}.ico)
endif()

# The DLLs, last: what the programs and plug-ins import, from the folders the toolchain found Qt's and the
# compiler's run-time DLLs in (none for the static programs of the build without the window).
install(CODE "include(\"${CMAKE_CURRENT_LIST_DIR}/WindowsRuntimeDlls.cmake\")
quorvix_install_runtime_dlls(\"\${CMAKE_INSTALL_PREFIX}\" \"${CMAKE_OBJDUMP}\" \"${CMAKE_STRIP}\"
                             ${QUORVIX_MINGW_DLL_FOLDERS})")

if(QUORVIX_BUILD_GUI)
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/identity.nsh.in ${CMAKE_BINARY_DIR}/installer/identity.nsh
                   @ONLY)
    set(QUORVIX_SETUP ${CMAKE_BINARY_DIR}/${QUORVIX_EXE_NAME}-${PROJECT_VERSION}-setup.exe)
    add_custom_command(
        OUTPUT ${QUORVIX_SETUP}
        COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DOUTFILE=${QUORVIX_SETUP}
                -P ${CMAKE_CURRENT_LIST_DIR}/MakeWindowsSetup.cmake
        DEPENDS quorvix quorvix-cli ${CMAKE_BINARY_DIR}/installer/identity.nsh
                ${PROJECT_SOURCE_DIR}/resources/windows/quorvix.nsi ${PROJECT_SOURCE_DIR}/resources/icons/quorvix.ico
                ${CMAKE_CURRENT_LIST_DIR}/MakeWindowsSetup.cmake ${CMAKE_CURRENT_LIST_DIR}/WindowsSetupFiles.cmake
                ${CMAKE_CURRENT_LIST_DIR}/WindowsRuntimeDlls.cmake
                ${PROJECT_SOURCE_DIR}/resources/windows/setup_wizard.bmp
                ${PROJECT_SOURCE_DIR}/resources/windows/setup_header.bmp
                ${PROJECT_SOURCE_DIR}/scripts/sign_windows.sh
        COMMENT "Making the Windows setup ${QUORVIX_SETUP}"
        VERBATIM)
    add_custom_target(installer DEPENDS ${QUORVIX_SETUP})
endif()

# The setup under Wine, in a prefix of its own: installed, used, upgraded and removed again
# (scripts/check_installer_windows.sh). A fixture builds what it needs first; the label picks it out
# (ctest --preset mingw-gui-installer runs just it).
if(QUORVIX_BUILD_GUI AND QUORVIX_BUILD_TESTS)
    add_test(NAME WindowsSetupBuilt COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --parallel 2
                                            --target installer sample)
    # Staging the Qt libraries and compressing the setup take minutes on a busy machine.
    set_tests_properties(WindowsSetupBuilt PROPERTIES FIXTURES_SETUP windows_setup LABELS installer RUN_SERIAL ON
                                                      TIMEOUT 1800)
    add_test(NAME WindowsSetup COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_installer_windows.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(WindowsSetup PROPERTIES FIXTURES_REQUIRED windows_setup LABELS installer TIMEOUT 900)
endif()
