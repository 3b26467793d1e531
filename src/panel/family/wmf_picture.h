// Legacy footer pictures in the Windows Metafile format: played by libwmf
// into SVG, which Qt's SVG renderer draws. No metafile record is read here.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace panel::family {

// libwmf is part of this build.
bool wmfAvailable();

// The metafile `bytes` drawn into a transparent ARGB image of `size`, or of
// its own size (at 96 dots per inch) when `size` is empty. Null when the
// bytes are no metafile libwmf can play, or without libwmf.
QImage renderWmf(const QByteArray& bytes, QSize size = {});

// The metafile as SVG text, as libwmf writes it; empty on failure.
QByteArray wmfToSvg(const QByteArray& bytes);

}  // namespace panel::family
