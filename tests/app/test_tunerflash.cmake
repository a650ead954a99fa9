# Runs the built tunerflash program against the module simulator.
set(KRA_TEST_LIBS kra_sim)
set(KRA_TEST_TIMEOUT 600)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/test_tunerflash.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             "TUNERFLASH_PATH=\"$<TARGET_FILE:tunerflash>\"")
# The program must be built before the test that runs it; the test target exists once this
# directory has been read.
cmake_language(DEFER CALL add_dependencies app_test_tunerflash tunerflash)
