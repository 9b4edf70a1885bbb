// PNG files through libpng's simplified interface, which reports every
// failure (including a short write at close) through its return value and
// the image's message, without the long jumps of the classic interface.
#include "platform/graphics/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace quibex {

namespace {

// A golden image larger than this is not one of ours; refusing it keeps a
// damaged file from asking for gigabytes.
constexpr std::size_t kMaxReadPixels = 4096u * 4096u;

void Report(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

std::vector<std::uint8_t> FramebufferToRgb(const Framebuffer& frame) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3);
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    // Pixels are palette indices of a 16-entry palette; the mask keeps a
    // stray value inside it.
    const RgbTriple& entry = frame.palette[frame.pixels[i] & 0x0F];
    rgb[3 * i] = EightBitIntensity(entry.red);
    rgb[3 * i + 1] = EightBitIntensity(entry.green);
    rgb[3 * i + 2] = EightBitIntensity(entry.blue);
  }
  return rgb;
}

bool WriteFramebufferPng(const Framebuffer& frame, const std::string& path, std::string* error) {
  return WriteRgbPng(FramebufferToRgb(frame), kScreenWidth, kScreenHeight, path, error);
}

bool WriteRgbPng(const std::vector<std::uint8_t>& rgb, int width, int height,
                 const std::string& path, std::string* error) {
  if (width <= 0 || height <= 0 ||
      rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    Report(error, "cannot write " + path + ": the pixels do not make the picture's size");
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    Report(error, "cannot write " + path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  return true;
}

NewFileOutcome WriteFramebufferPngToNewFile(const Framebuffer& frame, const std::string& path,
                                            std::string* error) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (errno == EEXIST) return NewFileOutcome::NameTaken;
    Report(error, "cannot create " + path + ": " + std::strerror(errno));
    return NewFileOutcome::Failed;
  }
  std::FILE* file = ::fdopen(descriptor, "wb");
  if (file == nullptr) {
    Report(error, "cannot write " + path + ": " + std::strerror(errno));
    ::close(descriptor);
    ::unlink(path.c_str());
    return NewFileOutcome::Failed;
  }
  const std::vector<std::uint8_t> rgb = FramebufferToRgb(frame);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_RGB;
  std::string reason;
  if (png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) == 0) {
    reason = image.message;
    png_image_free(&image);
  }
  // The file is whole only once its buffer is out and the close succeeded.
  if (std::fflush(file) != 0 && reason.empty()) reason = std::strerror(errno);
  if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
  if (!reason.empty()) {
    ::unlink(path.c_str());
    Report(error, "cannot write " + path + ": " + reason);
    return NewFileOutcome::Failed;
  }
  return NewFileOutcome::Written;
}

bool ReadPngRgb(const std::string& path, std::vector<std::uint8_t>& rgb, int& width, int& height,
                std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    Report(error, "cannot read " + path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  if (static_cast<std::size_t>(image.width) * image.height > kMaxReadPixels) {
    Report(error, "cannot read " + path + ": the image is too large");
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    Report(error, "cannot read " + path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  rgb = std::move(pixels);
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

}  // namespace quibex
