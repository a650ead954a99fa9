# Waits out the 15 s erase time-out in real time.
set(KRA_TEST_LIBS kra kra_sim)
set(KRA_TEST_LABELS slow)
set(KRA_TEST_TIMEOUT 120)
