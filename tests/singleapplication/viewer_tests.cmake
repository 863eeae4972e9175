# Tests of the local peer under load and of the real viewer against a misbehaving client.

# Senders that meet an owner whose listen backlog is full.
add_singleapp_test(tst_localpeerbacklog)

# The real viewer with the reference core plugin; the test gives it a home, temporary and
# runtime folder of its own.
if(TARGET vadirurazeva AND TARGET Core)
    add_executable(tst_viewermisbehavingclient tst_viewermisbehavingclient.cpp)
    target_link_libraries(tst_viewermisbehavingclient PRIVATE singleapplication Qt5::Test)
    # LauncherAppId, from which the viewer's socket name follows.
    target_include_directories(tst_viewermisbehavingclient PRIVATE
        ${PROJECT_SOURCE_DIR}/src/app ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(tst_viewermisbehavingclient PRIVATE
        VIEWER_EXECUTABLE="$<TARGET_FILE:vadirurazeva>")
    add_dependencies(tst_viewermisbehavingclient vadirurazeva Core)
    add_test(NAME tst_viewermisbehavingclient COMMAND tst_viewermisbehavingclient)
    set_tests_properties(tst_viewermisbehavingclient PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 240)

    # The real viewer beside another user who plants files first (runs as root only).
    add_executable(tst_otheruser tst_otheruser.cpp)
    target_link_libraries(tst_otheruser PRIVATE singleapplication Qt5::Test)
    target_include_directories(tst_otheruser PRIVATE
        ${PROJECT_SOURCE_DIR}/src/app ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(tst_otheruser PRIVATE
        VIEWER_EXECUTABLE="$<TARGET_FILE:vadirurazeva>")
    add_dependencies(tst_otheruser vadirurazeva Core)
    add_test(NAME tst_otheruser COMMAND tst_otheruser)
    set_tests_properties(tst_otheruser PROPERTIES TIMEOUT 300)
endif()
