# The files that introduce the program to a Linux desktop, filled in from the program's identity: the
# launcher, the backup file types, the AppStream description and the manual pages. The install rules and
# the per-user desktop registration both take them from here.
set(QUORVIX_DESKTOP_FILES_DIR ${CMAKE_BINARY_DIR}/generated/linux)
set(QUORVIX_LAUNCHER_FILE ${QUORVIX_DESKTOP_FILES_DIR}/${QUORVIX_DESKTOP_ID}.desktop)
set(QUORVIX_MIME_PACKAGE_FILE ${QUORVIX_DESKTOP_FILES_DIR}/quorvix.xml)
set(QUORVIX_METAINFO_FILE ${QUORVIX_DESKTOP_FILES_DIR}/${QUORVIX_DESKTOP_ID}.metainfo.xml)
set(QUORVIX_MAN_PAGES ${QUORVIX_DESKTOP_FILES_DIR}/quorvix.1 ${QUORVIX_DESKTOP_FILES_DIR}/quorvix-cli.1)
set(QUORVIX_ICON_SIZES 16 32 48 64 128 256)

set(linux_dir ${PROJECT_SOURCE_DIR}/resources/linux)
configure_file(${linux_dir}/quorvix.desktop.in ${QUORVIX_LAUNCHER_FILE} @ONLY)
configure_file(${linux_dir}/quorvix-mime.xml.in ${QUORVIX_MIME_PACKAGE_FILE} @ONLY)
configure_file(${linux_dir}/quorvix.metainfo.xml.in ${QUORVIX_METAINFO_FILE} @ONLY)
configure_file(${linux_dir}/quorvix.1.in ${QUORVIX_DESKTOP_FILES_DIR}/quorvix.1 @ONLY)
configure_file(${linux_dir}/quorvix-cli.1.in ${QUORVIX_DESKTOP_FILES_DIR}/quorvix-cli.1 @ONLY)
unset(linux_dir)
