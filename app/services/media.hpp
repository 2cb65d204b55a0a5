// Pictures the user uploads as avatars, server icons, emojis and banners,
// cut to their fixed shapes and sizes: a centred square, or a centred strip
// of three to one. Decoding runs off the UI thread under a memory limit, so
// a damaged or huge picture fails with a clear error instead of a crash.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

#include "app/bindings/exceptions.hpp"

namespace vel::app {

// A picture could not be used: not a picture the decoder reads, or too large.
class ImageError : public VelException {
 public:
  using VelException::VelException;
  void raise() const override { throw *this; }
  [[nodiscard]] ImageError* clone() const override { return new ImageError(*this); }
};

// Lets the user choose a picture file: its path, or none when the user
// cancels. The desktop integration provides the file chooser.
using ImagePicker = std::function<QFuture<std::optional<QString>>()>;

// The sizes the pickers produce.
inline constexpr int kSquareImageSize = 256;
inline constexpr int kBannerWidth = 600;
inline constexpr int kBannerHeight = 200;

// The centred square of the picture in `bytes` (the first frame of an
// animated one), scaled to size x size, as PNG.
QFuture<QByteArray> squareImage(const QByteArray& bytes, int size);
// Lets the user choose a picture file and returns its bytes as they are
// (read off the UI thread, refused beyond the file size limit); none when
// the user cancels.
QFuture<std::optional<QByteArray>> pickPictureFile(const ImagePicker& pick);
// Lets the user choose a picture and returns it as a 256 x 256 PNG; none
// when the user cancels.
QFuture<std::optional<QByteArray>> pickSquareImage(const ImagePicker& pick);
// Lets the user choose a picture and returns its centred 3:1 strip as a
// 600 x 200 PNG; none when the user cancels.
QFuture<std::optional<QByteArray>> pickBannerImage(const ImagePicker& pick);

}  // namespace vel::app
