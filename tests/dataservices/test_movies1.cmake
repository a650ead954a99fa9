# The MOVIES1 protocol with the kit's file-delivery fake, under a started movie service.
list(APPEND KRA_TEST_LIBS kra_ds_support)
list(APPEND KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/movie_world.cpp ${CMAKE_CURRENT_SOURCE_DIR}/movie_units.cpp)
