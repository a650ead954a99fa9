# The interface runs on a started library with its threaded receiver; each client life takes
# a library start of its receiver.
list(APPEND KRA_TEST_LIBS kra_ds_support)
set(KRA_TEST_TIMEOUT 300)
