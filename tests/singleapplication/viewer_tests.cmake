# Tests of the local peer under load and of the real viewer against a misbehaving client.

# Senders that meet an owner whose listen backlog is full.
add_singleapp_test(tst_localpeerbacklog)

# The real viewer with the reference core plugin; each test gives it a home, temporary and
# runtime folder of its own.
function(add_viewer_test name timeout)
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE singleapplication Qt5::Test)
    # LauncherAppId, from which the viewer's socket name follows.
    target_include_directories(${name} PRIVATE
        ${PROJECT_SOURCE_DIR}/src/app ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(${name} PRIVATE VIEWER_EXECUTABLE="$<TARGET_FILE:vadirurazeva>")
    add_dependencies(${name} vadirurazeva Core)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT ${timeout})
endfunction()

if(TARGET vadirurazeva AND TARGET Core)
    # Against a misbehaving client of the same user.
    add_viewer_test(tst_viewermisbehavingclient 240)
    # Beside another user who plants files first (runs as root only; the test sets its own
    # platform for the viewer).
    add_viewer_test(tst_otheruser 300)
endif()
