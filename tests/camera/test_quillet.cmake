# Loads libquillet with dlopen and supplies DebugPrint from the test program (exported).
set(KRA_TEST_LIBS platform_devio quillet_test_support)
