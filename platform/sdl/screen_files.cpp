#include "platform/sdl/screen_files.h"

#include <cstdio>

#include "platform/graphics/png_writer.h"

namespace quibex {

std::string ScreenFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "quibex-screen-%02d.png", number);
  return name;
}

bool SaveScreenFile(const Framebuffer& frame, const std::string& directory, std::string* name,
                    std::string* error) {
  for (int number = 1; number <= kLastScreenFileNumber; ++number) {
    const std::string file_name = ScreenFileName(number);
    switch (WriteFramebufferPngToNewFile(frame, directory + "/" + file_name, error)) {
      case NewFileOutcome::Written:
        if (name != nullptr) *name = file_name;
        return true;
      case NewFileOutcome::NameTaken:
        continue;
      case NewFileOutcome::Failed:
        return false;
    }
  }
  if (error != nullptr) {
    *error = "every name up to " + ScreenFileName(kLastScreenFileNumber) + " is taken";
  }
  return false;
}

}  // namespace quibex
