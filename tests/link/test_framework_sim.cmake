# Uses the simulator's independent frame codec (and, where it plays the module, its pseudo-terminal).
set(KRA_TEST_LIBS kra kra_sim)
