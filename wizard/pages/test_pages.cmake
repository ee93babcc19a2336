# Pages 3, 5, 7, 8, 9 and 11: the left/right checks, the 3D sound test and
# the multichannel speaker placement, and the sounds they play.
target_sources(orvane_pages PRIVATE
    LeftRightTestPage.cpp
    MultiChannelPage.cpp
    Sound3DTestPage.cpp
    TestPageArt.cpp
)

# The test sounds: resources 168 and 167 in bin/resources, and the
# speakers' files in bin/MutiCh_Sound (the program opens those relative to
# its working folder, bin).
set(TEST_SOUND_FILES)
foreach(id 167 168)
    list(APPEND TEST_SOUND_FILES ${CMAKE_BINARY_DIR}/bin/resources/${id}.wav)
endforeach()
foreach(name FL_4Ch FR_4Ch RL_4Ch RR_4Ch Frontleft Center Frontright Rearleft Rearright)
    list(APPEND TEST_SOUND_FILES ${CMAKE_BINARY_DIR}/bin/MutiCh_Sound/${name}.wav)
endforeach()
add_custom_command(
    OUTPUT ${TEST_SOUND_FILES}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/make_test_sounds.sh ${CMAKE_BINARY_DIR}/bin
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_test_sounds.sh
    COMMENT "Making the wizard's test sounds"
    VERBATIM)
add_custom_target(wizard_test_sounds ALL DEPENDS ${TEST_SOUND_FILES})
add_dependencies(orvane_pages wizard_test_sounds)

# Resource 149, the 3D test's moving sound, rendered through the sound-image
# filter with the HRTF database.
set(MOVING_SOUND ${CMAKE_BINARY_DIR}/bin/resources/149.wav)
add_custom_command(
    OUTPUT ${MOVING_SOUND}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/resources
    COMMAND make_moving_sound ${CMAKE_BINARY_DIR}/bin/ ${MOVING_SOUND}
    DEPENDS make_moving_sound sefora_dat ${CMAKE_BINARY_DIR}/bin/sefora.dat
    COMMENT "Rendering the 3D test sound"
    VERBATIM)
add_custom_target(wizard_moving_sound ALL DEPENDS ${MOVING_SOUND})
add_dependencies(orvane_pages wizard_moving_sound)

if(BUNDLE_TESTS)
    # Each speaker file on its own channel: in the WAV-file sink, on a 5.1
    # JACK server and, mixed down, on a stereo one. Every JACK case records
    # 6 s of the server's time; on a loaded machine the six 5.1 cases with
    # their starts take longer than with-jack's usual 60 s, so it gets 200.
    set(speaker_check ${PROJECT_SOURCE_DIR}/platform/tests/speaker_channels.sh)
    add_test(NAME SpeakerChannelsFile
             COMMAND ${speaker_check} file $<TARGET_FILE:play_wave>
                     ${CMAKE_BINARY_DIR}/bin/MutiCh_Sound)
    add_test(NAME SpeakerChannelsJack51
             COMMAND env WITH_JACK_PLAYBACK=6 WITH_JACK_TIMEOUT=200 ${PROJECT_SOURCE_DIR}/scripts/with-jack
                     ${speaker_check} jack $<TARGET_FILE:play_wave>
                     ${CMAKE_BINARY_DIR}/bin/MutiCh_Sound 6)
    add_test(NAME SpeakerChannelsJackStereo
             COMMAND env WITH_JACK_PLAYBACK=2 WITH_JACK_TIMEOUT=200 ${PROJECT_SOURCE_DIR}/scripts/with-jack
                     ${speaker_check} jack $<TARGET_FILE:play_wave>
                     ${CMAKE_BINARY_DIR}/bin/MutiCh_Sound 2)
    set_tests_properties(SpeakerChannelsJack51 SpeakerChannelsJackStereo
                         PROPERTIES RESOURCE_LOCK jack TIMEOUT 240)

    find_package(Qt6 REQUIRED COMPONENTS Test)
    add_executable(orvane_test_pages_tests tests/test_pages_test.cpp tests/qt_test_main.cpp)
    target_link_libraries(orvane_test_pages_tests PRIVATE orvane_pages Qt6::Test GTest::gtest)
    target_compile_definitions(orvane_test_pages_tests PRIVATE
                               TEST_SOUND_DIR="${CMAKE_BINARY_DIR}/bin/")
    gtest_discover_tests(orvane_test_pages_tests DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

    # The 3D test over two speakers, through the crosstalk filter.
    add_executable(orvane_sound3d_tests tests/sound3d_speakers_test.cpp tests/qt_test_main.cpp)
    target_link_libraries(orvane_sound3d_tests PRIVATE orvane_pages GTest::gtest)
    add_dependencies(orvane_sound3d_tests q0db22_dat)
    target_compile_definitions(orvane_sound3d_tests PRIVATE
                               TEST_SOUND_DIR="${CMAKE_BINARY_DIR}/bin/")
    gtest_discover_tests(orvane_sound3d_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
