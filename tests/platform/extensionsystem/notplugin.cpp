#include "notplugin.h"
