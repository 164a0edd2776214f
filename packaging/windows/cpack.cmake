# The installer and the portable .zip of the Windows program's folder (see CMakeLists.txt here).
# Needs PROJECT_VERSION, PROJECT_SOURCE_DIR and QUORVANE_WINDOWS_ICON.
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME "Quorvane Insights")
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for Quorvane server developers")
set(CPACK_PACKAGE_FILE_NAME "QuorvaneInsights-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quorvane Insights")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Quorvane Insights")
set(CPACK_PACKAGE_EXECUTABLES quorvane-gui "Quorvane Insights")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# NSIS: 64-bit Program Files, the program's icon on the installer and in Add/Remove Programs,
# and an uninstaller that removes what it installed.
# A 64-bit installer (NSIS's amd64 stubs): it writes to the 64-bit registry and Program Files
# without redirection, and runs where only 64-bit programs do (Wine without its 32-bit part).
set(CPACK_NSIS_DEFINES "  Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${QUORVANE_WINDOWS_ICON})
set(CPACK_NSIS_MUI_UNIICON ${QUORVANE_WINDOWS_ICON})
set(CPACK_NSIS_INSTALLED_ICON_NAME quorvane-gui.exe)
set(CPACK_NSIS_DISPLAY_NAME "Quorvane Insights")
set(CPACK_NSIS_PACKAGE_NAME "Quorvane Insights")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN quorvane-gui.exe)
include(CPack)
