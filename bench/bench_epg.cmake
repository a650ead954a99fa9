# The guide benchmark builds its access units with the tests' builder.
target_sources(${stem} PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio/support/epg_au_builder.cpp)
