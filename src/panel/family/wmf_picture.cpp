/*
 * Turns metafile bytes into images or SVG text. Both render functions go through one drawing
 * helper and differ only in the rule that turns the picture's own size into the target size.
 */
#include "panel/family/wmf_picture.h"

#include <QPainter>
#include <QSvgRenderer>
#include <string_view>

#include "panel/family/wmf_reader.h"

namespace panel::family {

namespace {

// Copies nothing, so `bytes` must outlive the view.
std::string_view viewOf(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The checked SVG drawn at `size`, or at the size `fit` gives from its own.
template <typename Fit>
QImage draw(const QByteArray& bytes, std::string* problem, Fit fit) {
  // `problem` is written only on refusal; after a success it still holds whatever the caller had
  // in it.
  const auto refuse = [&](std::string why) {
    if (problem != nullptr) *problem = std::move(why);
    return QImage();
  };
  const WmfSvg svg = playWmf(viewOf(bytes));
  if (!svg.problem.empty()) return refuse(svg.problem);
  // The SVG names nothing outside itself (checked above): the renderer has
  // nothing to load beyond these bytes.
  QSvgRenderer renderer(QByteArray::fromStdString(svg.svg));
  if (!renderer.isValid()) return refuse("the metafile's drawing could not be read");
  const QSize own(static_cast<int>(svg.frame.width), static_cast<int>(svg.frame.height));
  const QSize size = fit(own);
  if (size.isEmpty()) return refuse("a picture without pixels");
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return refuse("no memory for the picture");
  // A new QImage's pixels are uninitialised, and the drawing does not cover all of them.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  renderer.render(&p);
  p.end();
  return image;
}

}  // namespace

bool wmfAvailable() {
  return wmfPlayerAvailable();
}

QByteArray wmfToSvg(const QByteArray& bytes) {
  return QByteArray::fromStdString(playWmf(viewOf(bytes)).svg);
}

QImage renderWmf(const QByteArray& bytes, QSize size, std::string* problem) {
  return draw(bytes, problem, [size](QSize own) { return size.isEmpty() ? own : size; });
}

// Small pictures are scaled up too. A 1000 x 1 picture in a 48 x 48 box becomes 48 x 0, which
// draw() refuses as having no pixels.
QImage renderWmfWithin(const QByteArray& bytes, QSize box, std::string* problem) {
  return draw(bytes, problem, [box](QSize own) { return own.scaled(box, Qt::KeepAspectRatio); });
}

}  // namespace panel::family
