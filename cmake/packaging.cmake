# The packages, made by CPack from the install rules (bash scripts/package.sh makes both):
#   mingw preset:   kestrel-VERSION-windows-x86_64.zip
#   release preset: kestrel_VERSION_amd64.deb, its Depends found by dpkg-shlibdeps
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VENDOR "${KESTREL_AUTHORS}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pachinko machine simulator: what a player can expect")
# The long description, in lines short enough for a package manager's display.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Kestrel estimates, by simulation, what a player can expect from playing one\n"
    "particular pachinko machine day after day. Eight play parameters go in\n"
    "(exchange rate, spin rate, payout per round, bonus ball delta, hours per\n"
    "day, stored balls, carry-over, days); the machine is played spin by spin for\n"
    "every day from one seeded MT19937 stream, every day is settled in yen, and\n"
    "six whole numbers come out. Runs are reproducible from a seed.\n"
    "\n"
    "This package holds kestrel-cli, the command-line front end, and its manual\n"
    "page.")
if(KESTREL_HAS_WEB_PAGE)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\nThe same simulator as an offline web page: /usr/share/kestrel/kestrel.html.")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kestrel-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR DEB)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT deb_architecture)
    set(deb_architecture amd64)
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_architecture})
  set(CPACK_DEBIAN_FILE_NAME kestrel_${PROJECT_VERSION}_${deb_architecture}.deb)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTREL_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
