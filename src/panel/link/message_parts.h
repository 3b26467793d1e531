// The parts the link's messages put into the panel's texts, written alike
// by the link and the takeover: a text as the panel's strings hold it, and
// a time of day as the header shows it.
#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <string>

namespace panel::link {

inline QString q(const std::string& s) {
  return QString::fromStdString(s);
}

inline QString clockText(std::chrono::system_clock::time_point t) {
  return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(t))
      .toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace panel::link
