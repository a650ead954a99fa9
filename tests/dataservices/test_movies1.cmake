# The MOVIES1 protocol with the kit's file-delivery fake and a stand-in for the movie service's look-ups.
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/movie_fake_service.cpp ${CMAKE_CURRENT_SOURCE_DIR}/movie_units.cpp)
