# The program's identity, defined once and compiled into every program that shows it.
set(QUORVIX_APP_TITLE "Velmor Sage 50 Orvanta")
set(QUORVIX_EXE_NAME "quorvix")
set(QUORVIX_FILE_DESCRIPTION "Quorvix Sage 50 Backup Analyser")
set(QUORVIX_MAKER_NAME "Velmor Software Ltd")
set(QUORVIX_COPYRIGHT "(C) 2026 Velmor Software Ltd")
set(QUORVIX_TRADEMARKS "Sage and Sage 50 are trademarks of The Sage Group plc")
# Where the settings are filed: the maker's area, and this program's own section within it.
set(QUORVIX_SETTINGS_APP_NAME "Velmor Software")
set(QUORVIX_PROGRAM_SECTION "${QUORVIX_APP_TITLE}")
set(QUORVIX_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(QUORVIX_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(QUORVIX_VERSION_REVISION ${PROJECT_VERSION_PATCH})
set(QUORVIX_RELEASE_DATE "2026-12-13")
# Where the maker is reached: web site and support address, and the update server (host names, no scheme).
set(QUORVIX_MAKER_WEB_ADDRESS "www.velmor.example")
set(QUORVIX_MAKER_EMAIL_ADDRESS "support@velmor.example")
set(QUORVIX_UPDATE_SERVER_HOST "updates.velmor.example")
# The key release manifests are signed with (Ed25519, base64); the private half never enters the repository.
# The setting "UpdatePublicKey" replaces it, for a development update server with a key of its own.
set(QUORVIX_UPDATE_PUBLIC_KEY "BKdZkyB4LP2fJt2JA16kOq3HBhlufaqOkIiqs6HnEIs=")
# How the desktop knows the program on Linux: the launcher, icon and AppStream id (the maker's domain
# reversed), and the file types of accounts and payroll backups.
set(QUORVIX_DESKTOP_ID "example.velmor.quorvix")
set(QUORVIX_MIME_ACCOUNTS "application/x-sage-backup")
set(QUORVIX_MIME_PAYROLL "application/x-sage-payroll-backup")

configure_file(${CMAKE_CURRENT_LIST_DIR}/app_identity.h.in ${CMAKE_BINARY_DIR}/generated/app_identity.h @ONLY)
add_library(quorvix_identity INTERFACE)
target_include_directories(quorvix_identity INTERFACE ${CMAKE_BINARY_DIR}/generated)
