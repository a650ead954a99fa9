set(KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/support/epg_au_builder.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/support/epg_file_builder.cpp)
