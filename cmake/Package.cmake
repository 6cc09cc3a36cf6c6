# The Debian packages, made by CPack from the install components (scripts/package runs it):
#   wendra        the window, the console, desktop entry, icon, metainfo, manual pages
#   wendra-tools  the maker's publisher and reference service
# Library dependencies come from the binaries (dpkg-shlibdeps); 7z.so is loaded at run time, so
# p7zip-full is named by hand.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wendra)
set(CPACK_PACKAGE_VENDOR "The Wendra developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${WENDRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${WENDRA_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL wendra tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WENDRA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_WENDRA_PACKAGE_NAME wendra)
set(CPACK_DEBIAN_WENDRA_PACKAGE_DEPENDS "p7zip-full")
# xdg-open shows the installation folder and the forgot-password page on a desktop.
set(CPACK_DEBIAN_WENDRA_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_WENDRA_PACKAGE_SUGGESTS "xdg-user-dirs")
set(CPACK_DEBIAN_WENDRA_DESCRIPTION
    "installs the ORVA parts catalogue from the maker's services
Wendra logs in to the maker's services with the customer's access data, lets
the user choose the catalogue's contents and installs them into a folder: it
downloads the encrypted files (resumable, in ranged requests, through a proxy
when needed), decrypts them, checks their digest and unpacks the 7z archives.

The package holds the window (wendra, in the desktop's menu under Internet)
and the same program for the console (wendra-cli).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME wendra-tools)
# `wendra-publish demo` makes its archives with 7zz.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "7zip")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "maker's tools for the Wendra catalogue installer
wendra-publish packs the client configuration, encrypts update archives into
a catalogue folder and describes them, and makes demo catalogues.
wendra-refserver serves a catalogue: profiles, tickets, update descriptions
and the files (the files may as well be served by any web server that
answers byte ranges, such as nginx).")

include(CPack)
