// The program's one framebuffer and its changed mark, kept below the graphics
// library so that the services can present it without linking the library.
#include "platform/framebuffer.h"

namespace quibex {

namespace {

Framebuffer framebuffer{};
bool framebuffer_changed = false;

}  // namespace

Framebuffer& DisplayFramebuffer() { return framebuffer; }

void MarkFramebufferChanged() { framebuffer_changed = true; }

bool TakeFramebufferChanged() {
  const bool changed = framebuffer_changed;
  framebuffer_changed = false;
  return changed;
}

}  // namespace quibex
