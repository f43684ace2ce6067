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
    # CMake's default prefix would make /usr/local a station.
    install(CODE [[
        if(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
            message(FATAL_ERROR "A Quarvel station is a directory of its own: "
                "cmake --install BUILD --prefix DIR")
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

if(QUARVEL_PACKAGE)
    install(PROGRAMS ${quarvel_packaging}/quarvel-station DESTINATION usr/bin)
    set(QUARVEL_EXEC /opt/quarvel/quarvel)
    configure_file(${quarvel_packaging}/quarvel.desktop.in quarvel.desktop @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quarvel.desktop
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
            endif()
        endforeach()

        # Exec quotes the path: backslash, quote, backquote and dollar are escaped inside
        # the quotes, % is doubled, and then every backslash once more for the file.
        set(exec "${station}/quarvel")
        string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" exec "${exec}")
        string(REPLACE "%" "%%" exec "${exec}")
        string(REPLACE "\\" "\\\\" exec "\"${exec}\"")
        file(READ "${quarvel_desktop_in}" text)
        string(REPLACE "@QUARVEL_EXEC@" "${exec}" text "${text}")
        set(entry "${station}/share/applications/quarvel.desktop")
        message(STATUS "Installing: $ENV{DESTDIR}${entry}")
        file(WRITE "$ENV{DESTDIR}${entry}" "${text}")
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
    ]])
endif()
