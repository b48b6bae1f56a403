# The main window, the engine bridge and the start-up of dslpanel, on the
# shell library above; dslpanel itself is a thin main on them, so tests build
# the main window in-process.

# The result store alone: the pages read it and link it without the window.
add_library(dslpanel_store STATIC engine_cb.h result_store.cpp)
target_include_directories(dslpanel_store PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/shdsl_engine/src)
target_link_libraries(dslpanel_store PUBLIC Threads::Threads)

# The main window with its bridge, dialogs, platform client, result file and
# start-up. It calls the engine's entry points without linking them: dslpanel
# links the engine, the tests the fake engine.
add_library(dslpanel_mainwin STATIC
    qtmainframe.h qtmainframe.cpp
    engine_cb.cpp
    qtmainframe_platform.cpp
    qtmainframe_result.cpp
    result_file.h result_file.cpp
    shdsl_initdlg.h shdsl_initdlg.cpp
    iptoolsw.h iptoolsw.cpp
    startup.h startup.cpp)
target_link_libraries(dslpanel_mainwin PUBLIC
    dslpanel_app dslpanel_store dslpanel_uevent shdsl_pages shdsl_stack_pages platform_common uicommutils
    cwidget ethwidgets b500base Qt5::Widgets Qt5::Network)

add_executable(dslpanel main.cpp)
target_link_libraries(dslpanel PRIVATE dslpanel_mainwin shdsl_engine)

# The uevent parser alone, for its fuzz target.
add_library(dslpanel_uevent STATIC uevent.h uevent.cpp)
target_include_directories(dslpanel_uevent PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(dslpanel_uevent PUBLIC Qt5::Core)
