#include "panel/family/footer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "panel/family/environment.h"
#include "panel/family/wmf_picture.h"
#include "panel/runtime/runtime.h"
#include "panel/runtime/texts.h"

namespace panel::family {

namespace {

// The pieces a caption may be broken into: its words, and a word with soft
// hyphens (U+00AD) at them, each piece but a word's last one with the
// hyphen shown at the break.
QStringList breakablePieces(const std::string& caption) {
  QStringList pieces;
  for (const QString& word : QString::fromStdString(caption).split(' ', Qt::SkipEmptyParts)) {
    const QStringList parts = word.split(QChar(0x00AD), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i)
      pieces.push_back(i + 1 < parts.size() ? parts[i] + '-' : parts[i]);
  }
  return pieces;
}

// The words of a caption as shown on one line (soft hyphens are not seen).
QStringList wholeWords(const std::string& caption) {
  QStringList words = QString::fromStdString(caption).split(' ', Qt::SkipEmptyParts);
  for (QString& w : words) w.remove(QChar(0x00AD));
  return words;
}

// "Standard\F_Exit_1280.gif" -> "F_Exit_1280".
std::string baseName(const std::string& picture) {
  const auto slash = picture.find_last_of("\\/");
  std::string name = slash == std::string::npos ? picture : picture.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

constexpr int kGap = 4;

}  // namespace

Footer::Footer(runtime::Runtime& rt, tarvo::platform::Umgebung& environment,
               std::filesystem::path panelFolder, QWidget* parent)
    : Component(rt, parent), env_(environment), panelFolder_(std::move(panelFolder)) {
  // The bar fills every one of its pixels: nothing beneath it is painted.
  setAttribute(Qt::WA_OpaquePaintEvent);
  drawing_.setOpaque(true);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setBold(true);
  f.setPointSize(10);
  QWidget::setFont(f);
  connect(&rt.languages(), &runtime::Languages::changed, this, [this] { update(); });
}

Footer::Footer(runtime::Runtime& rt, Environment& environment, QWidget* parent)
    : Footer(rt, environment, environment.panelFolder(), parent) {}

Footer::Key& Footer::at(int number, const char* member) {
  if (number < 1 || number > kKeys) {
    throw tarvo::Failure(tarvo::fehler::Index,
                         std::string("Key ") + std::to_string(number) + " of " + member + " does not exist",
                         "Fusszeile");
  }
  return keys_[static_cast<std::size_t>(number - 1)];
}

const Footer::Key& Footer::key(int number) const {
  if (number < 1 || number > kKeys) {
    throw tarvo::Failure(tarvo::fehler::Index, "Key " + std::to_string(number) + " does not exist",
                         "Fusszeile");
  }
  return keys_[static_cast<std::size_t>(number - 1)];
}

void Footer::setKeyEnabled(std::uint8_t key, bool enabled) {
  at(key, "KeyEnabled").enabled = enabled;
  update();
}

void Footer::setKeyTextNumber(std::uint8_t key, std::int16_t number) {
  at(key, "KeyTextNumber").textNumber = number;
  update();
}

void Footer::setKeyColor(std::uint8_t key, tarvo::platform::Farbe color) {
  at(key, "KeyColor").color = color;
  update();
}

void Footer::setKeyPicture(std::uint8_t key, const std::string& picture) {
  Key& k = at(key, "KeyPicture");
  k.picture = picture;
  loadPicture(k);
  update();
}

void Footer::loadPicture(Key& k) {
  k.pixmap = QPixmap();
  k.fitted = QPixmap();
  k.fittedTo = QSize();
  k.fullName.clear();
  if (k.picture.empty()) return;
  try {
    k.fullName = env_.VollerPfad(k.picture);
  } catch (const tarvo::Failure&) {
    return;
  }
  // Read beneath the panel folder as a regular file of bounded size: a FIFO
  // of that name would hold up the display for ever.
  std::string bytes;
  std::string problem;
  if (runtime::readPanelFile(panelFolder_, k.fullName, runtime::kPictureFileLimit, bytes, problem) !=
      runtime::ReadResult::Read) {
    return;
  }
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const QString suffix = QFileInfo(QString::fromStdString(k.fullName)).suffix();
  QImage image;
  if (suffix.compare(QStringLiteral("wmf"), Qt::CaseInsensitive) == 0) {
    // A legacy metafile picture, played through libwmf: a vector picture,
    // drawn at a size the key only ever scales down.
    std::string problem;
    image = renderWmfWithin(data, QSize(256, 256), &problem);
    // The engineer learns why a picture is not shown (the key shows its text).
    if (image.isNull())
      std::fprintf(stderr, "tarvo: %s: not shown: %s\n", k.picture.c_str(), problem.c_str());
  } else {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, suffix.toLatin1());
    image = reader.read();
  }
  if (!image.isNull()) k.pixmap = QPixmap::fromImage(image);
}

tarvo::Value Footer::keyColorShown(std::int16_t key) const {
  return {static_cast<std::int32_t>(this->key(key).color)};
}

std::string Footer::keyText(int number) const {
  return runtime().languages().text(std::to_string(key(number).textNumber));
}

std::string Footer::caption(int number) const {
  const Key& k = key(number);
  std::string t = keyText(number);
  // Without its text and its picture the key would be blank: the picture's
  // name at least says what it is.
  if (t.empty() && k.pixmap.isNull() && !k.picture.empty()) t = baseName(k.picture);
  return t;
}

int Footer::captionPixels() const {
  return std::clamp(pixelHeight() / 6, kMinCaptionPixels, 16);
}

QRect Footer::captionRect(int number) const {
  return captionLayout(number).rect;
}

QFont Footer::captionFont(int number) const {
  return captionLayout(number).font;
}

Qt::TextFlag Footer::captionWrap(int number) const {
  return captionLayout(number).wrap;
}

const Footer::CaptionLayout& Footer::captionLayout(int number) const {
  const QRect r = keyRect(number);
  std::string text = caption(number);
  const bool picture = !key(number).pixmap.isNull();
  // Fitting a text tries many faces: done once per text and key, not on
  // every paint.
  std::optional<CaptionLayout>& kept = captions_.at(static_cast<std::size_t>(number - 1));
  if (kept && kept->text == text && kept->key == r && kept->picture == picture) return *kept;

  CaptionLayout l{std::move(text), r, picture, QFont(QStringLiteral("DejaVu Sans")), Qt::TextWordWrap, {}};
  // The largest face in which every word of the text fits the key's width:
  // bold, then regular, then condensed, down to the smallest text size. Only
  // where no face fits a whole word, each piece of it between its soft
  // hyphens is to fit.
  const int width = r.width() - 6;
  const auto fitsIn = [width](const QFontMetrics& fm, const QStringList& words) {
    return std::ranges::all_of(words, [&](const QString& w) { return fm.horizontalAdvance(w) <= width; });
  };
  const QStringList pieces = breakablePieces(l.text);
  const auto fitting = [&] {
    for (const QStringList& words : {wholeWords(l.text), pieces}) {
      for (int px = captionPixels(); px >= kMinCaptionPixels; --px) {
        for (const auto& [family, bold] : {std::pair{"DejaVu Sans", true}, std::pair{"DejaVu Sans", false},
                                           std::pair{"DejaVu Sans Condensed", false}}) {
          l.font.setFamily(QString::fromLatin1(family));
          l.font.setBold(bold);
          l.font.setPixelSize(px);
          if (fitsIn(QFontMetrics(l.font), words)) return;
        }
      }
    }
    // The smallest: a word too long is broken.
  };
  fitting();
  const QFontMetrics fm(l.font);
  l.wrap = fitsIn(fm, pieces) ? Qt::TextWordWrap : Qt::TextWrapAnywhere;

  const QRect inner = r.adjusted(3, 3, -3, -3);
  if (l.text.empty()) {
    l.rect = {};
  } else if (!picture) {
    l.rect = inner;
  } else {
    // Beneath the picture: as many lines as the text needs at the key's
    // width, two at most.
    const QRect need = fm.boundingRect(QRect(0, 0, inner.width(), 1000), Qt::AlignHCenter | l.wrap,
                                       QString::fromStdString(l.text));
    const int lines = std::min(2, std::max(1, (need.height() + fm.lineSpacing() - 1) / fm.lineSpacing()));
    const int h = lines * fm.lineSpacing();
    l.rect = {inner.left(), inner.bottom() - h + 1, inner.width(), h};
  }
  kept = std::move(l);
  return *kept;
}

bool Footer::shownEnabled(int number) const {
  return key(number).enabled && (!served || served(number));
}

bool Footer::press(int number) {
  if (number < 1 || number > kKeys) return false;
  if (!shownEnabled(number)) {
    if (onDisabledPress) onDisabledPress(number);
    return false;
  }
  if (!onTasteClick) return false;
  onTasteClick(static_cast<std::int16_t>(number));
  if (onRuntimeKey) onRuntimeKey(number);
  return true;
}

QRect Footer::keyRect(int number) const {
  if (number < 1 || number > kKeys) return {};
  const int w = pixelWidth();
  const int h = pixelHeight();
  const int keyW = (w - (kKeys + 1) * kGap) / kKeys;
  // The last key takes what the division leaves over.
  const int x = kGap + (number - 1) * (keyW + kGap);
  const int width = number == kKeys ? w - kGap - x : keyW;
  return {x, kGap, width, h - 2 * kGap};
}

void Footer::setDrawingKept(bool on) {
  drawing_.setOn(on);
  update();
}

Footer::Look Footer::look() const {
  Look l{size(), {}};
  for (int n = 1; n <= kKeys; ++n) {
    const Key& k = key(n);
    const bool enabled = shownEnabled(n);
    l.keys.at(static_cast<std::size_t>(n - 1)) = {caption(n), runtime::toQColor(k.color).rgb(),
                                                  k.pixmap.cacheKey(), enabled, pressed_ == n && enabled};
  }
  return l;
}

void Footer::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(this);
  // The bar changes far less often than the panel is painted: its keys are
  // laid out and drawn once per look, and copied as they were after that.
  drawing_.paint(
      p, look(), [this] { return rect(); }, [this](QPainter& d) { drawKeys(d); });
}

void Footer::drawKeys(QPainter& p) {
  p.fillRect(rect(), QColor(0x90, 0x90, 0x90));
  for (int n = 1; n <= kKeys; ++n) {
    const Key& k = key(n);
    const bool enabled = shownEnabled(n);
    const QRect r = keyRect(n);
    p.fillRect(r, runtime::toQColor(k.color));
    // A raised key; sunken while it is held down. Its edges are one pixel
    // wide: filled, the lit edges first.
    const bool down = pressed_ == n && enabled;
    const QColor lit = down ? QColor(0x40, 0x40, 0x40) : QColor(Qt::white);
    const QColor shaded = down ? QColor(Qt::white) : QColor(0x40, 0x40, 0x40);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), lit);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), lit);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), shaded);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), shaded);
    p.setOpacity(enabled ? 1.0 : 0.4);
    QRect inner = r.adjusted(3, 3, -3, -3);
    const CaptionLayout& caption = captionLayout(n);
    const QRect words = caption.rect;
    if (!words.isEmpty() && !k.pixmap.isNull()) inner.setBottom(words.top() - 1);
    if (!k.pixmap.isNull() && !inner.isEmpty()) {
      // Fitted once per key size: a repaint only draws.
      Key& m = keys_[static_cast<std::size_t>(n - 1)];
      if (m.fittedTo != inner.size()) {
        m.fitted = k.pixmap.width() > inner.width() || k.pixmap.height() > inner.height()
                       ? k.pixmap.scaled(inner.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       : k.pixmap;
        m.fittedTo = inner.size();
      }
      p.drawPixmap(inner.center() - QPoint(m.fitted.width() / 2, m.fitted.height() / 2), m.fitted);
    }
    p.setOpacity(1.0);
    if (!words.isEmpty()) {
      // A disabled key's text stays readable: dark grey on the key, at least
      // 4.5:1 on the default key colour, not faded like its picture.
      p.setPen(enabled ? QColor(Qt::black) : kDisabledText);
      p.setFont(caption.font);
      p.drawText(words, Qt::AlignCenter | caption.wrap, QString::fromStdString(caption.text));
    }
  }
}

void Footer::mousePressEvent(QMouseEvent* e) {
  pressed_ = 0;
  for (int n = 1; n <= kKeys; ++n) {
    if (keyRect(n).contains(e->position().toPoint())) pressed_ = n;
  }
  // A key shown disabled is not pushed down; its release may say why.
  update();
}

void Footer::mouseReleaseEvent(QMouseEvent* e) {
  const int n = pressed_;
  pressed_ = 0;
  update();
  if (n != 0 && keyRect(n).contains(e->position().toPoint())) press(n);
}

}  // namespace panel::family
