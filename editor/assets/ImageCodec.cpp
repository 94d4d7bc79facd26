#include "editor/assets/ImageCodec.h"

#include <climits>
#include <string>
#include <utility>

#include "engine/platform/FileSystem.h"

// A private copy of the decoder: other units (the window chrome, the glTF
// loader) may compile stb_image as well without duplicate symbols. The PNG
// writer's public symbols come from StbImageWriteImpl.cpp.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

DecodedImage::~DecodedImage() { Reset(); }

DecodedImage::DecodedImage(DecodedImage&& other) noexcept { *this = std::move(other); }

DecodedImage& DecodedImage::operator=(DecodedImage&& other) noexcept {
    if (this != &other) {
        Reset();
        m_pixels = std::exchange(other.m_pixels, nullptr);
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_error = std::move(other.m_error);
        m_sizeRefused = other.m_sizeRefused;
    }
    return *this;
}

void DecodedImage::Reset() {
    m_sizeRefused = false;
    if (m_pixels) stbi_image_free(m_pixels);
    m_pixels = nullptr;
    m_width = m_height = 0;
}

bool DecodedImage::Load(const char* path) {
    Reset();
    m_error.clear();
    if (!path || !*path) {
        m_error = "no path";
        return false;
    }
    // Read as a regular file of bounded size first: a FIFO named like an
    // image would block the decoding worker for good, and the size of what
    // a project holds is not ours to trust.
    constexpr uint64_t kMaxImageFileBytes = 256ull << 20;
    std::string bytes;
    int err = 0;
    const korvane::platform::FileReadError e = korvane::platform::ReadRegularFile(path, kMaxImageFileBytes, bytes, &err);
    if (e != korvane::platform::FileReadError::None) {
        m_error = korvane::platform::DescribeFileReadError(e, err, kMaxImageFileBytes);
        return false;
    }
    return LoadMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool DecodedImage::LoadMemory(const unsigned char* bytes, size_t size) {
    Reset();
    m_error.clear();
    if (!bytes || size == 0 || size > size_t(INT_MAX)) {
        m_error = "no image data";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The header's size is not ours to trust: a few hundred kilobytes can
    // declare gigabytes of pixels. Refuse before anything is allocated.
    if (stbi_info_from_memory(bytes, int(size), &w, &h, &channels) && !ImageSizeAllowed(w, h)) {
        m_error = ImageSizeRefusal(w, h);
        m_sizeRefused = true;
        return false;
    }
    stbi_uc* data = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
    return Take(data, w, h);
}

bool DecodedImage::Take(unsigned char* data, int w, int h) {
    if (!data || w <= 0 || h <= 0) {
        const char* why = stbi_failure_reason();
        m_error = why ? why : "decode failed";
        if (data) stbi_image_free(data);
        return false;
    }
    m_pixels = data;
    m_width = w;
    m_height = h;
    return true;
}

bool ImageSizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           uint64_t(width) * uint64_t(height) <= kMaxImagePixels;
}

std::string ImageSizeRefusal(int width, int height) {
    return "the image declares " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the limit of " + std::to_string(kMaxImageSide) + " on a side and " +
           std::to_string(kMaxImagePixels / (1024 * 1024)) + " M pixels in all";
}

bool WritePngRGBA(const std::string& path, int width, int height, const uint8_t* rgba) {
    if (!rgba || width <= 0 || height <= 0) return false;
    return stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4) != 0;
}
