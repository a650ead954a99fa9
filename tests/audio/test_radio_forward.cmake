# Plays the module with the simulator over a pseudo-terminal; a full module start-up per case.
set(KRA_TEST_LIBS kra kra_sim)
set(KRA_TEST_TIMEOUT 120)
