# The stand-in alone: no module-services library needed.
set(KRA_TEST_LIBS platform_devio)
