/*
 * Fills the footer keys that belong to the runtime with screens (information, log-in, trend,
 * machine choice) and runs the operator's session around the control. A key press goes from the
 * footer through press() to the function registered in screens_, which builds a screen, and
 * place() lays it over the panel in the place of the one before. The access level, the machine and
 * the writing direction reach the control as host items that are written before restartPage()
 * builds the page anew, and attach() then hooks up the new footer. A log-in, a log-out and an idle
 * log-out meet in restartWithLevel(), which settles a pending change before it touches the level.
 * The application-wide event filter and the one-second idle timer share lastTouch_ and session_ to
 * decide when a session ends.
 */
#include "panel/screens/runtime_keys.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <memory>

#include "panel/family/footer.h"
#include "panel/family/gauge.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/family/report_list.h"
#include "panel/host/panel_host.h"
#include "panel/host/row_marks.h"
#include "panel/link/link.h"
#include "panel/runtime/runtime.h"
#include "panel/screens/choice_screen.h"
#include "panel/screens/info_screen.h"
#include "panel/screens/login_screen.h"
#include "panel/screens/row_history.h"
#include "panel/screens/signature_screen.h"
#include "panel/screens/touch.h"
#include "panel/screens/trend_view.h"
#include "tarvo/platform/children.h"
#include "tarvo/platform/items.h"
#include "tarvo/platform/value.h"

namespace panel::screens {

namespace {

namespace names = tarvo::namen;
namespace fkey = tarvo::platform::footer_key;
using tarvo::platform::footerKeyServer;
using tarvo::platform::KeyServer;

// The access level at which the control offers the limits mode.
constexpr int kServiceLevel = 5;

}  // namespace

// Text keys of the runtime's screens; a project may define them in its
// texts_<lang>.txt, otherwise these built-in texts apply.
const runtime::BuiltinTexts& runtimeKeyTexts() {
  // Built once, at the first call. The markers %1 and %2 are filled by the callers through
  // QString::arg, so each language of a row needs the same markers, and so does a project text
  // that replaces it.
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {"Runtime.Back", "Zurück", "Back", "رجوع"},
      {"Runtime.Login", "Anmelden", "Log in", "تسجيل الدخول"},
      {"Runtime.LoginSecret", "PIN oder Passwort", "PIN or password", "الرقم السري أو كلمة المرور"},
      {"Runtime.Cancel", "Abbrechen", "Cancel", "إلغاء"},
      {"Runtime.LogOut", "Abmelden", "Log out", "تسجيل الخروج"},
      {"Runtime.ChooseUser", "Bitte einen Benutzer wählen", "Please choose a user", "يرجى اختيار مستخدم"},
      {"Runtime.LoginWrong", "PIN oder Passwort falsch", "Wrong PIN or password",
       "الرقم السري أو كلمة المرور غير صحيحة"},
      {"Runtime.LoginLocked", "Zu viele Fehlversuche: Anmeldung gesperrt für %1 s",
       "Too many failed tries: log-in locked for %1 s",
       "محاولات فاشلة كثيرة: تسجيل الدخول مقفل لمدة %1 ثانية"},
      {"Runtime.NoUsers", "Für dieses Panel sind keine Benutzer eingerichtet",
       "No users are set up for this panel", "لا يوجد مستخدمون لهذه اللوحة"},
      {"Runtime.LoginChecking", "PIN oder Passwort wird geprüft …", "Checking the PIN or password …",
       "جارٍ التحقق من الرقم السري أو كلمة المرور …"},
      {"Runtime.UsersDamaged", "Die Benutzerdatei %1 ist fehlerhaft (Zeile %2): niemand kann sich anmelden",
       "The user file %1 is damaged (line %2): nobody can log in",
       "ملف المستخدمين %1 تالف (السطر %2): لا يمكن لأحد تسجيل الدخول"},
      {"Runtime.UsersUnreadable",
       "Die Benutzerdatei %1 kann nicht gelesen werden: niemand kann sich anmelden",
       "The user file %1 cannot be read: nobody can log in",
       "تعذرت قراءة ملف المستخدمين %1: لا يمكن لأحد تسجيل الدخول"},
      {"Runtime.Machine", "Maschine wählen", "Choose machine", "اختيار الآلة"},
      {"Runtime.MachinePending", "Erst die geänderten Sollwerte übernehmen oder verwerfen",
       "Accept or discard the changed setpoints first", "يرجى أولا قبول القيم المعدلة أو إلغاؤها"},
      {"Runtime.KeyPending", "Erst die Änderung übernehmen oder verwerfen.",
       "Accept or discard the change first.", "يرجى أولا قبول التعديل أو إلغاؤه."},
      {"Runtime.IdleWarning",
       "Abmeldung in %1 s wegen Untätigkeit – die geänderten Sollwerte werden dann verworfen. Zum Bleiben "
       "den Bildschirm berühren.",
       "Logging out in %1 s for inactivity – the changed setpoints will then be discarded. Touch the "
       "screen "
       "to stay.",
       "سيتم تسجيل الخروج خلال %1 ثانية بسبب عدم النشاط – وستُلغى القيم المطلوبة المعدلة. المس الشاشة "
       "للبقاء."},
      {"Runtime.IdleDiscarded",
       "Die geänderten Sollwerte wurden verworfen: %1 wurde um %2 wegen Untätigkeit abgemeldet.",
       "The changed setpoints were discarded: %1 was logged out for inactivity at %2.",
       "أُلغيت القيم المطلوبة المعدلة: تم تسجيل خروج %1 بسبب عدم النشاط في %2."},
      {"Runtime.Trend", "Verlauf", "Trend", "المنحنى"},
      {"Runtime.TrendActual", "Drehzahl", "Rate", "السرعة"},
      {"Runtime.TrendActual2", "Drehzahl 2", "Rate 2", "السرعة 2"},
      {"Runtime.TrendLimit", "Grenze", "Limit", "الحد"},
      {"Runtime.TrendSetpoint", "Sollwert", "Setpoint", "القيمة المطلوبة"},
      {"Runtime.TrendEmpty", "Noch keine Werte", "No values yet", "لا توجد قيم بعد"},
      {"Runtime.Info", "Information", "Information", "معلومات"},
      {"Runtime.Version", "Version", "Version", "الإصدار"},
      {"Runtime.Link", "Verbindung", "Link", "الاتصال"},
      {"Runtime.User", "Benutzer", "User", "المستخدم"},
      {"Runtime.Level", "Zugriffsstufe", "Access level", "مستوى الوصول"},
      {"Runtime.NoUser", "nicht angemeldet", "not logged in", "غير مسجل"},
      {"Runtime.Language", "Sprache", "Language", "اللغة"},
      {"Runtime.LinkLocal", "Simulation im Panel", "simulation in the panel", "محاكاة داخل اللوحة"},
      {"Runtime.LinkUp", "Steuerung antwortet", "controller answers", "وحدة التحكم تستجيب"},
      {"Runtime.PendingTitle", "Geänderte Sollwerte", "Changed setpoints", "قيم مطلوبة معدلة"},
      {"Runtime.PendingQuestion",
       "Es gibt geänderte Sollwerte, die noch nicht an die Maschine übertragen sind.",
       "There are changed setpoints that have not been sent to the machine.",
       "توجد قيم مطلوبة معدلة لم تُرسل إلى الآلة بعد."},
      {"Runtime.PendingAccept", "Übernehmen", "Accept", "قبول"},
      {"Runtime.PendingDiscard", "Verwerfen", "Discard", "إلغاء التعديلات"},
      {"Runtime.PendingStay", "Zurück", "Stay", "البقاء"},
  };
  return texts;
}

// The countdown before an idle log-out, over the whole page: the touch
// that keeps the session lands here, not on a row beneath it.
class IdleWarning : public QWidget {
 public:
  // The page is the Qt parent, so the warning is deleted together with it; idleWarning_ is a
  // QPointer, turns null then, and checkIdle() builds a new warning on the next page. The size is
  // taken from the page once, here.
  explicit IdleWarning(QWidget* page) : QWidget(page) {
    // Qt fills no background of its own, so paintEvent() only darkens the page and its values stay
    // readable under the countdown.
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(page->rect());
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    setTextFont(*text_, 24, true);
    text_->setStyleSheet(
        QStringLiteral("QLabel { background: #ffd24d; color: black; border: 3px solid black; "
                       "padding: 16px; }"));
    // At most 900 wide and centred, in the second quarter or so of the height. On a page of 1200
    // by 600 whose margins leave more than 900, the label is 900 wide at x 150, starts at y 200
    // and is 150 high.
    const int w = std::min(page->width() - 2 * kTouchMargin, 900);
    text_->setGeometry((page->width() - w) / 2, page->height() / 3, w, page->height() / 4);
  }
  void setText(const QString& t) { text_->setText(t); }
  [[nodiscard]] QString text() const { return text_->text(); }

 protected:
  void paintEvent(QPaintEvent* /*e*/) override {
    QPainter p(this);
    // The alpha of 96 out of 255 lets a good 60 percent of the page through.
    p.fillRect(rect(), QColor(0, 0, 0, 96));
  }
  void mousePressEvent(QMouseEvent* e) override {
    // The session was touched (the runtime's filter saw it); the warning goes.
    e->accept();
    // Hidden, not deleted: checkIdle() shows the same widget again in a later countdown on this
    // page.
    hide();
  }

 private:
  QLabel* text_;
};

namespace {

// Reads one item as a number, or one element of an array item when `element` is not negative. An
// item that is no array, an index past its end and a value that cannot be converted all give no
// number: element 0 of an empty array fails the size test, as 0 >= 0.
std::optional<double> number(host::PanelHost& host, const std::string& item, int element = -1) {
  try {
    const tarvo::Value v = host.readItem(item);
    if (element >= 0) {
      if (!v.isArray() || static_cast<std::size_t>(element) >= v.array().size()) return std::nullopt;
      return tarvo::CDbl(v.array()[static_cast<std::size_t>(element)]);
    }
    return tarvo::CDbl(v);
  } catch (const std::exception&) {
    return std::nullopt;  // not readable now: a gap in the trend
  }
}

}  // namespace

runtime::Runtime& RuntimeKeys::rt() const {
  return host_.runtime();
}

// Does nothing when the runtime keeps no audit trail, so callers need not ask. The level goes in
// as a 16-bit value, the type in which restartWithLevel() writes it to the host.
void RuntimeKeys::auditEvent(const std::string& event, const std::string& user, int level) {
  if (runtime::AuditTrail* a = rt().audit()) {
    a->recordEvent(event, user, tarvo::Value(static_cast<std::int16_t>(level)));
  }
}

// The initializers depend on the order in which the members are declared: host_ comes first
// because rt() goes through it, and session_ reads the member options_, not the parameter that was
// moved from. An idle limit of zero given in the options stays zero (no idle log-out) and does not
// fall back to the project's setting.
RuntimeKeys::RuntimeKeys(host::PanelHost& host, RuntimeKeysOptions options)
    : host_(host),
      options_(std::move(options)),
      guard_(rt().panelFolder(), std::chrono::steady_clock::now()),
      session_(options_.idleLimit.value_or(std::chrono::seconds(rt().settings().idleLogout))) {
  try {
    // Read before any log-in has written the item: this is the level that a log-out and an idle
    // log-out go back to. Read later, it could be the level of the user who is logged in.
    defaultLevel_ = tarvo::CInt(host_.readItem(names::kPasswort));
  } catch (const std::exception&) {
    defaultLevel_ = 0;
  }
  reloadUsers();
  serve(fkey::kInfo, [this] { showInfo(); });
  serve(fkey::kLogin, [this] { showLogin(); });
  serve(fkey::kTrend, [this] { showTrend(); });
  serve(fkey::kMachineChoice, [this] { showMachines(); });
  signoff_ = std::make_unique<AcceptSignoff>(host_);
  history_ = std::make_unique<RowHistory>(host_);
  // Only the interval is set here. finishLogin() starts the timer and both kinds of log-out stop
  // it, so it ticks during a session only; one second is also the step of the countdown.
  idleTimer_.setInterval(1000);
  connect(&idleTimer_, &QTimer::timeout, this, [this] { checkIdle(std::chrono::steady_clock::now()); });
  if (options_.trendCycle.count() > 0) {
    // Recording does not depend on the trend screen being open, so the screen has a past to show
    // when it opens.
    trendTimer_.setInterval(static_cast<int>(options_.trendCycle.count()));
    connect(&trendTimer_, &QTimer::timeout, this, [this] { recordTrend(std::chrono::system_clock::now()); });
    trendTimer_.start();
  }
  // Any touch or key anywhere is activity for the idle log-out.
  qApp->installEventFilter(this);
  attach();
}

RuntimeKeys::~RuntimeKeys() {
  // qApp is null once the QApplication is gone, and then there is no filter left to remove.
  if (qApp != nullptr) qApp->removeEventFilter(this);
  closeScreen();
}

// The callbacks sit on the footer of one page, so they have to be set again after each start of
// the page; restartPage() does that itself. On a page without a footer nothing is connected,
// signoff_ and history_ included.
void RuntimeKeys::attach() {
  auto* footer = host_.footer();
  if (footer == nullptr) return;
  footer->onRuntimeKey = [this](int key) { press(key); };
  footer->served = [this](int key) { return servedNow(key); };
  footer->onDisabledPress = [this](int key) { lockedKeyPressed(key); };
  signoff_->attach();
  history_->attach();
  // Drawn anew: keys nobody serves look disabled from now on.
  footer->update();
}

bool RuntimeKeys::serve(int key, std::function<void()> open) {
  // screens_ is written only past this test, so a function found in it belongs to a key that the
  // table gives to the runtime.
  if (footerKeyServer(key) != KeyServer::Runtime) return false;
  screens_.at(static_cast<std::size_t>(key)) = std::move(open);
  // Drawn anew: the key looks as it works now.
  if (QWidget* footer = host_.componentWidget(tarvo::kinder::Fußzeile)) footer->update();
  return true;
}

// Tells the footer whether a key does something at this moment. A key of the runtime is served
// when a screen is registered for it; a key of the control depends on the control's present state,
// and without a control it is not served.
bool RuntimeKeys::servedNow(int key) const {
  switch (footerKeyServer(key)) {
    case KeyServer::Nobody: return false;
    case KeyServer::Runtime: return static_cast<bool>(screens_.at(static_cast<std::size_t>(key)));
    case KeyServer::Control: break;
  }
  const tarvo::ITarvo* c = host_.control();
  if (c == nullptr) return false;
  const tarvo::platform::ControlView& m = c->view();
  switch (key) {
    case fkey::kLimitsMode:
      return true;  // the control enables it at service level only
    // Accept and discard of a change pending (the control does nothing
    // else with them); at rest discard loads the rows marked as no longer
    // showing the machine's value, and is no exit key.
    case fkey::kAccept: return m.Geaendert;
    // With no change pending but one row marked, discard is served and accept is not.
    case fkey::kDiscard: return m.Geaendert || (host_.rowMarks() != nullptr && host_.rowMarks()->anyMarked());
    default: return false;
  }
}

// Tells the operator why a key shown locked does not react, but only where ending an entry or
// settling a change would free it. In all other cases the press stays silent, since a message
// would promise something that accepting cannot bring about.
void RuntimeKeys::lockedKeyPressed(int key) {
  const tarvo::ITarvo* c = host_.control();
  // Accept and discard are shut only while there is nothing to settle.
  if (c == nullptr || key < fkey::kFirst || key == fkey::kAccept || key == fkey::kDiscard ||
      key > fkey::kLast) {
    return;
  }
  const tarvo::platform::ControlView& m = c->view();
  // Only a key that works once the page is at rest again: one nobody serves
  // stays shut after an accept too.
  const bool offered = key == fkey::kLimitsMode      ? m.Passwort == kServiceLevel
                       : key == fkey::kMachineChoice ? machineCount() > 1
                                                     : m.FTasten(key).Aktiv;
  // With a single machine, for example, the machine key is not offered, so pressing it gives no
  // message even while a change is pending.
  if (!offered || !servedNow(key)) return;
  auto* mask = host_.inputMask();
  auto* ini = host_.iniInput();
  // An open entry is named before a pending change: it has to be ended first, and both can be the
  // case at once.
  if ((mask != nullptr && mask->open()) || (ini != nullptr && ini->open())) {
    host_.tell(host_.text("Panel.ErstEingabeBeenden"));
  } else if (m.Geaendert) {
    host_.tell(text("Runtime.KeyPending"));
  }
}

// Installed on the application, so it sees the events of the page, the screens and the message
// boxes alike. It only notes the time and hands the event on; it swallows nothing.
bool RuntimeKeys::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
      // Both clocks get the same instant: session_ decides when the session has expired, while
      // checkIdle() works out the remaining seconds from lastTouch_. Moving only one would make
      // the countdown disagree with the log-out.
      lastTouch_ = std::chrono::steady_clock::now();
      session_.touch(lastTouch_);
      if (idleWarning_ != nullptr && watched != idleWarning_) idleWarning_->hide();
      break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

std::string RuntimeKeys::text(const char* key) const {
  return rt().languages().textOr(key, runtimeKeyTexts());
}

QString RuntimeKeys::qtext(const char* key) const {
  return QString::fromStdString(text(key));
}

bool RuntimeKeys::press(int key) {
  if (footerKeyServer(key) != KeyServer::Runtime) return false;
  const std::function<void()>& open = screens_.at(static_cast<std::size_t>(key));
  if (!open) return false;
  open();
  return true;
}

// Puts a new screen over the whole panel. The one before is closed first, so at most one is held
// in screen_. The writing direction is set for each screen anew, because the language may have
// changed since the last one.
template <class S>
void RuntimeKeys::place(S* screen) {
  closeScreen();
  screen_.show(screen);
  screen->setLayoutDirection(rt().languages().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  if (QWidget* panel = host_.panel()) screen->setGeometry(panel->rect());
  screen->show();
  screen->raise();
  screen->setFocus();
}

void RuntimeKeys::closeScreen() {
  QWidget* s = screen_.take();
  if (s == nullptr) return;
  s->hide();
  // Deleted later, from the event loop: the screens close themselves through their own callbacks
  // (onBack, onCancel), so the widget's code is still running when this is reached.
  s->deleteLater();
}

QWidget* RuntimeKeys::screen() const {
  return screen_.widget();
}
LoginScreen* RuntimeKeys::loginScreen() const {
  return screen_.as<LoginScreen>();
}
ChoiceScreen* RuntimeKeys::choiceScreen() const {
  return screen_.as<ChoiceScreen>();
}
TrendView* RuntimeKeys::trendView() const {
  return screen_.as<TrendView>();
}
InfoScreen* RuntimeKeys::infoScreen() const {
  return screen_.as<InfoScreen>();
}

// --- log-in -------------------------------------------------------------------

void RuntimeKeys::reloadUsers() {
  // Cleared first, so that an error of an earlier reading does not outlive a good one.
  usersError_.clear();
  try {
    users_ = runtime::UserFile::load(runtime::UserFile::fileOf(rt().panelFolder()));
  } catch (const runtime::UserFileError& e) {
    // A damaged user file lets nobody in; it never lets everybody in. The
    // screen names it as the panel does, in the panel's language.
    users_ = runtime::UserFile{};
    const QString file = QStringLiteral("Runtime/users.txt");
    usersError_ = (e.line() > 0 ? qtext("Runtime.UsersDamaged").arg(file).arg(e.line())
                                : qtext("Runtime.UsersUnreadable").arg(file))
                      .toStdString();
  } catch (const std::exception&) {
    users_ = runtime::UserFile{};
    usersError_ = qtext("Runtime.UsersUnreadable").arg(QStringLiteral("Runtime/users.txt")).toStdString();
  }
}

void RuntimeKeys::showLogin() {
  auto* s = new LoginScreen(host_.panel());
  LoginTexts t;
  t.title = qtext("Runtime.Login");
  t.secret = qtext("Runtime.LoginSecret");
  t.cancel = qtext("Runtime.Cancel");
  t.logOut = qtext("Runtime.LogOut");
  t.chooseUser = qtext("Runtime.ChooseUser");
  s->setTexts(t);
  // Read again at each opening, so a user file changed while the panel runs counts from the next
  // log-in screen on.
  reloadUsers();
  QStringList names;
  for (const runtime::User& u : users_.users()) names << QString::fromStdString(u.name);
  s->setUsers(names, session_.loggedIn() ? QString::fromStdString(session_.user()->name) : QString());
  // An empty list has two causes that the operator must be able to tell apart: a file that names
  // nobody, and a file that failed to load, for which reloadUsers() left its reason in
  // usersError_.
  if (names.isEmpty()) {
    s->setMessage(usersError_.empty() ? qtext("Runtime.NoUsers") : QString::fromStdString(usersError_));
  }
  s->onTry = [this](const std::string& user, const std::string& secret) { beginLogin(user, secret); };
  s->onCancel = [this] { closeScreen(); };
  s->onLogOut = [this] { logOut(); };
  place(s);
}

// Verifies on the calling thread and returns once the outcome is known, where beginLogin() leaves
// at once. One instant serves both the guard and the session.
runtime::LoginGuard::Result RuntimeKeys::tryLogin(const std::string& user, const std::string& secret) {
  const auto now = std::chrono::steady_clock::now();
  return finishLogin(user, guard_.tryLogin(users_, user, secret, now), now);
}

void RuntimeKeys::beginLogin(const std::string& user, const std::string& secret) {
  if (check_.busy()) return;  // one try at a time
  // Asked before the hash is verified: during a lock no check is started, and the try goes
  // straight to finishLogin() as refused.
  if (const auto locked = guard_.refusal(std::chrono::steady_clock::now())) {
    finishLogin(user, *locked, std::chrono::steady_clock::now());
    return;
  }
  // The hash is copied because `known` points into users_, which a reload can replace while the
  // check runs. A name that is not in the file takes the same way through the check.
  const runtime::User* known = users_.find(user);
  const std::string hash = known != nullptr ? known->hash : std::string();
  check_.start(hash, secret, [this, user, hash](bool right) {
    // The operator may have closed the log-in screen while the check ran, so it is looked up again
    // here and not captured.
    if (auto* s = loginScreen()) s->setChecking(false);
    // The user file may have been read again meanwhile: the secret holds
    // for the hash it was verified against only.
    const runtime::User* now = users_.find(user);
    // Null unless the secret was right, the user still exists and the hash is the one verified. If
    // the hash was changed in the file during the check, a right secret for the old hash is
    // settled as no user.
    const runtime::User* verified = right && now != nullptr && now->hash == hash ? now : nullptr;
    const auto when = std::chrono::steady_clock::now();
    finishLogin(user, guard_.settle(verified, when), when);
  });
  if (auto* s = loginScreen()) s->setChecking(true, qtext("Runtime.LoginChecking"));
}

// The common end of tryLogin() and beginLogin(): turns the guard's verdict into a session, an
// audit entry and a message on the log-in screen if it is open.
runtime::LoginGuard::Result RuntimeKeys::finishLogin(const std::string& user,
                                                     const runtime::LoginGuard::Attempt& attempt,
                                                     std::chrono::steady_clock::time_point now) {
  // The level in force at the panel, recorded with a failed or locked try; the default level
  // stands in when the item cannot be read.
  int level = defaultLevel_;
  try {
    level = tarvo::CInt(host_.readItem(names::kPasswort));
  } catch (const std::exception&) {
  }
  switch (attempt.result) {
    case runtime::LoginGuard::Result::LoggedIn: {
      // Copied, because the attempt may point into users_, and the restart below can open a
      // message box whose event loop lets other code run.
      const runtime::User who = *attempt.user;
      // The restart comes before the session starts. When the operator stays with a pending
      // change, the session, the timer and the audit trail remain as they were, though the result
      // returned is still LoggedIn; session() tells who is really logged in.
      if (!restartWithLevel(who.level)) return attempt.result;
      session_.logIn(who, now);
      lastTouch_ = now;
      idleTimer_.start();
      auditEvent("login", who.name, who.level);
      setUser(who.name);
      break;
    }
    case runtime::LoginGuard::Result::Wrong:
      auditEvent("login-failed", user, level);
      if (auto* s = loginScreen()) s->setMessage(qtext("Runtime.LoginWrong"));
      break;
    case runtime::LoginGuard::Result::Locked:
      auditEvent("login-locked", user, level);
      if (auto* s = loginScreen()) {
        s->setMessage(qtext("Runtime.LoginLocked").arg(attempt.lockedFor.count()));
      }
      break;
  }
  return attempt.result;
}

void RuntimeKeys::setUser(const std::string& name) {
  // The audit trail names who is at the panel; the header shows it from
  // there, drawn anew (the page started again before the session changed).
  if (runtime::AuditTrail* a = rt().audit()) a->setUser(name);
  if (QWidget* header = host_.componentWidget(tarvo::kinder::Header)) header->update();
}

void RuntimeKeys::logOut() {
  if (!session_.loggedIn()) {
    closeScreen();
    return;
  }
  // Kept for the audit entry, which is written after the session has ended. The session ends only
  // after the restart went through: staying with a pending change keeps the user logged in.
  const std::string name = session_.user()->name;
  if (!restartWithLevel(defaultLevel_)) return;
  session_.logOut();
  idleTimer_.stop();
  setUser({});
  auditEvent("logout", name, defaultLevel_);
}

// Runs once a second during a session. With a limit of 300 s and a change pending, 265 s without a
// touch leave 35 s and show nothing, 280 s leave 20 s and show the countdown, and at 300 s the
// session ends. Without a pending change it ends with no warning.
bool RuntimeKeys::checkIdle(std::chrono::steady_clock::time_point now) {
  if (!session_.loggedIn() || session_.idleLimit().count() == 0) return false;
  const std::string name = session_.user()->name;
  // Noted now, because the restart further down discards the change and pending() would then no
  // longer report it.
  const bool wasPending = pending();
  if (now - lastTouch_ >= session_.idleLimit()) {
    // A box of the page still open goes first (as if nobody answered it):
    // the new page must not pull the old one from under it. The next check
    // logs out.
    if (QWidget* box = QApplication::activeModalWidget()) {
      // When the timer fires inside the box's own event loop, the box's exec() is still on the
      // stack; returning lets it unwind before the page is replaced. The panel's own question
      // takes being closed as Stay.
      box->close();
      return false;
    }
  }
  if (!session_.expire(now)) {
    // Rounded up, so that the countdown does not run ahead of the log-out: 20.6 s left are shown
    // as 21.
    const auto left = std::chrono::ceil<std::chrono::seconds>(session_.idleLimit() - (now - lastTouch_));
    if (wasPending && left <= kIdleWarning) {
      QWidget* page = host_.panel();
      if (idleWarning_ == nullptr && page != nullptr) idleWarning_ = new IdleWarning(page);
      if (IdleWarning* w = idleWarning_) {
        // At least 1, so the text does not announce a log-out in 0 s while the session still
        // lives.
        w->setText(qtext("Runtime.IdleWarning").arg(std::max<std::int64_t>(1, left.count())));
        w->show();
        w->raise();
      }
    } else if (idleWarning_ != nullptr) {
      // The change was settled or a touch moved the end away, so a countdown still on show no
      // longer holds.
      idleWarning_->hide();
    }
    return false;
  }
  // The restart that follows cannot be refused: with Discard as the answer nobody is asked and
  // nothing is written to the machine, so its result needs no test.
  idleTimer_.stop();
  // Nobody is at the panel: a pending change is discarded, never written.
  restartWithLevel(defaultLevel_, PendingChoice::Discard);
  setUser({});
  auditEvent("idle-logout", name, defaultLevel_);
  // Whoever comes back is told what became of the change.
  if (wasPending) {
    const QString at = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    // Shown after the restart, so it stands over the new page. Both values go into one arg() call:
    // a name that itself contains %2 is then not taken for the marker of the time.
    host_.tell(qtext("Runtime.IdleDiscarded").arg(QString::fromStdString(name), at).toStdString());
  }
  return true;
}

QWidget* RuntimeKeys::idleWarning() const {
  // The widget outlives a countdown in the hidden state, so its existence alone does not mean that
  // a warning is on show.
  return idleWarning_ != nullptr && idleWarning_->isVisible() ? idleWarning_.data() : nullptr;
}

QString RuntimeKeys::idleWarningText() const {
  const IdleWarning* w = idleWarning_;
  return w != nullptr && w->isVisible() ? w->text() : QString();
}

bool RuntimeKeys::pending() const {
  if (changePending) return changePending();
  tarvo::ITarvo* c = host_.control();
  return c != nullptr && c->view().Geaendert;
}

PendingChoice RuntimeKeys::ask() {
  if (askPending) return askPending();
  // The panel's own question, in the panel language, with keys a finger hits.
  QMessageBox box(host_.panel());
  box.setWindowTitle(qtext("Runtime.PendingTitle"));
  box.setText(qtext("Runtime.PendingQuestion"));
  box.setIcon(QMessageBox::Question);
  box.setLayoutDirection(rt().languages().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  setTextFont(box);
  QPushButton* accept = box.addButton(qtext("Runtime.PendingAccept"), QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton(qtext("Runtime.PendingDiscard"), QMessageBox::DestructiveRole);
  QPushButton* stay = box.addButton(qtext("Runtime.PendingStay"), QMessageBox::RejectRole);
  for (QPushButton* k : {accept, discard, stay}) {
    k->setMinimumSize(160, kTouchKeyHeight);
    setTextFont(*k, 20);
  }
  box.setDefaultButton(stay);
  // Escape and closing the box count as Stay, as does the close() of checkIdle(). A box that goes
  // away unanswered thus neither writes nor discards the change.
  box.setEscapeButton(stay);
  box.exec();
  if (box.clickedButton() == accept) return PendingChoice::Accept;
  if (box.clickedButton() == discard) return PendingChoice::Discard;
  return PendingChoice::Stay;
}

bool RuntimeKeys::settlePendingChange(std::optional<PendingChoice> answer) {
  if (!pending()) return true;
  const PendingChoice choice = answer ? *answer : ask();
  if (choice == PendingChoice::Stay) return false;
  // acceptChange() returns the reason of a failure; an empty string means that the change was
  // written.
  if (choice == PendingChoice::Accept) {
    // The page goes only once the controller has the change: a failed write
    // keeps it, pending, for the operator to try again, discard or stay.
    if (const std::string why = host_.acceptChange(); !why.empty()) {
      host_.tell(why);
      return false;
    }
  } else if (auto* c = host_.control()) {
    c->WerteLesen();
  }
  return true;
}

// The order is settle, write, restart. Settling first means that an operator who stays, or a write
// that fails, leaves the level item and the page untouched.
bool RuntimeKeys::restartWithLevel(int level, std::optional<PendingChoice> answer) {
  if (!settlePendingChange(answer)) return false;
  host_.writeItem(names::kPasswort, tarvo::Value(static_cast<std::int16_t>(level)));
  restartPage();
  return true;
}

// Replaces the page: the open screen goes first, since it lies over the old panel, and the footer
// is hooked up only once the new page exists. pageRestarted comes last, so its receiver finds the
// new page complete.
void RuntimeKeys::restartPage() {
  closeScreen();
  host_.terminate();
  host_.create();
  host_.show();
  attach();
  if (pageRestarted) pageRestarted();
}

// --- machine choice -------------------------------------------------------------

int RuntimeKeys::machineCount() const {
  try {
    // A negative count becomes 0, as does one that cannot be read. The choice is then empty and
    // chooseMachine() refuses every number.
    return std::max(0, static_cast<int>(tarvo::CInt(host_.readItem(names::kMaschinenAnzahl))));
  } catch (const std::exception&) {
    return 0;
  }
}

// Falls back to the plain number, so machine 3 without a readable designation is called "3".
// recordTrend() also builds its item names from the result.
std::string RuntimeKeys::designation(int machine) {
  try {
    return tarvo::CStr(host_.readItem(names::maschinenBez(machine)));
  } catch (const std::exception&) {
    return std::to_string(machine);
  }
}

void RuntimeKeys::showMachines() {
  auto* s = new ChoiceScreen(host_.panel());
  QStringList entries;
  const int n = machineCount();
  for (int m = 1; m <= n; ++m) entries << QString::fromStdString(designation(m));
  int current = 0;
  try {
    current = tarvo::CInt(host_.readItem(names::kAktuelleMaschine));
  } catch (const std::exception&) {
  }
  // Machines count from 1 and list entries from 0: machine 2 is entry 1, and onChosen adds the 1
  // back. A current machine that cannot be read stays 0 and gives -1, which matches no entry.
  s->setEntries(qtext("Runtime.Machine"), entries, current - 1);
  s->setBackText(qtext("Runtime.Back"));
  s->onChosen = [this](int index) { chooseMachine(index + 1); };
  s->onBack = [this] { closeScreen(); };
  place(s);
}

bool RuntimeKeys::chooseMachine(int machine) {
  if (machine < 1 || machine > machineCount()) return false;
  if (pending()) {
    if (auto* s = choiceScreen()) s->setMessage(qtext("Runtime.MachinePending"));
    return false;
  }
  // No change can be lost by this restart, as pending() was tested just above. The item is written
  // first because the new page reads it when it starts.
  host_.writeItem(names::kAktuelleMaschine, tarvo::Value(static_cast<std::int16_t>(machine)));
  restartPage();
  return true;
}

// --- trend ---------------------------------------------------------------------------

void RuntimeKeys::recordTrend(std::chrono::system_clock::time_point now) {
  int machine = 0;
  try {
    machine = tarvo::CInt(host_.readItem(names::kAktuelleMaschine));
  } catch (const std::exception&) {
  }
  // The trend holds the values of one machine only, so another number starts it anew; otherwise
  // two machines would run together in one curve. A number that cannot be read counts as machine
  // 0.
  if (machine != trendMachine_) {
    trend_.clear();
    trendMachine_ = machine;
  }
  const std::string m = designation(machine);
  // A value that cannot be read stays empty and does not stop the others from being recorded. The
  // second rate starts empty and is filled in below; the last value is element 0 of an array item.
  runtime::TrendSample sample{now, number(host_, names::drehzahl(m)), std::nullopt,
                              number(host_, names::grenze(m)), number(host_, names::dreh(m), 0)};
  // The second rate is what gauge 2 shows, when the page shows it.
  if (auto* g = host_.gauge(2)) {
    if (g->isVisible() && g->value()) sample.actual2 = *g->value();
  }
  trend_.record(sample);
  // Told only after the sample has been recorded, so an open view already finds it in the trend.
  if (auto* v = trendView()) v->sampleRecorded();
}

void RuntimeKeys::showTrend() {
  auto* v = new TrendView(trend_, host_.panel());
  TrendTexts t;
  // Names the machine that the recorded samples belong to, not one read afresh, so title and curve
  // agree even before the next sample.
  t.title = qtext("Runtime.Trend") + " " + QString::fromStdString(designation(trendMachine_));
  t.actual1 = qtext("Runtime.TrendActual");
  t.actual2 = qtext("Runtime.TrendActual2");
  t.limit = qtext("Runtime.TrendLimit");
  t.setpoint = qtext("Runtime.TrendSetpoint");
  t.back = qtext("Runtime.Back");
  t.empty = qtext("Runtime.TrendEmpty");
  v->setTexts(t);
  // A machine with one gauge has no second rate to draw or name.
  const tarvo::ITarvo* c = host_.control();
  v->setSecondRate(c != nullptr && c->view().ZweiteAnzeige);
  v->onBack = [this] { closeScreen(); };
  place(v);
}

// --- information and language ---------------------------------------------------------

void RuntimeKeys::showInfo() {
  auto* s = new InfoScreen(host_.panel());
  runtime::Runtime& r = rt();
  s->setTitle(qtext("Runtime.Info") + ": " + QString::fromStdString(r.settings().title));
  QString user = qtext("Runtime.NoUser");
  if (session_.loggedIn()) user = QString::fromStdString(session_.user()->name);
  QString level;
  try {
    // Taken from the host and not from the user, so it is the level the control works with, also
    // when nobody is logged in. It stays blank when it cannot be read.
    level = QString::number(tarvo::CInt(host_.readItem(names::kPasswort)));
  } catch (const std::exception&) {
  }
  s->setLines({{qtext("Runtime.Version"), QString::fromStdString(options_.version)},
               {qtext("Runtime.Link"), linkText()},
               {qtext("Runtime.User"), user},
               {qtext("Runtime.Level"), level}});
  s->setReportList(new family::ReportList(r, &host_.panelErrorServer(), nullptr, false));
  s->setLanguages(qtext("Runtime.Language"), r.languages().available(), r.languages().language());
  s->setBackText(qtext("Runtime.Back"));
  s->onLanguage = [this](const std::string& lang) { switchLanguage(lang); };
  s->onBack = [this] { closeScreen(); };
  place(s);
}

// Asks in order: the window's own answer if it gave one, then whether there is a link at all, then
// the link's state. An empty state text means that the controller answers; otherwise the text
// itself is shown.
QString RuntimeKeys::linkText() const {
  if (linkState) return linkState();
  const link::Link* l = host_.controllerLink();
  if (l == nullptr) return qtext("Runtime.LinkLocal");
  const std::string lost = l->stateText();
  return lost.empty() ? qtext("Runtime.LinkUp") : QString::fromStdString(lost);
}

void RuntimeKeys::switchLanguage(const std::string& language) {
  runtime::Runtime& r = rt();
  r.languages().setLanguage(language);
  // The control takes the writing direction when its page starts.
  host_.writeItem(names::kArabisch, tarvo::Value(runtime::Languages::isRightToLeft(language)));
  // With a change pending the page is left standing, since a restart would lose the change; the
  // control then takes the new writing direction at its next start.
  if (!pending()) restartPage();
  // Opened anew in both cases: a restart has closed the information screen, and without one it
  // would still show the texts of the former language.
  showInfo();
}

}  // namespace panel::screens
