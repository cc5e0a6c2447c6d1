// The PNG files of gui/images/, compiled into the program by the build.
#pragma once

#include <cstddef>

struct EmbeddedPng {
    const char* name; // the file's name without ".png"
    const unsigned char* data;
    size_t size;
};

extern const EmbeddedPng embeddedPngs[];
extern const int embeddedPngCount;
