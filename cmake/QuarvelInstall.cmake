# Install rules. Quarvel reads every file from its executable's directory, so an install
# is a station directory: the programs beside their files.
#   cmake --install BUILD --prefix DIR   makes DIR a working station, or brings the
#                                        programs of the station DIR up to date
#   -DQUARVEL_PACKAGE=ON                 the package's tree (scripts/package): a pristine
#                                        station in opt/quarvel, quarvel-station in
#                                        usr/bin, the menu entry and icon in usr/share
option(QUARVEL_PACKAGE "Install the package's tree (opt/quarvel, usr/) instead of a station" OFF)

set(quarvel_examples config.cfg modes.csv kLindo.key)
set(quarvel_packaging ${PROJECT_SOURCE_DIR}/packaging)

if(QUARVEL_PACKAGE)
    set(station_dir opt/quarvel)
    set(share_dir usr/share)
else()
    set(station_dir .)
    set(share_dir share)
endif()

if(NOT QUARVEL_PACKAGE)
    # Runs before anything is copied, so that a refused prefix leaves nothing behind.
    install(CODE [[
        # CMake takes a backslash for a directory separator, so no such path can be
        # installed to as it is named.
        if(CMAKE_INSTALL_PREFIX MATCHES "\\\\")
            message(FATAL_ERROR "A station's path cannot hold a backslash: "
                "${CMAKE_INSTALL_PREFIX}")
        endif()
        # The path as the system sees it: /usr//local and /usr/local/. are /usr/local,
        # and so is a symbolic link to it.
        # cmake --install takes the trailing slash off --prefix /, which leaves nothing.
        set(station "${CMAKE_INSTALL_PREFIX}")
        if(station STREQUAL "")
            set(station /)
        endif()
        set(named "${station}")
        get_filename_component(station "${station}" ABSOLUTE)
        cmake_path(NORMAL_PATH station)
        string(REGEX REPLACE "(.)/+$" "\\1" station "${station}")
        file(REAL_PATH "${station}" station_real)
        foreach(system / /usr /usr/local)
            if(station STREQUAL system OR station_real STREQUAL system)
                message(FATAL_ERROR "${named} is ${system}, a system directory; "
                    "a Quarvel station is a directory of its own: "
                    "cmake --install BUILD --prefix DIR")
            endif()
        endforeach()
        # A menu entry is UTF-8 text in which a tab can be escaped but no other control
        # character can: the path must be well-formed UTF-8 without them.
        string(HEX "${station}" hex)
        set(c "[89ab][0-9a-f]")
        set(char "09|[2-6][0-9a-f]|7[0-9a-e]|c[2-9a-f]${c}|d[0-9a-f]${c}|e0[ab][0-9a-f]${c}")
        string(APPEND char "|e[1-9a-cef]${c}${c}|ed[89][0-9a-f]${c}")
        string(APPEND char "|f0(9[0-9a-f]|[ab][0-9a-f])${c}${c}|f[1-3]${c}${c}${c}")
        string(APPEND char "|f48[0-9a-f]${c}${c}")
        if(NOT hex MATCHES "^(${char})*$")
            message(FATAL_ERROR "A station's path must be UTF-8 text without control "
                "characters other than a tab, or its menu entry cannot name it: ${station}")
        endif()
    ]])
endif()
install(TARGETS quarvel stars-sim RUNTIME DESTINATION ${station_dir})
# The examples as they came, beside the station's own files: a template to compare
# against after an update, and what quarvel-station makes new stations from.
foreach(file ${quarvel_examples})
    install(FILES ${PROJECT_SOURCE_DIR}/examples/${file} DESTINATION ${station_dir}
        RENAME ${file}.example)
endforeach()
install(FILES ${quarvel_packaging}/quarvel.svg
    DESTINATION ${share_dir}/icons/hicolor/scalable/apps)
install(FILES ${quarvel_packaging}/org.quarvel.Quarvel.metainfo.xml
    DESTINATION ${share_dir}/metainfo)

# The package's menu entry starts the pristine station, which is only a template for
# quarvel-station: menus show the stations' own entries, not this one. Configured in
# every build so that the install test checks the entry the package ships.
set(QUARVEL_EXEC /opt/quarvel/quarvel)
set(QUARVEL_NO_DISPLAY true)
configure_file(${quarvel_packaging}/quarvel.desktop.in
    ${PROJECT_BINARY_DIR}/packaging/quarvel.desktop @ONLY)

if(QUARVEL_PACKAGE)
    install(PROGRAMS ${quarvel_packaging}/quarvel-station DESTINATION usr/bin)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/quarvel.desktop
        DESTINATION ${share_dir}/applications)

    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_PACKAGE_NAME quarvel)
    set(CPACK_PACKAGE_VENDOR "Quarvel developers")
    set(CPACK_PACKAGE_CONTACT "Quarvel developers <quarvel@invalid>")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switches Stars device channels between operating modes")
    set(CPACK_PACKAGE_DESCRIPTION "Quarvel loads a mode definition file (one row per device channel,
one column per mode), joins a Stars server as a node, shows every channel's
current value and changes the channels to a selected mode in batches.
The package holds a pristine station in /opt/quarvel; quarvel-station DIR
makes a station of one's own.")
    # The tree above is laid out from the root: opt/ and usr/.
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION science)
    # The Qt runtime packages come from what the programs link (dpkg-shlibdeps).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Qt's own Japanese texts (standard buttons, file dialogs); the program runs without.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
    include(CPack)
else()
    # The station's live files come from the examples only where the station has none
    # yet: an install over a station never replaces what its operator wrote. The menu
    # entry names the program by the prefix given at install time, so it is written then.
    install(CODE "set(quarvel_examples \"${quarvel_examples}\")
        set(quarvel_examples_dir \"${PROJECT_SOURCE_DIR}/examples\")
        set(quarvel_desktop_in \"${quarvel_packaging}/quarvel.desktop.in\")")
    install(CODE [[
        get_filename_component(station "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
        set(staged "$ENV{DESTDIR}${station}")
        foreach(file ${quarvel_examples})
            if(EXISTS "${staged}/${file}" OR IS_SYMLINK "${staged}/${file}")
                message(STATUS "Keeping: ${staged}/${file}")
            else()
                message(STATUS "Installing: ${staged}/${file}")
                file(COPY_FILE "${quarvel_examples_dir}/${file}" "${staged}/${file}")
                # The key file holds the station's secret: only its owner reads it.
                if(file STREQUAL "kLindo.key")
                    file(CHMOD "${staged}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE)
                endif()
            endif()
        endforeach()

        # Exec quotes the path: backslash, quote, backquote and dollar are escaped inside
        # the quotes, % is doubled, and then every backslash once more and a tab as \t
        # for the file.
        set(exec "${station}/quarvel")
        string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" exec "${exec}")
        string(REPLACE "%" "%%" exec "${exec}")
        string(REPLACE "\\" "\\\\" exec "\"${exec}\"")
        string(REPLACE "\t" "\\t" exec "${exec}")
        file(READ "${quarvel_desktop_in}" text)
        string(REPLACE "@QUARVEL_EXEC@" "${exec}" text "${text}")
        string(REPLACE "@QUARVEL_NO_DISPLAY@" "false" text "${text}")
        set(entry "${station}/share/applications/quarvel.desktop")
        message(STATUS "Installing: $ENV{DESTDIR}${entry}")
        file(WRITE "$ENV{DESTDIR}${entry}" "${text}")
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
    ]])
endif()
