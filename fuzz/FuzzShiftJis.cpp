// Shift-JIS conversion of guest text: bounded and zero-terminated forms over any bytes.
#include <string>

#include "Utilities/ShiftJis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    shiftJisToWideN(size, text);
    const std::string terminated(text, size);
    shiftJisToWide(terminated.c_str());
    return 0;
}
