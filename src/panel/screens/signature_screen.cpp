/*
 * Holds back an accept or a limits save until the reason and second signature that the settings
 * ask for are given, then lets it run. beforeAccept() answers the host with a waiting text, and
 * next() shows the screen for whatever is missing. The screens' callbacks fill reason_ and second_
 * and end in finish(), or in finishLimits() when limitsSave_ holds a waiting save. Both set the
 * audit sign-off, clear the waiting state and repeat the held action with going_ set, so that the
 * hooks let it pass instead of asking again.
 */
#include "panel/screens/signature_screen.h"

#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>

#include "panel/family/footer.h"
#include "panel/family/ini_input.h"
#include "panel/host/panel_host.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "panel/screens/choice_screen.h"
#include "panel/screens/login_screen.h"
#include "tarvo/platform/children.h"
#include "tarvo/platform/footer_keys.h"
#include "tarvo/platform/items.h"

namespace panel::screens {

namespace {

constexpr int kAcceptKey = tarvo::platform::footer_key::kAccept;

}  // namespace

// The marks %1 to %3 are filled in by fill(). showReasons() builds its keys as "Audit.Reason."
// plus the reason as the settings spell it, so the last entry serves a reason named Sonstiges.
const runtime::BuiltinTexts& signoffTexts() {
  static const runtime::BuiltinTexts texts = {
      // key, de, en, ar
      {"Audit.ReasonTitle", "Grund der Änderung", "Reason for the change", "سبب التغيير"},
      {"Audit.Cancel", "Abbrechen", "Cancel", "إلغاء"},
      {"Audit.SignatureTitle", "Zweite Unterschrift (ab Stufe %1)", "Second signature (level %1 or higher)",
       "توقيع ثانٍ (المستوى %1 أو أعلى)"},
      {"Audit.Secret", "PIN", "PIN", "الرقم السري"},
      {"Audit.Checking", "Die PIN wird geprüft …", "Checking the PIN …", "جارٍ التحقق من الرقم السري …"},
      {"Audit.ChooseUser", "Bitte den zweiten Benutzer wählen", "Choose the second user",
       "اختر المستخدم الثاني"},
      {"Audit.SameUser", "Die zweite Unterschrift muss von einem anderen Benutzer sein.",
       "The second signature must be another user's.", "يجب أن يكون التوقيع الثاني لمستخدم آخر."},
      {"Audit.WrongPin", "Falsche PIN für %1.", "Wrong PIN for %1.", "رقم سري خاطئ لـ %1."},
      {"Audit.LevelLow", "%1 hat Stufe %2; diese Änderung braucht Stufe %3.",
       "%1 has level %2; this change needs level %3.",
       "لدى %1 المستوى %2؛ يحتاج هذا التغيير إلى المستوى %3."},
      {"Audit.Locked", "Zu viele falsche Versuche: gesperrt für %1 s.",
       "Too many wrong tries: locked for %1 s.", "محاولات خاطئة كثيرة: مقفل لمدة %1 ث."},
      {"Audit.NoUsers", "Keine Benutzer für eine zweite Unterschrift (Runtime/users.txt).",
       "No users for a second signature (Runtime/users.txt).",
       "لا يوجد مستخدمون للتوقيع الثاني (Runtime/users.txt)."},
      {"Audit.Waiting",
       "Die Änderung wartet auf Grund oder zweite Unterschrift; sie ist noch nicht geschrieben.",
       "The change waits for its reason or second signature; it is not written yet.",
       "التغيير ينتظر السبب أو التوقيع الثاني؛ لم يُكتب بعد."},
      {"Audit.Reason.Sonstiges", "Sonstiges", "Other", "أخرى"},
  };
  return texts;
}

namespace {

// %1, %2, %3 of a text filled in.
std::string fill(std::string text, const std::vector<std::string>& args) {
  // Runs from the highest mark down, because "%1" would also match the front of "%10". The inner
  // search goes on behind the inserted value, so a value that contains its own mark, such as "a%1"
  // for %1, does not loop forever.
  for (std::size_t i = args.size(); i-- > 0;) {
    const std::string mark = "%" + std::to_string(i + 1);
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + args[i].size())) {
      text.replace(at, mark.size(), args[i]);
    }
  }
  return text;
}

}  // namespace

AcceptSignoff::AcceptSignoff(host::PanelHost& host) : host_(host) {
  host_.beforeAccept = [this] { return beforeAccept(); };
}

// The hook captures this object, so it is taken off the host before the object goes. The screen
// belongs to the panel and its callbacks capture this object too, so it has to be closed here.
AcceptSignoff::~AcceptSignoff() {
  host_.beforeAccept = nullptr;
  closeScreen();
}

std::string AcceptSignoff::text(const char* key) const {
  return host_.runtime().languages().textOr(key, signoffTexts());
}
QString AcceptSignoff::qtext(const char* key) const {
  return QString::fromStdString(text(key));
}

// A row counts as changed when its setpoint field is drawn in kOperatorGreen. The colour is the
// mark read here, so recolouring fields elsewhere changes which rows ask for a signature.
std::vector<int> AcceptSignoff::changedRows() {
  std::vector<int> rows;
  for (const int r : tarvo::kZeilen) {
    const runtime::InputField* f = host_.setpointField(r);
    if (f != nullptr && f->foreColor() == runtime::kOperatorGreen) rows.push_back(r);
  }
  return rows;
}

// Returns the configured level, not the row's own: with 3 configured and a changed row of Pass 5,
// a signer of level 3 is enough. Without a configured level or a control, nothing is asked.
std::optional<int> AcceptSignoff::secondSignatureNeeded() {
  const std::optional<int> level = host_.runtime().settings().audit.secondSignatureLevel;
  const tarvo::ITarvo* c = host_.control();
  if (!level || c == nullptr) return std::nullopt;
  for (const int r : changedRows()) {
    if (c->view().Vorgaben(r).Pass >= *level) return level;
  }
  return std::nullopt;
}

void AcceptSignoff::attach() {
  auto* ini = host_.iniInput();
  // This entry already carries the wrapper from an earlier call. Wrapping it again would make the
  // wrapper its own inner save.
  if (ini == limitsEntry_.data()) return;
  // A new page: what waited for a signature went with the old one.
  reset();
  closeScreen();
  if (ini == nullptr || !ini->onEingabeFertig) return;
  limitsEntry_ = ini;
  // The entry's own callback is kept in `save` and replaced by one that decides at each save, with
  // the settings as they are then. It either runs `save` at once or parks it in limitsSave_ until
  // finishLimits().
  ini->onEingabeFertig = [this, ini, save = ini->onEingabeFertig] {
    const std::optional<int> asked = host_.runtime().settings().audit.secondSignatureLevel;
    const tarvo::ITarvo* c = host_.control();
    if (going_ || !asked || c == nullptr) {
      save();
      return;
    }
    const int row = c->view().AktSollwert;
    // The higher of the row's present level and the edited one counts, so lowering a row's level
    // does not get round the question. With 3 asked, an edit from 4 to 1 gives 4 and asks. If the
    // conversion throws, the present level stands; -1 means no valid row.
    int level = tarvo::istZeile(row) ? c->view().Vorgaben(row).Pass : -1;
    try {
      if (!ini->level().isEmpty()) level = std::max<int>(level, tarvo::CInt(ini->level()));
    } catch (const std::exception&) {
    }
    if (level < *asked) {
      save();
      return;
    }
    reset();
    limitsSave_ = save;
    limitsLevel_ = *asked;
    showSignature(*asked);
  };
}

// A parked limits save comes first, with the level fixed when it was parked. Otherwise the level
// is worked out afresh from the changed rows, so it turns to none once no such row is left.
std::optional<int> AcceptSignoff::levelAsked() {
  if (limitsSave_) return limitsLevel_;
  return secondSignatureNeeded();
}

std::string AcceptSignoff::beforeAccept() {
  if (going_) return {};
  if (!host_.runtime().settings().audit.reasonRequired && !secondSignatureNeeded()) return {};
  // Each accept asks anew.
  reset();
  next();
  return text("Audit.Waiting");
}

// Called at the start and again after each answer: reason first, then signature, then finish().
// The need for a signature is worked out anew at each step.
void AcceptSignoff::next() {
  const auto& rules = host_.runtime().settings().audit;
  if (rules.reasonRequired && !reason_) {
    showReasons();
  } else if (const std::optional<int> level = secondSignatureNeeded(); level && !second_) {
    showSignature(*level);
  } else {
    finish();
  }
}

template <class S>
void AcceptSignoff::place(S* s) {
  closeScreen();
  screen_.show(s);
  s->setLayoutDirection(host_.runtime().languages().rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  if (QWidget* panel = host_.panel()) s->setGeometry(panel->rect());
  s->show();
  s->raise();
  s->setFocus();
}

// Runs from inside the screens' own callbacks, for example onChosen, chooseReason(), next(),
// place(). A plain delete would destroy the screen whose callback is still on the stack, hence
// deleteLater(). take() empties the holder first, so signatureScreen() reads null from here on.
void AcceptSignoff::closeScreen() {
  QWidget* s = screen_.take();
  if (s == nullptr) return;
  s->hide();
  s->deleteLater();
}

QWidget* AcceptSignoff::screen() const {
  return screen_.widget();
}
ChoiceScreen* AcceptSignoff::reasonScreen() const {
  return screen_.as<ChoiceScreen>();
}
LoginScreen* AcceptSignoff::signatureScreen() const {
  return screen_.as<LoginScreen>();
}

void AcceptSignoff::showReasons() {
  auto* s = new ChoiceScreen(host_.panel());
  QStringList shown;
  for (const std::string& r : host_.runtime().settings().audit.reasons) {
    const std::string key = "Audit.Reason." + r;
    const std::string t = text(key.c_str());
    // A text equal to its key is taken as no text, and the reason is shown as the settings spell
    // it. The entries keep the order of the settings list, since chooseReason() gets an index into
    // it.
    shown << QString::fromStdString(t == key ? r : t);
  }
  s->setEntries(qtext("Audit.ReasonTitle"), shown, -1);
  s->setBackText(qtext("Audit.Cancel"));
  s->onChosen = [this](int i) { chooseReason(i); };
  s->onBack = [this] { cancel(); };
  place(s);
}

void AcceptSignoff::showSignature(int level) {
  auto* s = new LoginScreen(host_.panel());
  LoginTexts t;
  t.title = QString::fromStdString(fill(text("Audit.SignatureTitle"), {std::to_string(level)}));
  t.secret = qtext("Audit.Secret");
  t.cancel = qtext("Audit.Cancel");
  t.chooseUser = qtext("Audit.ChooseUser");
  s->setTexts(t);
  QStringList names;
  std::string problem;
  // When the user file cannot be loaded, the screen still opens with an empty list and shows the
  // error, so the operator can read it and cancel.
  try {
    const runtime::UserFile users =
        runtime::UserFile::load(runtime::UserFile::fileOf(host_.runtime().panelFolder()));
    for (const runtime::User& u : users.users()) names << QString::fromStdString(u.name);
  } catch (const std::exception& e) {
    problem = e.what();
  }
  s->setUsers(names, QString());
  if (names.isEmpty())
    s->setMessage(problem.empty() ? qtext("Audit.NoUsers") : QString::fromStdString(problem));
  s->onTry = [this](const std::string& user, const std::string& secret) { trySignature(user, secret); };
  s->onCancel = [this] { cancel(); };
  place(s);
}

void AcceptSignoff::chooseReason(int index) {
  const auto& reasons = host_.runtime().settings().audit.reasons;
  if (index < 0 || static_cast<std::size_t>(index) >= reasons.size()) return;
  // The reason is stored as the settings spell it, not as translated, so the audit trail does not
  // depend on the language shown.
  reason_ = reasons[static_cast<std::size_t>(index)];
  next();
}

void AcceptSignoff::say(const std::string& t) {
  if (LoginScreen* s = signatureScreen()) {
    s->clearSecret();
    s->setMessage(QString::fromStdString(t));
  }
}

void AcceptSignoff::trySignature(const std::string& user, const std::string& secret) {
  if (check_.busy()) return;  // one try at a time
  // Nothing waits for a signature (the page went, the change with it).
  if (signatureScreen() == nullptr || !levelAsked()) {
    reset();
    closeScreen();
    return;
  }
  runtime::AuditTrail* audit = host_.runtime().audit();
  // The one who made the change cannot sign it a second time: the
  // logged-in user, by name.
  if (audit != nullptr && !audit->user().empty() && user == audit->user()) {
    say(text("Audit.SameUser"));
    return;
  }
  // Asked before the PIN is checked: while the lock lasts, no check is started.
  if (const auto refused = guard_.refusal(std::chrono::steady_clock::now())) {
    say(fill(text("Audit.Locked"), {std::to_string(refused->lockedFor.count())}));
    return;
  }
  std::optional<runtime::User> known;
  try {
    const runtime::UserFile users =
        runtime::UserFile::load(runtime::UserFile::fileOf(host_.runtime().panelFolder()));
    // Copied out, because the pointer leads into `users`, which ends with this block, while the
    // check's callback needs the user later.
    if (const runtime::User* u = users.find(user)) known = *u;
  } catch (const std::exception& e) {
    say(e.what());
    return;
  }
  // An unknown name goes through the check as well, with an empty hash; `right && known` then
  // fails it whatever the check answers.
  check_.start(known ? known->hash : std::string(), secret, [this, user, known](bool right) {
    if (LoginScreen* s = signatureScreen()) s->setChecking(false);
    finishSignature(user, right && known ? known : std::nullopt);
  });
  if (LoginScreen* s = signatureScreen()) s->setChecking(true, qtext("Audit.Checking"));
}

void AcceptSignoff::finishSignature(const std::string& user, const std::optional<runtime::User>& verified) {
  // The event loop ran during the check, so the level and the screen are looked up again instead
  // of being carried over from trySignature().
  const std::optional<int> level = levelAsked();
  // The page went meanwhile, or the try was cancelled: nothing waits for it.
  if (!level || signatureScreen() == nullptr) return;
  runtime::AuditTrail* audit = host_.runtime().audit();
  const tarvo::Value now = host_.runtime().accessLevel();
  const runtime::LoginGuard::Attempt a =
      guard_.settle(verified ? &*verified : nullptr, std::chrono::steady_clock::now());
  if (!verified) {
    if (audit != nullptr) audit->recordEvent("signature-failed", user, now);
    say(a.result == runtime::LoginGuard::Result::Locked
            ? fill(text("Audit.Locked"), {std::to_string(a.lockedFor.count())})
            : fill(text("Audit.WrongPin"), {user}));
    return;
  }
  // The PIN was right but the level is too low. The screen stays open, so another user can sign.
  if (verified->level < *level) {
    if (audit != nullptr) audit->recordEvent("signature-refused", user, now);
    say(fill(text("Audit.LevelLow"),
             {verified->name, std::to_string(verified->level), std::to_string(*level)}));
    return;
  }
  second_ = *verified;
  // The page and its limits entry are gone. The parked save came from that entry, so it is
  // dropped, not run.
  if (limitsSave_ && limitsEntry_.isNull()) {
    reset();
    closeScreen();
  } else if (limitsSave_) {
    finishLimits();
  } else {
    next();
  }
}

void AcceptSignoff::cancel() {
  // The change stays pending, as before the accept; a limits edit is left
  // as its Cancel key leaves it.
  const bool limits = static_cast<bool>(limitsSave_);
  reset();
  closeScreen();
  if (family::IniInput* ini = limitsEntry_.data(); limits && ini != nullptr) ini->cancel();
}

void AcceptSignoff::reset() {
  reason_.reset();
  second_.reset();
  limitsSave_ = nullptr;
}

void AcceptSignoff::finishLimits() {
  closeScreen();
  // Copied, because reset() clears limitsSave_ before the save runs. The sign-off is also set
  // before reset(), as it reads second_.
  const std::function<void()> save = limitsSave_;
  runtime::AuditTrail* audit = host_.runtime().audit();
  if (audit != nullptr && second_)
    audit->setSignoff(runtime::AuditTrail::Signoff{{}, second_->name, second_->level});
  reset();
  going_ = true;
  save();
  going_ = false;
  if (audit != nullptr) audit->setSignoff(std::nullopt);
}

void AcceptSignoff::finish() {
  closeScreen();
  runtime::AuditTrail* audit = host_.runtime().audit();
  if (audit != nullptr) {
    runtime::AuditTrail::Signoff s;
    s.reason = reason_.value_or(std::string());
    if (second_) {
      s.secondUser = second_->name;
      s.secondLevel = second_->level;
    }
    audit->setSignoff(s);
  }
  reset();
  going_ = true;
  // As the operator's accept key: the control's accept with all around it; the
  // host says when it could not write.
  auto* footer = host_.footer();
  // Without a footer, or when press() returns false, the accept goes to the host directly, and its
  // reason for not writing is shown to the operator.
  if (footer == nullptr || !footer->press(kAcceptKey)) {
    if (const std::string why = host_.acceptChange(); !why.empty()) host_.tell(why);
  }
  going_ = false;
  // The sign-off covers this one accept; left in place, it would still be set for later audit
  // lines.
  if (audit != nullptr) audit->setSignoff(std::nullopt);
}

}  // namespace panel::screens
