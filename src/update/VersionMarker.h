// Embeds the program version into an executable as a marker that fileVersionText() finds.
// Include this header in exactly one source file of each executable of ours (for the program,
// main.cpp), at file scope.
#pragma once

#include "common/ProgramVersion.h"

// The marker text: "TORVANE_VERSION=" followed by the dotted version and a terminating zero.
#define TORVANE_VERSION_MARKER_PREFIX "TORVANE_VERSION="

[[gnu::used]] static const char torvaneVersionMarker[] =
    TORVANE_VERSION_MARKER_PREFIX TORVANE_PROGRAM_VERSION_TEXT;
