# Pages 4 and 6: the speaker mode and the listening geometry with its presets.
target_sources(orvane_pages PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ListeningGeometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GeometryPresets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlanView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpeakerModePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpeakerPositionPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SweetSpotView.cpp
)

if(BUNDLE_TESTS)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    add_executable(orvane_geometry_tests
        ${CMAKE_CURRENT_LIST_DIR}/tests/geometry_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/geometry_pages_test.cpp
    )
    target_link_libraries(orvane_geometry_tests PRIVATE orvane_pages Qt6::Test GTest::gtest)
    # The sweet spot is predicted from the crosstalk database's head responses.
    add_dependencies(orvane_geometry_tests q0db22_dat)
    target_compile_definitions(orvane_geometry_tests PRIVATE
        GEOMETRY_DATA_DIR="${CMAKE_BINARY_DIR}/bin/")
    gtest_discover_tests(orvane_geometry_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;WAVEOUT_SINK=null")
endif()
