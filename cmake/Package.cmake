# cmake --install puts the shared libraries, their public headers and a package
# configuration under the prefix; a host then finds them with find_package(krostream) and links
# krostream::krostream (the host framework and the node library come with it).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KROSTREAM_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/krostream)
# Installed side by side, the libraries find each other wherever the prefix is.
set_target_properties(krostream krohost voz krovideo krowebrtc PROPERTIES INSTALL_RPATH "$ORIGIN")

# The video decoder and WebRTC component go along for the viewer to load; their headers are not
# public.
install(TARGETS krostream krohost voz krovideo krowebrtc krobase EXPORT krostreamTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${KROSTREAM_INCLUDE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/base/include/
                  ${PROJECT_SOURCE_DIR}/platform/host/include/
        DESTINATION ${KROSTREAM_INCLUDE_DIR}/host)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/node/include/
        DESTINATION ${KROSTREAM_INCLUDE_DIR}/node)
install(EXPORT krostreamTargets NAMESPACE krostream:: DESTINATION ${KROSTREAM_CONFIG_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/krostreamConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/krostreamConfig.cmake
                              INSTALL_DESTINATION ${KROSTREAM_CONFIG_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/krostreamConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/krostreamConfig.cmake
              ${PROJECT_BINARY_DIR}/krostreamConfigVersion.cmake
        DESTINATION ${KROSTREAM_CONFIG_DIR})
