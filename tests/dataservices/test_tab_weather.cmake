# The service runs in a started library fed at the demultiplexer, with the real file-delivery
# interface and its threaded receiver.
list(APPEND KRA_TEST_LIBS kra_ds_support)
set(KRA_TEST_TIMEOUT 300)
