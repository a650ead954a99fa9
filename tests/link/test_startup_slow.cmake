# About 40 s of real time waiting for a module that never answers.
set(KRA_TEST_LIBS kra kra_sim)
set(KRA_TEST_LABELS slow)
set(KRA_TEST_TIMEOUT 120)
