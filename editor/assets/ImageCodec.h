#pragma once
// Image files in and out, as RGBA8. stb_image is compiled privately into
// this unit (static functions), so other units may use it themselves without
// clashing symbols.
//
//   DecodedImage::Load(path)   decode any file stb_image reads, forced to RGBA8,
//                              refusing sizes over the limits below before decoding
//   DecodedImage::LoadMemory   the same for an image already in memory
//   WritePngRGBA(...)          write RGBA8 pixels as a PNG (tests, benchmarks)

#include <cstddef>
#include <cstdint>
#include <string>

// Images larger than this are refused from their header, before a pixel is
// allocated (64 M pixels are 256 MiB of RGBA, before mipmaps and the GL copy).
constexpr int kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = 64ull * 1024 * 1024;
bool ImageSizeAllowed(int width, int height);
// "the image declares W x H pixels, more than the limit of ..."
std::string ImageSizeRefusal(int width, int height);

class DecodedImage {
public:
    DecodedImage() = default;
    ~DecodedImage();
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    DecodedImage(DecodedImage&& other) noexcept;
    DecodedImage& operator=(DecodedImage&& other) noexcept;

    // False (and empty) when the file is missing or cannot be decoded; the
    // decoder's reason is then in Error(). Safe from any thread.
    bool Load(const char* path);
    bool LoadMemory(const unsigned char* bytes, size_t size);
    void Reset();

    const uint8_t* Pixels() const { return m_pixels; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_pixels == nullptr; }
    const std::string& Error() const { return m_error; }
    // The header declared a size over the limits (nothing was decoded).
    bool SizeRefused() const { return m_sizeRefused; }

private:
    bool Take(unsigned char* data, int w, int h);

    uint8_t* m_pixels = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::string m_error;
    bool m_sizeRefused = false;
};

bool WritePngRGBA(const std::string& path, int width, int height, const uint8_t* rgba);
