// Framebuffer pictures as PNG files: screenshots, and the golden images that
// the screen tests compare exactly. Only png_writer.cpp sees libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace quibex {

// 640 x 480 8-bit RGB, three bytes per pixel, rows from the top: each pixel's
// palette entry with every 6-bit intensity v shown as round(v * 255 / 63).
std::vector<std::uint8_t> FramebufferToRgb(const Framebuffer& frame);

// Writes the framebuffer as a 640 x 480 8-bit RGB PNG. False, with the reason
// in *error when given, if the file could not be written whole.
bool WriteFramebufferPng(const Framebuffer& frame, const std::string& path, std::string* error);

// Writes width x height 8-bit RGB pixels, three bytes each, rows from the
// top, as a PNG: pictures other than the whole screen, such as the icon.
bool WriteRgbPng(const std::vector<std::uint8_t>& rgb, int width, int height,
                 const std::string& path, std::string* error);

// What WriteFramebufferPngToNewFile did.
enum class NewFileOutcome { Written, NameTaken, Failed };

// Writes the framebuffer as a PNG into a file that does not exist yet. The
// name is taken exclusively: an existing file or symbolic link of that name
// is left alone (NameTaken). A write that fails removes what it wrote
// (Failed, with the reason in *error when given).
NewFileOutcome WriteFramebufferPngToNewFile(const Framebuffer& frame, const std::string& path,
                                            std::string* error);

// Reads any PNG as 8-bit RGB, three bytes per pixel, rows from the top.
// False, with the reason in *error when given, if it could not be read.
bool ReadPngRgb(const std::string& path, std::vector<std::uint8_t>& rgb, int& width, int& height,
                std::string* error);

}  // namespace quibex
