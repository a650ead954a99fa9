# Plays the module with the simulator over a pseudo-terminal: a full module start-up, a line-up of
# several hundred channels and a library restart per case.
set(KRA_TEST_LABELS audio)
set(KRA_TEST_LIBS kra kra_sim)
set(KRA_TEST_TIMEOUT 300)
