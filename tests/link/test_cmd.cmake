set(KRA_TEST_LIBS kra kra_sim)
