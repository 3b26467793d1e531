// Legacy footer pictures in the Windows Metafile format: checked and played
// by the WMF reader into SVG, which Qt's SVG renderer draws. No metafile
// record is read here.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <string>

namespace panel::family {

// libwmf is part of this build.
bool wmfAvailable();

// The metafile `bytes` drawn into a transparent ARGB image of `size`, or of
// its own size (at 96 dots per inch) when `size` is empty. Null when the
// bytes are no metafile libwmf can play, exceed the picture bounds
// (WmfBounds), or without libwmf; `problem`, when given, then says why.
QImage renderWmf(const QByteArray& bytes, QSize size = {}, std::string* problem = nullptr);

// The metafile drawn once, at its own size scaled to fit `box` (its aspect
// kept): what a key shows, without drawing it at its own size first.
QImage renderWmfWithin(const QByteArray& bytes, QSize box, std::string* problem = nullptr);

// The metafile as the checked SVG text it is drawn from; empty on refusal.
QByteArray wmfToSvg(const QByteArray& bytes);

}  // namespace panel::family
