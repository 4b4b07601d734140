/*
 * Moves premultiplied 32-bit pixels between memory and PNG or JPEG files. Both writers validate
 * the image, encode it and put the bytes in a temporary file that takes the target's name only on
 * commit. PNG output streams into that file through a callback, while JPEG output is compressed in
 * memory before the file is opened. Both readers load the whole file first and decode from that
 * buffer into a tightly packed Image. Failures come back as an Error whose text holds the path.
 */
#include "platform/render/Image.h"

#include <cairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kf {
namespace {

// Cairo and libturbojpeg both refuse larger images; checking first gives a clear message.
constexpr int kMaxSide = 32767;

std::string describeErrno() {
  return std::strerror(errno);
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Writes bytes to `path` through a temporary file in the same folder, then renames it into place.
class AtomicFile {
 public:
  // The temporary sits in the target's folder so that the rename stays within one file system. A
  // failed open leaves get() null, which callers must check before write or commit.
  explicit AtomicFile(const std::string& path) : path_(path), temp_(path + ".tmp") {
    file_.reset(std::fopen(temp_.c_str(), "wb"));
  }
  // A file still open here was never committed, so its partial temporary is deleted. After commit
  // has closed it there is nothing left to do.
  ~AtomicFile() {
    if (file_) {
      file_.reset();
      std::remove(temp_.c_str());
    }
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  FILE* get() const { return file_.get(); }
  // Reads errno, so call it straight after the failed open, before another library call can change
  // it.
  ErrorOr<void> openError() const { return Error{"cannot write " + path_ + ": " + describeErrno()}; }
  bool write(const void* data, size_t size) { return std::fwrite(data, 1, size, file_.get()) == size; }
  ErrorOr<void> commit() {
    // Flushing brings out buffered write errors, such as a full disk, while the old target is
    // still intact. On failure the destructor removes the temporary.
    if (std::fflush(file_.get()) != 0) return Error{"cannot write " + path_ + ": " + describeErrno()};
    file_.reset();
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
      // Saved first because std::remove may overwrite errno.
      const std::string reason = describeErrno();
      std::remove(temp_.c_str());
      return Error{"cannot write " + path_ + ": " + reason};
    }
    return {};
  }

 private:
  std::string path_;
  std::string temp_;
  File file_;
};

ErrorOr<std::vector<unsigned char>> readWholeFile(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return Error{"cannot read " + path + ": " + describeErrno()};
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  size_t n;
  // Ends on a zero count, which means either end of file or an error; ferror below tells them
  // apart. An empty file gives an empty vector, not an error.
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  if (std::ferror(f.get())) return Error{"cannot read " + path + ": " + describeErrno()};
  return bytes;
}

ErrorOr<void> checkSize(const Image& image, const std::string& path) {
  if (image.empty()) return Error{"cannot write " + path + ": the image is empty"};
  if (image.width > kMaxSide || image.height > kMaxSide)
    return Error{"cannot write " + path + ": the image is too large"};
  // The encoders get only a pointer and the dimensions, so a shorter vector would be read past its
  // end.
  if (image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    return Error{"cannot write " + path + ": the pixel buffer does not match the size"};
  return {};
}

// The closure is the AtomicFile that writePng passes. An error status makes Cairo stop encoding
// and return it to writePng.
cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<AtomicFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                : CAIRO_STATUS_WRITE_ERROR;
}

struct ByteReader {
  const std::vector<unsigned char>* bytes;
  size_t offset = 0;
};

cairo_status_t readFromBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<ByteReader*>(closure);
  // Comparing what remains avoids overflow, as offset never exceeds the size. With 100 bytes and
  // offset 96, a request for 8 fails because only 4 are left, and nothing is copied.
  if (reader->bytes->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Little-endian ARGB32 words are B, G, R, A in memory.
constexpr int kTurboFormat = std::endian::native == std::endian::little ? TJPF_BGRA : TJPF_ARGB;

}  // namespace

void Image::resize(int w, int h, uint32_t argb) {
  width = std::max(0, w);
  height = std::max(0, h);
  // Widened before multiplying: 50000 by 50000 is 2.5 billion, too much for a 32-bit int. Old
  // pixels are all overwritten.
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), argb);
}

uint32_t Image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

ErrorOr<void> Image::writePng(const std::string& path) const {
  if (auto ok = checkSize(*this, path); !ok) return ok;
  // Cairo only reads the buffer here; its API is not const-correct.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.data()));
  // The surface borrows the vector's memory instead of copying it, with rows width * 4 bytes
  // apart.
  Surface surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, width * 4));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return Error{"cannot write " + path + ": " + cairo_status_to_string(cairo_surface_status(surface.get()))};
  AtomicFile file(path);
  if (!file.get()) return file.openError();
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), writeToFile, &file);
  // A write error came from the callback, so errno has the detail; other failures are described by
  // Cairo's own status text.
  if (status != CAIRO_STATUS_SUCCESS)
    return Error{"cannot write " + path + ": " +
                 (status == CAIRO_STATUS_WRITE_ERROR ? describeErrno() : cairo_status_to_string(status))};
  return file.commit();
}

ErrorOr<void> Image::writeJpeg(const std::string& path, int quality) const {
  if (auto ok = checkSize(*this, path); !ok) return ok;
  quality = std::clamp(quality, 1, 100);
  tjhandle handle = tjInitCompress();
  if (!handle) return Error{"cannot write " + path + ": the JPEG encoder failed to start"};
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  // A null buffer with size 0 lets the library allocate the output. Quality 90 and up keeps full
  // colour resolution; 89 and below halves it in both directions.
  const int rc = tjCompress2(handle, reinterpret_cast<const unsigned char*>(pixels.data()), width, width * 4,
                             height, kTurboFormat, &jpeg, &jpegSize, quality >= 90 ? TJSAMP_444 : TJSAMP_420,
                             quality, TJFLAG_ACCURATEDCT);
  // Copied before tjDestroy, since the message belongs to the handle.
  std::string encoderError = rc != 0 ? tjGetErrorStr2(handle) : "";
  tjDestroy(handle);
  // The library allocated this buffer, so tjFree must release it, on the error path too.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, tjFree);
  if (rc != 0) return Error{"cannot write " + path + ": " + encoderError};
  AtomicFile file(path);
  if (!file.get()) return file.openError();
  if (!file.write(jpeg, jpegSize)) return Error{"cannot write " + path + ": " + describeErrno()};
  return file.commit();
}

ErrorOr<Image> Image::readPng(const std::string& path) {
  const auto bytes = TRY(readWholeFile(path));
  ByteReader reader{&bytes};
  Surface surface(cairo_image_surface_create_from_png_stream(readFromBytes, &reader));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return Error{path + ": not a readable PNG file (" +
                 cairo_status_to_string(cairo_surface_status(surface.get())) + ")"};
  const int w = cairo_image_surface_get_width(surface.get());
  const int h = cairo_image_surface_get_height(surface.get());
  // Bring every PNG flavour (grey, palette, no alpha) to ARGB32 by painting it.
  Surface argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  cairo_t* cr = cairo_create(argb.get());
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  // SOURCE replaces the destination, alpha included, so the pixels arrive unblended.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb.get());
  Image image;
  image.resize(w, h, 0);
  const unsigned char* src = cairo_image_surface_get_data(argb.get());
  const int stride = cairo_image_surface_get_stride(argb.get());
  // Copied row by row because Cairo's stride may exceed w * 4, while Image rows have no padding.
  for (int y = 0; y < h; ++y)
    std::memcpy(&image.pixels[static_cast<size_t>(y) * static_cast<size_t>(w)],
                src + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(w) * 4);
  return image;
}

ErrorOr<Image> Image::readJpeg(const std::string& path) {
  const auto data = TRY(readWholeFile(path));
  tjhandle handle = tjInitDecompress();
  if (!handle) return Error{path + ": the JPEG decoder failed to start"};
  int w = 0, h = 0, subsampling = 0, colorspace = 0;
  Image image;
  // Errors are collected here rather than returned at once, so every path after the handle exists
  // reaches tjDestroy.
  std::string failure;
  if (tjDecompressHeader3(handle, data.data(), data.size(), &w, &h, &subsampling, &colorspace) != 0) {
    failure = path + ": not a readable JPEG file (" + tjGetErrorStr2(handle) + ")";
  } else if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    // Checked before resize, so memory is allocated only for sides from 1 to 32767.
    failure = path + ": the JPEG image has an unsupported size";
  } else {
    image.resize(w, h, 0);
    if (tjDecompress2(handle, data.data(), data.size(), reinterpret_cast<unsigned char*>(image.pixels.data()),
                      w, w * 4, h, kTurboFormat, TJFLAG_ACCURATEDCT) != 0)
      failure = path + ": not a readable JPEG file (" + tjGetErrorStr2(handle) + ")";
  }
  tjDestroy(handle);
  if (!failure.empty()) return Error{failure};
  return image;
}

}  // namespace kf
