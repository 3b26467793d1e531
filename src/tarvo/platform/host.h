// What the control needs of its host container and of the system: the cycle
// timer, plain labels, the drawing surface, pictures, the modal message box,
// the error server, the profile read, and the two factories: one that
// creates the control's fixed child set, one that creates the process-wide
// outside objects on first use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tarvo/platform/control.h"
#include "tarvo/platform/family.h"
#include "tarvo/platform/runtime.h"

namespace tarvo::platform {

class DatabaseEngine;

// A periodic tick source on the host's event loop.
class Timer {
 public:
  Timer() = default;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  virtual ~Timer() = default;

  [[nodiscard]] virtual bool enabled() const = 0;
  virtual void setEnabled(bool e) = 0;
  [[nodiscard]] virtual std::int32_t interval() const = 0;
  virtual void setInterval(std::int32_t milliseconds) = 0;

  std::function<void()> onTimer;
};

// A plain static text.
class Label : public Steuerelement {
 public:
  [[nodiscard]] std::string className() const override { return "Label"; }
  [[nodiscard]] virtual std::string caption() const = 0;
  virtual void setCaption(const std::string& c) = 0;
};

// A loaded picture (bitmap, icon or metafile) as the host's picture loader
// gives it. The control only hands it on.
class Picture {
 public:
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  virtual ~Picture() = default;
  // The full file name it was loaded from.
  [[nodiscard]] virtual std::string fileName() const = 0;
};

class PictureLoader {
 public:
  virtual ~PictureLoader() = default;
  // Raises Failure when the file cannot be loaded as a picture.
  virtual std::shared_ptr<Picture> load(const std::string& fullName) = 0;
};

// The control's own drawing surface, in twips.
class Zeichenflaeche {
 public:
  Zeichenflaeche() = default;
  Zeichenflaeche(const Zeichenflaeche&) = delete;
  Zeichenflaeche& operator=(const Zeichenflaeche&) = delete;
  virtual ~Zeichenflaeche() = default;

  // The background picture, drawn from the top-left corner; null clears it.
  virtual void setPicture(std::shared_ptr<Picture> picture) = 0;
  // While on, what is drawn becomes part of the background and survives repaints.
  [[nodiscard]] virtual bool autoRedraw() const = 0;
  virtual void setAutoRedraw(bool on) = 0;
  virtual void line(float x1, float y1, float x2, float y2, Farbe color) = 0;
  // A rectangle outline.
  virtual void box(float x1, float y1, float x2, float y2, Farbe color) = 0;
};

// A modal message box with only an OK button and the default title.
class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual void show(const std::string& text) = 0;
};

// The error server: a component outside the control that takes the reports.
class ErrorServer {
 public:
  static constexpr const char* kErrMessage = "ErrMessage";
  static constexpr const char* kCloseMe = "CloseMe";

  ErrorServer() = default;
  ErrorServer(const ErrorServer&) = delete;
  ErrorServer& operator=(const ErrorServer&) = delete;
  virtual ~ErrorServer() = default;

  virtual void ErrMessage(double& number, std::string& description, std::string& source, std::string message,
                          bool first) = 0;
  virtual void CloseMe() = 0;
};

// The system's profile read of one integer entry of an INI file.
class ProfileRead {
 public:
  virtual ~ProfileRead() = default;
  // The entry's value as an unsigned 32-bit integer, or the default when the
  // file, the section or the entry does not exist.
  virtual std::uint32_t getPrivateProfileInt(const std::string& section, const std::string& key,
                                             std::int32_t defaultValue, const std::string& fileName) = 0;
};

// The host's control container: creates the fixed child set of one instance
// and owns it for the instance's life; gives the control its surface, its
// size and the screen's twips per pixel.
class Container {
 public:
  Container() = default;
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  virtual ~Container() = default;

  // One child control by name, and by index for an element of a control
  // array (index 0 for a single control).
  virtual VarIn& createVarIn(const std::string& name, int index) = 0;
  virtual TextField& createTextField(const std::string& name, int index) = 0;
  virtual VarServer& createVarServer(const std::string& name) = 0;
  virtual LangSelect& createLangSelect(const std::string& name) = 0;
  virtual Tacho& createTacho(const std::string& name, int index) = 0;
  virtual Eingabemaske& createEingabemaske(const std::string& name) = 0;
  virtual IniEingabe& createIniEingabe(const std::string& name) = 0;
  virtual Fußzeile& createFußzeile(const std::string& name) = 0;
  virtual Header& createHeader(const std::string& name) = 0;
  virtual Feld& createFeld(const std::string& name, int index) = 0;
  virtual Label& createLabel(const std::string& name) = 0;
  virtual Timer& createTimer(const std::string& name) = 0;

  virtual Zeichenflaeche& surface() = 0;
  // The control's own size in twips.
  [[nodiscard]] virtual float width() const = 0;
  [[nodiscard]] virtual float height() const = 0;
  virtual void setWidth(float twips) = 0;
  virtual void setHeight(float twips) = 0;
  [[nodiscard]] virtual float twipsPerPixelX() const = 0;
  [[nodiscard]] virtual float twipsPerPixelY() const = 0;
};

// The process-wide outside objects and system services. Each create call is
// made once, on first use; a create that fails raises Failure.
class Plattform {
 public:
  Plattform() = default;
  Plattform(const Plattform&) = delete;
  Plattform& operator=(const Plattform&) = delete;
  virtual ~Plattform() = default;

  virtual std::shared_ptr<VariableObject> createVariableObject() = 0;
  virtual std::shared_ptr<Umgebung> createUmgebung() = 0;
  virtual std::shared_ptr<ErrorServer> createErrorServer() = 0;
  virtual std::shared_ptr<DatabaseEngine> createDatabaseEngine() = 0;

  virtual MessageBox& messageBox() = 0;
  virtual PictureLoader& pictureLoader() = 0;
  // The system's profile read; by default the legacy parse of the file.
  virtual ProfileRead& profileRead();
  // The file-existence test: true for an ordinary file only; a folder, or a
  // hidden file (its name begins with a dot), counts as missing.
  virtual bool ordinaryFileExists(const std::string& fullName);
};

}  // namespace tarvo::platform
