// The program's board configuration.

#include "BspConfig.h"

BspConfig& BspConfig::instance()
{
    static BspConfig* const s_instance = new BspConfig;
    return *s_instance;
}
