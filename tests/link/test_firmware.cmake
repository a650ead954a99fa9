# Plays the module with the simulator over a pseudo-terminal; several updates per case.
set(KRA_TEST_LIBS kra kra_sim)
set(KRA_TEST_TIMEOUT 180)
