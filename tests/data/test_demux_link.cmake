set(KRA_TEST_LIBS kra kra_sim)
set(KRA_TEST_TIMEOUT 120)
