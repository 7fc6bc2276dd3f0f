#pragma once
// libfuse 3's high-level interface, at the API level the bridges are written for.
#define FUSE_USE_VERSION 35
#include <fuse.h>
