# Plays the module with the simulator over a pseudo-terminal; two library starts.
set(KRA_TEST_LIBS kra kra_sim)
set(KRA_TEST_TIMEOUT 120)
