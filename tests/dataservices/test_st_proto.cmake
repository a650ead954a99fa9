# The protocol handler against a recording stand-in of the service's table, with the kit's buffers.
list(APPEND KRA_TEST_LIBS kra_ds_support)
