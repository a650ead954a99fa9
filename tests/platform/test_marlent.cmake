set(KRA_TEST_LIBS platform_marlent)
