# Plays the module with the simulator over a pseudo-terminal; a full module start-up per case and a
# threaded file-delivery receiver.
set(KRA_TEST_LIBS kra kra_sim kra_ds_support)
set(KRA_TEST_TIMEOUT 180)
