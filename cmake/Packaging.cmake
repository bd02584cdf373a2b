# A standard install (cmake --install, GNU folder names) and the Debian package CPack builds from it; on Windows
# one folder with the programs in it, which the setup installs (WindowsSetup.cmake).
include(GNUInstallDirs)

if(WIN32)
    set(quorvix_program_folder .)
else()
    set(quorvix_program_folder ${CMAKE_INSTALL_BINDIR})
    install(FILES ${QUORVIX_DESKTOP_FILES_DIR}/quorvix-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(TARGETS quorvix-cli RUNTIME DESTINATION ${quorvix_program_folder})

if(QUORVIX_BUILD_GUI)
    install(TARGETS quorvix RUNTIME DESTINATION ${quorvix_program_folder})
endif()
# The freedesktop.org side: launcher, file types, icons, AppStream, manual page.
if(QUORVIX_BUILD_GUI AND UNIX AND NOT APPLE)
    install(FILES ${QUORVIX_DESKTOP_FILES_DIR}/quorvix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${QUORVIX_LAUNCHER_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${QUORVIX_MIME_PACKAGE_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
    install(FILES ${QUORVIX_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    foreach(size IN LISTS QUORVIX_ICON_SIZES)
        install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/quorvix_${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME ${QUORVIX_DESKTOP_ID}.png)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/quorvix.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${QUORVIX_DESKTOP_ID}.svg)
    # An install straight into its place (a package's staging sets DESTDIR, and its triggers do this on the
    # machine) brings the prefix's MIME and launcher databases up to date, so that a per-user install in
    # ~/.local knows backups at once.
    install(CODE "set(QUORVIX_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
    install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/UpdateDesktopDatabases.cmake)
endif()

if(WIN32)
    include(WindowsSetup)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvix)
set(CPACK_PACKAGE_VENDOR "${QUORVIX_MAKER_NAME}")
set(CPACK_PACKAGE_CONTACT "${QUORVIX_MAKER_NAME} <${QUORVIX_MAKER_EMAIL_ADDRESS}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${QUORVIX_MAKER_WEB_ADDRESS}/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sage 50 backup analyser")
set(CPACK_PACKAGE_DESCRIPTION
    "Tells what a Sage 50 Accounts backup is without restoring it: accounts or payroll backup, which part of a
set and whether the set is complete, the company, description and Sage data version; lists the stored
files and marks damaged ones. A window program that file managers open backups with, and quorvix-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Libraries from dpkg-shlibdeps; beside them what the program needs at run time but does not link: Qt's
# display plug-ins and the MIME database that knows backups by their signature.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info")
if(QUORVIX_BUILD_GUI)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, hicolor-icon-theme, xdg-utils, fonts-liberation2")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/resources/linux/deb/postinst ${PROJECT_SOURCE_DIR}/resources/linux/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
