# Pages 1 (volume), 2 (hardware), 10 and 12 (pictures).
target_sources(orvane_pages PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/VolumePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HardwarePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PicturePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutPicture.cpp
)

if(BUNDLE_TESTS)
    add_executable(orvane_frame_pages_tests ${CMAKE_CURRENT_LIST_DIR}/tests/frame_pages_test.cpp)
    target_link_libraries(orvane_frame_pages_tests PRIVATE orvane_pages GTest::gtest)
    gtest_discover_tests(orvane_frame_pages_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
