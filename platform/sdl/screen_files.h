// The pictures PrintScreen saves: quibex-screen-01.png, then the next free
// number, in the results files' directory. An existing file is never
// replaced.
#pragma once

#include <string>

#include "platform/framebuffer.h"

namespace quibex {

// The largest number a picture gets; past it nothing more is saved.
inline constexpr int kLastScreenFileNumber = 999;

// The file name of picture number n: two digits at least.
std::string ScreenFileName(int number);

// Saves the frame as a PNG under the first name that is free. True with the
// name in *name; false with the reason in *error.
bool SaveScreenFile(const Framebuffer& frame, const std::string& directory, std::string* name,
                    std::string* error);

}  // namespace quibex
