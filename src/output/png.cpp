#include "output/png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace output {
namespace {

// What the libpng callbacks share with the encoder. libpng reports errors by
// calling errorFn, which must not return: it records the message here and
// longjmps back into encodeRows. Only plain data lives in this record and in
// the frames that longjmp skips, so no destructor is ever bypassed.
struct PngContext {
  OutputFile* File = nullptr;
  bool WriteFailed = false;
  char Message[512] = {};
};

void setMessage(PngContext& ctx, const char* text) {
  std::strncpy(ctx.Message, text, sizeof ctx.Message - 1);
  ctx.Message[sizeof ctx.Message - 1] = '\0';
}

[[noreturn]] void errorFn(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  // A failed write has already stored the file's own message.
  if (!ctx->WriteFailed) {
    setMessage(*ctx, message != nullptr ? message : "unknown libpng error");
  }
  png_longjmp(png, 1);
}

void warningFn(png_structp /*png*/, png_const_charp /*message*/) {}

void writeFn(png_structp png, png_bytep data, png_size_t length) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  bool failed = false;
  {
    // The error value is destroyed before png_error leaves this frame.
    const std::optional<gerber::Error> err = ctx->File->Write(data, length);
    if (err) {
      setMessage(*ctx, err->Message.c_str());
      failed = true;
    }
  }
  if (failed) {
    ctx->WriteFailed = true;
    png_error(png, "write failed");
  }
}

void flushFn(png_structp /*png*/) {}

// Every libpng call that can fail happens here, below the setjmp. The frame
// holds only trivially destructible values. Returns false after an error.
// The rows come from the raster, or with `rgb` from a picture's bytes.
bool encodeRows(png_structp png, png_infop info, const raster::Raster* img, const RgbImage* rgb,
                png_bytep rowBuf) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  const auto width = static_cast<png_uint_32>(rgb != nullptr ? rgb->Width : img->Width());
  const auto height = static_cast<png_uint_32>(rgb != nullptr ? rgb->Height : img->Height());
  // The default limits (one million pixels per side) are meant for readers.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // A bi-level picture is long runs of equal bytes: unfiltered rows and
  // run-length matching compress it almost as well as the adaptive filters
  // with the default strategy, in a third of the time. The level stays zlib's
  // default.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_strategy(png, Z_RLE);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y) {
    if (rgb != nullptr) {
      // libpng takes a non-const row but only reads it.
      png_write_row(png, const_cast<png_bytep>(rgb->Pixels.data() + size_t{y} * width * 3));
      continue;
    }
    const raster::RowBits* bits = img->Bits(y);
    png_bytep dst = rowBuf;
    for (png_uint_32 x = 0; x < width; ++x) {
      dst[0] = dst[1] = dst[2] = raster::WhiteAt(bits, x) ? 255 : 0;
      dst += 3;
    }
    png_write_row(png, rowBuf);
  }
  png_write_end(png, nullptr);
  return true;
}

std::string sizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::optional<gerber::Error> encode(OutputFile& file, const raster::Raster* img,
                                    const RgbImage* rgb) {
  const int64_t w = rgb != nullptr ? rgb->Width : img->Width();
  const int64_t h = rgb != nullptr ? rgb->Height : img->Height();
  if (w <= 0 || h <= 0 ||
      (rgb != nullptr && rgb->Pixels.size() != static_cast<size_t>(w * h * 3))) {
    return gerber::Error{"png: cannot encode an empty image (" + sizeText(w, h) + ")"};
  }
  if (w > static_cast<int64_t>(PNG_UINT_31_MAX) || h > static_cast<int64_t>(PNG_UINT_31_MAX)) {
    return gerber::Error{"png: image too large for the format (" + sizeText(w, h) + ")"};
  }
  const auto rowBytes = static_cast<size_t>(w) * 3;
  const std::unique_ptr<png_byte[]> rowBuf(new (std::nothrow) png_byte[rowBytes]);
  if (!rowBuf) {
    return gerber::Error{"png: not enough memory for one row of " + sizeText(w, h)};
  }

  PngContext ctx;
  ctx.File = &file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, errorFn, warningFn);
  if (png == nullptr) {
    return gerber::Error{"png: cannot create the encoder"};
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return gerber::Error{"png: cannot create the encoder"};
  }
  png_set_write_fn(png, &ctx, writeFn, flushFn);
  const bool ok = encodeRows(png, info, img, rgb, rowBuf.get());
  png_destroy_write_struct(&png, &info);
  if (ok) {
    return std::nullopt;
  }
  if (ctx.WriteFailed) {
    return gerber::Error{ctx.Message};
  }
  return gerber::Error{std::string("png: ") + ctx.Message};
}

}  // namespace

std::optional<gerber::Error> EncodePNG(OutputFile& file, const raster::Raster& img) {
  return encode(file, &img, nullptr);
}

std::optional<gerber::Error> EncodePNG(OutputFile& file, const RgbImage& img) {
  return encode(file, nullptr, &img);
}

}  // namespace output
