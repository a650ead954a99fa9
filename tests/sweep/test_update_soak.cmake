# Runs the built tunerflash program many times in a row against one module simulator.
set(KRA_TEST_LABELS sweep slow)
set(KRA_TEST_LIBS kra_sim)
set(KRA_TEST_TIMEOUT 900)
set(KRA_TEST_COST 1000) # minutes long: started first
set(KRA_TEST_EXTRA_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sweep_run.cpp)
cmake_language(DEFER CALL add_dependencies sweep_test_update_soak tunerflash)
