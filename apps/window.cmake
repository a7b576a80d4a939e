# krostream-view's window: SDL2 shows the host's framebuffer, SDL2_ttf writes the statistics
# overlay, synthetic input drives it in tests, and a lost service is taken back.
find_package(SDL2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2TTF REQUIRED IMPORTED_TARGET SDL2_ttf)

set(KROSTREAM_VIEW_WINDOW_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InputScript.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListeningProbe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceWatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatisticsOverlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowApp.cpp)
add_library(krostream_view_window STATIC ${KROSTREAM_VIEW_WINDOW_SOURCES})
krostream_warnings(krostream_view_window)
target_include_directories(krostream_view_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(krostream_view_window PUBLIC krostream PRIVATE SDL2::SDL2 PkgConfig::SDL2TTF)
