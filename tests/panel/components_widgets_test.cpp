// The component widgets: input field, text field, input mask, footer, gauge,
// INI value input and header, on the offscreen platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cmath>
#include <memory>

#include "components_support.h"
#include "panel/errors/error_server.h"
#include "panel/family/environment.h"
#include "panel/family/footer.h"
#include "panel/family/gauge.h"
#include "panel/family/header.h"
#include "panel/family/ini_input.h"
#include "panel/family/input_mask.h"
#include "panel/family/report_list.h"
#include "panel/runtime/fields.h"
#include "panel/runtime/runtime.h"
#include "panel/runtime/texts.h"

namespace panel::test {
namespace {

using tarvo::Value;

// A runtime on a scratch folder, a panel widget that is not shown, and one input field bound to an
// item with the limits 0 and 100. The WithQt base is constructed before the members, which matters
// because Qt allows a QWidget only once the application object exists. A test that needs focus or
// real layout has to show the panel itself.
class WidgetTest : public ::testing::Test, private WithQt {
 protected:
  WidgetTest() {
    qtApp();
    panelWidget.resize(1280, 1024);
    // The item has to be known before the field is bound and read. It starts with an empty value,
    // which the refusal test expects to find unchanged.
    rt.store().define(item, Value());
    // The panel widget owns the field as its parent, so nothing here deletes it.
    field = new runtime::InputField(rt, &panelWidget);
    field->bind(item);
    field->setLowerLimit(" 0");  // as the control hands them over
    field->setUpperLimit(" 100");
  }

  // The order of the members counts: the runtime takes the folder's path, and the widgets,
  // declared after the runtime, are destroyed before it.
  ScratchFolder folder;
  runtime::Runtime rt{runtime::RuntimeOptions{folder.path(), "de", 15, 15}};
  QWidget panelWidget;
  const std::string item = "Ch-1.intern_v<.i1_05>";
  runtime::InputField* field = nullptr;
};

// The field keeps no value of its own: a write to the store shows in the field, and setValue
// arrives in the store. The limits bind the operator and not the control, so 500 is taken although
// the upper limit is 100.
TEST_F(WidgetTest, InputFieldIsItsItemAndTakesTheControlsValueAsItIs) {
  rt.store().write(item, Value(std::int16_t{12}));
  EXPECT_EQ(field->value(), Value(std::int16_t{12}));
  field->setValue(Value(std::int16_t{500}));  // outside the input limits
  EXPECT_EQ(rt.store().read(item), Value(std::int16_t{500}));
  EXPECT_EQ(field->displayText(), "500");
  // An item marked unknown makes the read fail instead of giving the last value, so a stale number
  // cannot pass for a current one.
  rt.store().markUnknown(item);
  EXPECT_THROW((void)field->value(), tarvo::Failure);
}

TEST_F(WidgetTest, OperatorEntryIsBoundedByTheLimitsAndTurnsGreen) {
  field->setForeColor(0);
  struct Case {
    const char* text;
    runtime::EntryCheck::Result result;
  };
  // One case for each way to refuse. "&H10" is hexadecimal notation, which an operator's entry
  // does not accept, and an empty entry counts as no number, not as 0.
  const Case refused[] = {{"101", runtime::EntryCheck::Result::AboveUpper},
                          {"-0.5", runtime::EntryCheck::Result::BelowLower},
                          {"abc", runtime::EntryCheck::Result::NotANumber},
                          {"&H10", runtime::EntryCheck::Result::NotANumber},
                          {"", runtime::EntryCheck::Result::NotANumber}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(field->enterByOperator(c.text).result, c.result);
    // A refused entry leaves both the item and the colour alone; the item still holds the empty
    // value from the fixture.
    EXPECT_EQ(field->value(), Value());
    EXPECT_EQ(field->foreColor(), 0);
  }
  // The limit itself is allowed. The text decides the type that is stored: "100" becomes a 16-bit
  // integer, "12.5" a double.
  EXPECT_TRUE(field->enterByOperator("100").ok());
  EXPECT_EQ(field->value(), Value(std::int16_t{100}));
  EXPECT_EQ(field->foreColor(), runtime::kOperatorGreen);
  EXPECT_TRUE(field->enterByOperator("12.5").ok());
  EXPECT_EQ(field->value(), Value(12.5));
  field->setForeColor(0);  // the control decides from then on
  EXPECT_EQ(field->foreColor(), 0);
}

TEST_F(WidgetTest, OnlyAnEnabledVisibleFieldRaisesAPress) {
  int presses = 0;
  field->onMouseDown = [&](std::int16_t, std::int16_t, float, float) { ++presses; };
  struct Case {
    bool enabled, visible, raised;
  };
  // The panel is never shown here, so the visibility that counts is the field's own setting, not
  // whether it is on the screen.
  for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " visible " << c.visible);
    field->setEnabled(c.enabled);
    field->setVisible(c.visible);
    // Compared with the count before, so each case is judged by its own press.
    const int before = presses;
    EXPECT_EQ(field->press(), c.raised);
    EXPECT_EQ(presses - before, c.raised ? 1 : 0);
  }
}

TEST_F(WidgetTest, FieldGeometryIsInTwipsAndPlacedInPixels) {
  // The runtime is set to 15 twips a pixel: 4485 / 15 = 299, 1395 / 15 = 93, 690 / 15 = 46 and 300
  // / 15 = 20. left() still gives the twips.
  field->setGeometryTwips(4485, 1395, 690, 300);
  EXPECT_EQ(field->left(), 4485.f);
  EXPECT_EQ(field->geometry(), QRect(299, 93, 46, 20));
}

TEST_F(WidgetTest, TextFieldShowsItsLanguageTextAndFollowsTheLanguage) {
  rt.languages().setText("de", "Tarvo.W2.1", "Drehzahl");
  rt.languages().setText("ar", "Tarvo.W2.1", "سرعة");
  runtime::TextFieldWidget text(rt, &panelWidget);
  // The leading "@" marks a key to look up in the language texts. A text without it, such as
  // "U/min" below, is shown as it stands.
  text.setTextKey("@Tarvo.W2.1");
  EXPECT_EQ(text.text(), "Drehzahl");
  text.setFontClass("LSU13");
  EXPECT_EQ(text.font().family(), "DejaVu Sans");
  EXPECT_TRUE(text.font().bold());
  EXPECT_EQ(text.font().pointSizeF(), 13);
  text.setTextKey("U/min");
  EXPECT_EQ(text.text(), "U/min");
  text.setTextKey("@Tarvo.W2.1");
  // The key is not set again after the change: the widget has to follow the language by itself.
  rt.languages().setLanguage("ar");
  EXPECT_EQ(text.text(), "سرعة");
}

TEST_F(WidgetTest, RightToLeftAlignmentsMirrorTheTextDirection) {
  runtime::TextFieldWidget text(rt, &panelWidget);
  struct Case {
    std::int16_t alignment;
    Qt::Alignment shown;
    bool rtl;
  };
  // The values 3 to 5 are 0 to 2 mirrored for a right-to-left text: 0 is left and 3 is right, the
  // centre stays the centre, and 2 is right and 5 is left.
  const Case cases[] = {{0, Qt::AlignLeft, false}, {1, Qt::AlignHCenter, false}, {2, Qt::AlignRight, false},
                        {3, Qt::AlignRight, true}, {4, Qt::AlignHCenter, true},  {5, Qt::AlignLeft, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alignment);
    text.setAlignment(c.alignment);
    EXPECT_EQ(text.alignment(), c.alignment);
    EXPECT_EQ(text.effectiveAlignment(), c.shown);
    EXPECT_EQ(text.rightToLeft(), c.rtl);
    EXPECT_EQ(text.layoutDirection(), c.rtl ? Qt::RightToLeft : Qt::LeftToRight);
  }
}

// Adds an open input mask on the fixture's field, which holds 40. Its callbacks only count, so a
// test can tell a value taken (changes) from the mask being left (finished).
class MaskTest : public WidgetTest {
 protected:
  MaskTest() {
    mask = new family::InputMask(rt, &panelWidget);
    mask->setGeometryTwips(10050, 3000, 4200, 9315);
    mask->onEingabeAenderung = [this] { ++changes; };
    mask->onEingabefertig = [this] { ++finished; };
    // The mask asks for the texts of the row it edits. Just the fixture's field gets some, so a
    // mask asking about another field would show an empty label.
    mask->rowTexts = [this](tarvo::platform::VarIn* f) {
      return f == field ? family::RowTexts{"Trommel", "U/min"} : family::RowTexts{};
    };
    // The item gets its 40 before the mask gets its target. The refusal tests look for this 40 to
    // show that nothing was taken.
    rt.store().write(item, Value(std::int16_t{40}));
    mask->setTarget(field);
    mask->setOpen(true);
    mask->setVisible(true);
  }
  family::InputMask* mask = nullptr;
  int changes = 0, finished = 0;
};

TEST_F(MaskTest, ShowsTheRowItsValueAndLimits) {
  EXPECT_EQ(mask->shownLabel(), "Trommel");
  EXPECT_EQ(mask->shownUnit(), "U/min");
  EXPECT_EQ(mask->shownValue(), "40");
  // The control handed the limits over with a leading blank, " 0" and " 100"; the mask shows them
  // without it.
  EXPECT_EQ(mask->shownLimits(), "Min 0   Max 100");
}

TEST_F(MaskTest, RefusesAnEntryOutsideTheLimitsWithTheReasonAndOkDisabled) {
  mask->setEntry("150");
  EXPECT_FALSE(mask->okEnabled());
  EXPECT_TRUE(mask->entryRed());
  EXPECT_EQ(mask->refusal(), "Größer als die Obergrenze 100");
  // A disabled OK is not enough on its own: confirming directly and pressing the key by name both
  // have to refuse as well.
  EXPECT_FALSE(mask->confirm());
  EXPECT_FALSE(mask->pressKey("OK"));
  // type enters a whole text and confirms it in one call, so a refused text gives false and leaves
  // its reason to read.
  EXPECT_FALSE(mask->type("-3"));
  EXPECT_EQ(mask->refusal(), "Kleiner als die Untergrenze 0");
  EXPECT_EQ(field->value(), Value(std::int16_t{40})) << "the mask clamped or took a refused value";
  EXPECT_EQ(changes, 0);
  rt.languages().setLanguage("en");
  // The reason is given in the language now set, so this entry, made after the change, is refused
  // in English.
  mask->setEntry("1..");
  EXPECT_EQ(mask->refusal(), "Not a valid number");
}

TEST_F(MaskTest, AcceptsAValidValueTypedOnTheKeypad) {
  field->setForeColor(0);
  // Each key returns whether it was taken, and the entry grows key by key to "42.5".
  for (const char* k : {"4", "2", ".", "5"}) EXPECT_TRUE(mask->pressKey(k));
  EXPECT_EQ(mask->entry(), "42.5");
  EXPECT_TRUE(mask->okEnabled());
  EXPECT_FALSE(mask->entryRed());
  EXPECT_TRUE(mask->pressKey("OK"));
  EXPECT_EQ(field->value(), Value(42.5));
  EXPECT_EQ(field->foreColor(), runtime::kOperatorGreen);
  EXPECT_EQ(changes, 1);
  // Taking a value does not leave the mask: the operator can enter another, and only finish()
  // raises the second callback.
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(mask->type("7"));
  EXPECT_EQ(changes, 2);
  // An accepted value empties the entry, so "7" stands alone and is not added to "42.5".
  EXPECT_EQ(field->value(), Value(std::int16_t{7}));
  mask->finish();
  EXPECT_EQ(finished, 1);
  mask->setOpen(false);
  EXPECT_FALSE(mask->type("8")) << "a closed mask took an entry";
  EXPECT_EQ(changes, 2);
}

// A physical keyboard drives the keypad: what the keys type, and which
// keys are left to the rest of the panel.
TEST_F(MaskTest, TheKeyboardWorksAsTheKeypad) {
  // Key events need a widget with the focus, and that takes a shown panel and a turn of the event
  // loop.
  panelWidget.show();
  runEvents();
  ASSERT_TRUE(mask->hasFocus()) << "an open mask takes the keyboard";
  field->setForeColor(0);
  QTest::keyClicks(mask, QStringLiteral("42,5"));
  EXPECT_EQ(mask->entry(), "42.5") << "a comma is the decimal point";
  QTest::keyClick(mask, Qt::Key_Backspace);
  EXPECT_EQ(mask->entry(), "42.");
  // Minus changes the sign of the whole entry instead of adding a character at the end: "42."
  // becomes "-42.", and the second minus further down turns it back.
  QTest::keyClick(mask, Qt::Key_Minus);
  EXPECT_EQ(mask->entry(), "-42.");
  EXPECT_TRUE(mask->entryRed()) << "below the lower limit 0";
  QTest::keyClick(mask, Qt::Key_Return);
  EXPECT_EQ(changes, 0) << "Enter is OK, and OK is disabled";
  QTest::keyClick(mask, Qt::Key_Minus);
  // The Enter key of the number block works like Return. The entry is "42." again, and the
  // trailing point does not stop it from being taken as 42.
  QTest::keyClick(mask, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(tarvo::CDbl(field->value()), 42);
  QTest::keyClick(mask, Qt::Key_7);
  QTest::keyClick(mask, Qt::Key_Delete);
  EXPECT_EQ(mask->entry(), "") << "Delete clears";
  // Digits of an Arabic keyboard layout.
  QKeyEvent arabic(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u0663"));
  // Sent straight to the mask with no key code, just the text, as a layout without a matching
  // Latin key gives it. The mask has to go by the text and turn the Arabic digit into "3".
  QApplication::sendEvent(mask, &arabic);
  EXPECT_EQ(mask->entry(), "3");
  EXPECT_EQ(finished, 0);
  QTest::keyClick(mask, Qt::Key_Escape);
  EXPECT_EQ(finished, 1) << "Escape leaves the mask";
  mask->setOpen(false);
  QTest::keyClick(mask, Qt::Key_5);
  // The digit 5 changes nothing once the mask is closed; the entry keeps what it held before.
  EXPECT_EQ(mask->entry(), "3") << "a closed mask takes no keys";
}

// A key the keypad does not have is never dropped: it stays in the entry,
// refused with the reason, until the operator takes it back.
TEST_F(MaskTest, KeysTheKeypadLacksAreRefusedWithTheReason) {
  panelWidget.show();
  runEvents();
  struct Case {
    QString typed;
    std::string refused;  // the character named
    int backspaces;       // to take it back
    double accepted;
  };
  // The backspaces reach back to the refused character: in "1e3" the "3" and the "e" have to go,
  // which leaves "1", while "12 " loses just its blank and leaves 12.
  const Case cases[] = {
      {QStringLiteral("1e3"), "e", 2, 1},   {QStringLiteral("4x2"), "x", 2, 4},
      {QStringLiteral("12 "), " ", 1, 12},  {QStringLiteral("5+"), "+", 1, 5},
      {QString::fromUtf8("3ä"), "ä", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // The Return at the end of each case takes a value, so the count has to start again for the
    // next one.
    changes = 0;
    // Clears what an earlier case may have left, so the entry compared below is this case's text
    // alone.
    QTest::keyClick(mask, Qt::Key_Delete);
    // As a keyboard layout delivers them: the text of each key.
    for (const QChar ch : c.typed) {
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(mask, &key);
    }
    // The refused character stays visible in the entry. Dropping it would turn "1e3" into 13
    // without the operator noticing.
    EXPECT_EQ(mask->entry(), c.typed.toStdString());
    EXPECT_TRUE(mask->entryRed());
    EXPECT_FALSE(mask->okEnabled());
    EXPECT_NE(mask->refusal().find("„" + c.refused + "“ geht nicht"), std::string::npos) << mask->refusal();
    QTest::keyClick(mask, Qt::Key_Return);
    EXPECT_EQ(changes, 0) << "Enter takes nothing while the entry holds it";
    for (int i = 0; i < c.backspaces; ++i) QTest::keyClick(mask, Qt::Key_Backspace);
    // With the character gone the entry is valid again at once, and the reason disappears without
    // another key.
    EXPECT_EQ(mask->refusal(), "");
    QTest::keyClick(mask, Qt::Key_Return);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tarvo::CDbl(field->value()), c.accepted);
  }
  // Keys that type nothing are left to the panel, as before.
  QTest::keyClick(mask, Qt::Key_Shift);
  QTest::keyClick(mask, Qt::Key_F2);
  // Shift and F2 carry no text for the entry. It is empty since the last value was taken, and they
  // add neither a character nor a reason.
  EXPECT_EQ(mask->entry(), "");
  EXPECT_EQ(mask->refusal(), "");
}

// The key changes the sign of the entry and does not type a minus, so its label has to be "±",
// with no key labelled "-" beside it.
TEST_F(MaskTest, TheSignKeyReadsAsASignChange) {
  std::vector<std::string> texts;
  for (QPushButton* k : mask->keys()) texts.push_back(k->text().toStdString());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "±"), texts.end()) << testing::PrintToString(texts);
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "-"), texts.end());
}

// A field whose item holds whole numbers refuses a fraction with the
// reason; a whole number, also written with a point, is taken.
TEST_F(MaskTest, AFieldOfWholeNumbersRefusesAFraction) {
  bool whole = true;
  // The mask asks this callback each time it checks an entry. It reads the variable by reference,
  // so clearing the flag below changes the rule for the same field.
  mask->wholeNumbersOnly = [&](tarvo::platform::VarIn* f) { return f == field && whole; };
  mask->setEntry("12.5");
  EXPECT_FALSE(mask->okEnabled());
  EXPECT_TRUE(mask->entryRed());
  EXPECT_EQ(mask->refusal(), "Nur ganze Zahlen");
  EXPECT_FALSE(mask->pressKey("OK"));
  EXPECT_EQ(field->value(), Value(std::int16_t{40}));
  rt.languages().setLanguage("ar");
  mask->setEntry("0.5");
  EXPECT_EQ(mask->refusal(), "أعداد صحيحة فقط");
  // What counts is the value and not the way it is written: "12.0" has a point and is still whole.
  EXPECT_TRUE(mask->type("12.0"));
  EXPECT_EQ(tarvo::CDbl(field->value()), 12);
  whole = false;
  EXPECT_TRUE(mask->type("12.5")) << "a field of any numbers";
  // Two values were taken, 12.0 and 12.5; the refused fractions counted nothing.
  EXPECT_EQ(changes, 2);
}

TEST_F(MaskTest, KeysAreLargeEnoughForAFingerOnASmallPanel) {
  // The design size of the mask, unscaled on an 800-pixel panel, and a
  // size too small for the keypad.
  for (const QSize size : {QSize(280, 621), QSize(150, 200)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    // The sizes are given in pixels and handed over in twips, 15 to the pixel.
    mask->setGeometryTwips(0, 0, static_cast<float>(size.width() * 15),
                           static_cast<float>(size.height() * 15));
    runEvents();
    for (QPushButton* k : mask->keys()) {
      // The keys keep their minimum at both sizes and still have to lie within the mask, so at 150
      // x 200 it is the mask that gives way and not the keys.
      EXPECT_GE(k->width(), family::InputMask::kMinKeyPixels) << k->text().toStdString();
      EXPECT_GE(k->height(), family::InputMask::kMinKeyPixels) << k->text().toStdString();
      EXPECT_TRUE(mask->rect().contains(k->geometry()))
          << k->text().toStdString() << " " << k->x() << "," << k->y() << " " << k->width() << "x"
          << k->height() << " in " << mask->QWidget::width() << "x" << mask->QWidget::height();
    }
  }
}

// A footer over the scratch folder's own environment, with each key press recorded by its number.
// The environment is declared before the footer, which is built with it, so it is there first and
// goes last.
class FooterTest : public WidgetTest {
 protected:
  FooterTest() : env(folder.path()), footer(rt, env, &panelWidget) {
    footer.setGeometryTwips(0, 13740, 19200, 1620);
    footer.onTasteClick = [this](std::int16_t k) { pressed.push_back(k); };
  }
  // A red picture of `side` pixels as Standard/`name` in the panel folder.
  [[nodiscard]] bool writePicture(const std::string& name, int side) const {
    // A plain picture is enough, since the tests ask whether it was found and read, not what it
    // shows.
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::red);
    std::filesystem::create_directories(folder.path() / "Standard");
    // Qt takes the file format from the name's ending. The result is passed on so that a test
    // stops when its picture was not written, instead of testing a missing one by mistake.
    return img.save(QString::fromStdString((folder.path() / "Standard" / name).string()));
  }
  family::Environment env;
  family::Footer footer;
  std::vector<int> pressed;
};

TEST_F(FooterTest, MissingPictureLeavesTheKeyReadable) {
  rt.languages().setText("1311", "Ende");
  ASSERT_TRUE(writePicture("ok.bmp", 16));

  footer.setKeyTextNumber(11, 1311);
  footer.setKeyPicture(11, "Standard\\F_Exit_1280.gif");  // not there
  EXPECT_FALSE(footer.pictureShown(11));
  // With no picture to show, the key falls back to its language text.
  EXPECT_EQ(footer.caption(11), "Ende");

  footer.setKeyTextNumber(10, 1310);  // no text for it
  footer.setKeyPicture(10, "Standard\\ESC.wmf");
  // With neither picture nor text the key shows the file's name without folder and ending, so it
  // never stands blank.
  EXPECT_EQ(footer.caption(10), "ESC");

  footer.setKeyPicture(9, "standard\\OK.BMP");  // found in another letter case
  // The panel's paths use backslashes and may differ from the disk in letter case;
  // "standard\\OK.BMP" still finds Standard/ok.bmp. The key keeps the path as it was given.
  EXPECT_TRUE(footer.pictureShown(9));
  EXPECT_EQ(footer.caption(9), "");
  EXPECT_EQ(footer.key(9).picture, "standard\\OK.BMP");

  QImage shot(footer.QWidget::size(), QImage::Format_RGB32);
  // Rendering into an image runs the whole paint code for keys with and without a picture, without
  // a window on the screen.
  footer.render(&shot);  // paints without a fault
}

// A word too wide for its key breaks at its soft hyphen, with the hyphen
// shown, rather than anywhere; without one it breaks where it must.
TEST_F(FooterTest, ALongWordBreaksAtItsSoftHyphen) {
  ASSERT_TRUE(writePicture("k.bmp", 40));
  // The footer at 800 x 63 pixels, given in twips, where the keys are narrow enough for the long
  // word to need a break.
  footer.setGeometryTwips(0, 0, 800 * 15, 63 * 15);
  struct Case {
    const char* text;
    Qt::TextFlag wrap;
  };
  // The bytes C2 AD are the soft hyphen in UTF-8, and the escape ends before the "n", which is no
  // hexadecimal digit. With the hyphen the word breaks as a word; without it, breaking anywhere is
  // the only way to fit.
  for (const Case& c :
       {Case{"Über\xC2\xADnehmen", Qt::TextWordWrap}, Case{"Übernehmen", Qt::TextWrapAnywhere}}) {
    SCOPED_TRACE(c.text);
    rt.languages().setText("1310", c.text);
    footer.setKeyTextNumber(10, 1310);
    footer.setKeyPicture(10, "Standard\\k.bmp");
    footer.setKeyEnabled(10, true);
    EXPECT_EQ(footer.captionWrap(10), c.wrap);
    const QRect area = footer.captionRect(10);
    const QFontMetrics fm(footer.captionFont(10));
    // Measures the caption with the font, the flags and the rectangle that the footer reports for
    // it, so the result is the space the drawn text needs.
    const QRect need = fm.boundingRect(area, static_cast<int>(Qt::AlignCenter) | footer.captionWrap(10),
                                       QString::fromStdString(footer.caption(10)));
    // One pixel on each side is allowed for rounding in the text measurement.
    EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(need)) << need.width() << "x" << need.height();
    EXPECT_GE(fm.height(), family::Footer::kMinCaptionPixels);
  }
}

// A key with a picture names itself beneath it; at 800 pixels every caption
// fits its key in a text of at least 12 pixels (shrunk or wrapped), and a
// disabled key's caption keeps a contrast of 4.5:1.
TEST_F(FooterTest, CaptionsBeneathThePicturesFitAt800AndStayReadable) {
  ASSERT_TRUE(writePicture("k.bmp", 40));
  // The design footer on an 800-pixel panel: 800 x 63 pixels.
  footer.setGeometryTwips(0, 0, 800 * 15, 63 * 15);
  // One text for each of the eleven keys: short ones, long single words, one with several words
  // and two in Arabic, which is shaped and measured differently.
  const std::vector<std::string> texts = {"Info",
                                          "Vorgaben",
                                          "Zugang",
                                          "Grenzen",
                                          "Verlauf",
                                          "Maschine",
                                          "Übernehmen",
                                          "Verwerfen",
                                          "Einweichen und Spülen",
                                          "الإعدادات المسبقة",
                                          "قبول"};
  for (int k = 1; k <= 11; ++k) {
    rt.languages().setText(std::to_string(1300 + k), texts[static_cast<std::size_t>(k - 1)]);
    footer.setKeyTextNumber(static_cast<std::uint8_t>(k), static_cast<std::int16_t>(1300 + k));
    footer.setKeyPicture(static_cast<std::uint8_t>(k), "Standard\\k.bmp");
    // The odd keys stay disabled, so captions are checked in both states, and key 1, whose colour
    // is used for the contrast below, is a disabled one.
    footer.setKeyEnabled(static_cast<std::uint8_t>(k), k % 2 == 0);
  }
  for (int k = 1; k <= 11; ++k) {
    SCOPED_TRACE(texts[static_cast<std::size_t>(k - 1)]);
    EXPECT_TRUE(footer.pictureShown(k));
    EXPECT_EQ(footer.caption(k), texts[static_cast<std::size_t>(k - 1)]) << "beneath the picture";
    const QRect words = footer.captionRect(k);
    EXPECT_TRUE(footer.keyRect(k).contains(words));
    EXPECT_GE(footer.captionFont(k).pixelSize(), family::Footer::kMinCaptionPixels);
    const QFontMetrics fm(footer.captionFont(k));
    const QRect need =
        fm.boundingRect(QRect(0, 0, words.width(), 1000), Qt::AlignHCenter | footer.captionWrap(k),
                        QString::fromStdString(footer.caption(k)));
    EXPECT_LE(need.width(), words.width()) << "not clipped at the sides";
    // A caption passes when it fits its rectangle or takes no more than two lines; the larger of
    // the two heights is the limit.
    EXPECT_LE(need.height(), std::max(words.height(), 2 * fm.lineSpacing())) << "two lines at most";
  }
  const QColor key = runtime::toQColor(footer.key(1).color);
  EXPECT_GE(runtime::contrastRatio(key, family::Footer::kDisabledText), 4.5);
  QImage shot(footer.QWidget::size(), QImage::Format_RGB32);
  footer.render(&shot);
}

TEST_F(FooterTest, PicturesThatAreNoRegularFilesInsideTheFolderAreNotShownAndDoNotHoldItUp) {
  namespace fs = std::filesystem;
  // A second scratch folder, next to the panel's and not inside it, as the target of a link that
  // leads out.
  ScratchFolder outside;
  ASSERT_TRUE(writePicture("ok.bmp", 16));
  // A valid copy of a picture that can be shown, so only its place outside the folder can keep it
  // from the key.
  fs::copy_file(folder.path() / "Standard" / "ok.bmp", outside.path() / "out.bmp");
  // A FIFO without a writer: read in the ordinary way it waits for ever.
  ASSERT_EQ(::mkfifo((folder.path() / "Standard" / "fifo.bmp").c_str(), 0644), 0);
  fs::create_symlink(outside.path() / "out.bmp", folder.path() / "Standard" / "out.bmp");
  // Reading this device never comes to an end, so a footer that read it to the end would hang
  // here.
  fs::create_symlink("/dev/zero", folder.path() / "Standard" / "zero.bmp");
  // A relative link to a picture in the same folder. It stays inside and is shown: links are not
  // refused as such.
  fs::create_symlink("ok.bmp", folder.path() / "Standard" / "alias.bmp");
  // Above the size limit (sparse: it costs no disk).
  { std::ofstream(folder.path() / "Standard" / "big.bmp") << "BM"; }
  // One byte above the limit. The stream before is closed by its own block, so the file is there
  // at its first size when it is stretched.
  fs::resize_file(folder.path() / "Standard" / "big.bmp", runtime::kPictureFileLimit + 1);
  struct Case {
    const char* name;
    bool shown;
  };
  const Case cases[] = {
      {"Standard\\fifo.bmp", false}, {"Standard\\out.bmp", false},  {"Standard\\zero.bmp", false},
      {"Standard\\big.bmp", false},  {"Standard\\alias.bmp", true}, {"Standard\\ok.bmp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same key takes each picture in turn, so whether one is shown has to follow the newest
    // setting and not an earlier success.
    footer.setKeyPicture(3, c.name);
    EXPECT_EQ(footer.pictureShown(3), c.shown);
  }
}

TEST_F(FooterTest, OnlyEnabledKeysCanBePressed) {
  footer.setKeyEnabled(10, true);
  EXPECT_TRUE(footer.press(10));
  // Key 11 was never enabled, and a key starts disabled.
  EXPECT_FALSE(footer.press(11));
  footer.setKeyEnabled(10, false);
  EXPECT_FALSE(footer.press(10));
  // There is no key 12. A press on it just returns false, whereas setting something on it fails
  // with an index error.
  EXPECT_FALSE(footer.press(12));
  EXPECT_EQ(pressed, std::vector<int>{10});
}

TEST_F(FooterTest, KeyColoursAndKeyNumbers) {
  // The colour a key has before one is set.
  EXPECT_EQ(footer.keyColorShown(4), Value(std::int32_t{0xC0C0C0}));
  footer.setKeyColor(4, 0xFF00);
  EXPECT_EQ(footer.keyColorShown(4), Value(std::int32_t{0xFF00}));
  // The numbers on either side of the valid range 1 to 11.
  for (const int k : {0, 12}) {
    SCOPED_TRACE(k);
    try {
      footer.setKeyEnabled(static_cast<std::uint8_t>(k), true);
      ADD_FAILURE() << "no failure";
    } catch (const tarvo::Failure& f) {
      EXPECT_EQ(f.number(), tarvo::fehler::Index);
    }
  }
}

TEST(GaugeScale, LimitRoundedUpToARoundNumber) {
  // The end is rounded up to one leading digit followed by zeros: 11 gives 20, 850 gives 900, 1001
  // gives 2000 and 9001 carries over to 10000. A value already of that form stays, and 0 or less
  // falls back to 1000.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 1000},  {-5, 1000},   {1, 1},       {7, 7},       {10, 10},      {11, 20},
      {850, 900}, {1000, 1000}, {1001, 2000}, {1200, 2000}, {9001, 10000}, {32767, 40000}};
  for (const auto& [limit, end] : cases) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(family::roundScaleEnd(limit), end);
  }
}

TEST_F(WidgetTest, GaugeUsesTheGivenScaleEndOnlyWithTheSwitchOn) {
  family::Gauge gauge(rt, &panelWidget);
  gauge.setLimit(1200);
  EXPECT_EQ(gauge.scaleEndInUse(), Value(std::int16_t{2000}));
  gauge.setScaleEnd(1500);
  // The given end of 1500 is kept but has no effect while the switch is off; the scale still ends
  // at 2000, rounded up from the limit 1200.
  EXPECT_EQ(gauge.scaleEndInUse(), Value(std::int16_t{2000}));
  gauge.setScaleSwitch(true);
  EXPECT_EQ(gauge.scaleEndInUse(), Value(std::int16_t{1500}));
  gauge.setScaleSwitch(false);
  gauge.setLimit(32000);
  // 40000 is beyond a 16-bit integer, so the value comes back as a 32-bit one; the smaller ends
  // before it were 16-bit.
  EXPECT_EQ(gauge.scaleEndInUse(), Value(std::int32_t{40000}));
  gauge.setLimit(1000);
  gauge.setValue(500);
  // The switch is off and the limit 1000 rounds to itself, so 500 is half of the scale. Values
  // below 0 and beyond the end stop the needle at the ends of its sweep.
  EXPECT_DOUBLE_EQ(gauge.needleAngle(), family::Gauge::kSweep / 2);
  gauge.setValue(-20);
  EXPECT_DOUBLE_EQ(gauge.needleAngle(), 0);
  gauge.setValue(3000);
  EXPECT_DOUBLE_EQ(gauge.needleAngle(), family::Gauge::kSweep);
}

// An open limit entry for a panel at level 5: the limits 10 and 900 within the absolute bounds 0
// and 1500, and access level 2. The tests change one of these at a time and count how often the
// entry was finished or lost the focus.
class IniTest : public WidgetTest {
 protected:
  IniTest() : ini(rt, &panelWidget) {
    // The INI entry opens at the service level.
    rt.store().define(runtime::kAccessLevelItem, Value(std::int16_t{5}));
    ini.setDesignFlags(true, true);
    ini.setAbsLower(0);
    ini.setAbsUpper(1500);
    ini.setLower(10);
    ini.setUpper(900);
    ini.setLevel(2);
    ini.setOpen(true);
    ini.onEingabeFertig = [this] { ++finished; };
    ini.onLostFocus = [this] { ++lost; };
  }
  family::IniInput ini;
  int finished = 0, lost = 0;
};

TEST_F(IniTest, LimitsWithinTheAbsoluteBoundsAreTaken) {
  // The upper limit equals the absolute bound and the level equals the panel's own: both ends are
  // allowed.
  EXPECT_TRUE(ini.enter(20, 1500, 5));
  EXPECT_EQ(ini.lower(), Value(20.0));
  EXPECT_EQ(ini.upper(), Value(1500.0));
  EXPECT_EQ(ini.level(), Value(std::int16_t{5}));
  EXPECT_EQ(finished, 1);
}

TEST_F(IniTest, LimitsOutsideTheBoundsOrReversedAreRefused) {
  struct Case {
    double lower, upper;
    std::int16_t level;
  };
  // One fault in each case: below the absolute lower bound, above the upper one, lower above
  // upper, and a negative level.
  for (const Case c : {Case{-1, 900, 2}, Case{10, 1501, 2}, Case{800, 700, 2}, Case{10, 900, -1}}) {
    SCOPED_TRACE(testing::Message() << c.lower << " " << c.upper << " " << c.level);
    EXPECT_FALSE(ini.enter(c.lower, c.upper, c.level));
    EXPECT_FALSE(ini.refusal().empty());
    // The three values are taken together or not at all, so one bad value also leaves the two good
    // ones as they were.
    EXPECT_EQ(ini.lower(), Value(10.0));
    EXPECT_EQ(ini.upper(), Value(900.0));
    EXPECT_EQ(ini.level(), Value(std::int16_t{2}));
  }
  EXPECT_EQ(finished, 0);
  ini.setOpen(false);
  // The values are good; the entry refuses them because it is closed.
  EXPECT_FALSE(ini.enter(20, 900, 2));
  EXPECT_EQ(finished, 0);
  ini.blur();
  EXPECT_EQ(lost, 1);
}

// Nobody can lock a row against the level they work at: the level lies
// between 0 and the panel's level now.
TEST_F(IniTest, TheAccessLevelIsBoundByThePanelsOwnLevel) {
  struct Case {
    Value panelLevel;
    std::int16_t level;
    bool taken;
  };
  // The panel's own level is the highest that is taken: at 5, the levels 5 and 0 pass and 6 does
  // not. An empty panel level counts as 0, so even level 1 is too high.
  for (const Case& c : {Case{Value(std::int16_t{5}), 5, true}, Case{Value(std::int16_t{5}), 0, true},
                        Case{Value(std::int16_t{5}), 6, false}, Case{Value(std::int16_t{5}), 99, false},
                        Case{Value(std::int16_t{5}), -1, false}, Case{Value(std::int16_t{3}), 4, false},
                        Case{Value(), 1, false}}) {
    SCOPED_TRACE(testing::Message() << "panel " << testing::PrintToString(c.panelLevel) << ", level "
                                    << c.level);
    rt.store().define(runtime::kAccessLevelItem, c.panelLevel);
    // A case that is taken changes the level, so each one starts from 2 again and a refusal can be
    // told by the 2 still being there.
    ini.setLevel(2);
    ini.setOpen(true);
    EXPECT_EQ(ini.enter(10, 900, c.level), c.taken) << ini.refusal();
    EXPECT_EQ(ini.level(), Value(c.taken ? c.level : std::int16_t{2}));
    if (!c.taken) {
      const std::string allowed = c.panelLevel.isEmpty() ? "0" : tarvo::CStr(c.panelLevel);
      // The reason names the allowed range, such as "0 bis 3" when the panel is at level 3.
      EXPECT_NE(ini.refusal().find("0 bis " + allowed), std::string::npos) << ini.refusal();
    }
  }
  // Typed into the level edit and finished with OK: the same bound.
  rt.store().define(runtime::kAccessLevelItem, Value(std::int16_t{5}));
  ini.setOpen(true);
  // The line edits come in the order lower limit, upper limit and level, so index 2 is the level.
  // Adding another edit before it would break this.
  auto* levelEdit = ini.findChildren<QLineEdit*>().at(2);
  levelEdit->setText(QStringLiteral("7"));
  EXPECT_FALSE(ini.finish());
  EXPECT_NE(ini.refusal().find("0 bis 5"), std::string::npos) << ini.refusal();
}

// The keypad types into the active field: the first key replaces what it
// holds, later ones add; the level takes neither a point nor a sign and
// stays within two digits.
TEST_F(IniTest, TheKeypadTypesIntoTheActiveField) {
  struct Case {
    int field;
    std::vector<std::string> keys;
    std::string shown;
  };
  // In the limits a second point is ignored and the sign goes in front, which gives "-1.5", and a
  // leading point gets its 0. A backspace as first key shortens what is there, 900 to 90, and two
  // sign changes cancel out. In the level, point and sign do nothing and the third digit of 100 is
  // dropped.
  for (const Case& c :
       {Case{0, {"2", "5"}, "25"}, Case{0, {"1", "2", "<"}, "1"}, Case{0, {"1", ".", "5", ".", "-"}, "-1.5"},
        Case{0, {".", "5"}, "0.5"}, Case{1, {"C", "7"}, "7"}, Case{1, {"<"}, "90"},
        Case{1, {"-", "-"}, "900"}, Case{2, {"4", ".", "-"}, "4"}, Case{2, {"1", "0", "0"}, "10"}}) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << ": " << testing::PrintToString(c.keys));
    ini.setLower(10);
    ini.setUpper(900);
    ini.setLevel(2);
    // Opened again for each case, so that the first key once more replaces the field's content.
    ini.setOpen(true);
    EXPECT_EQ(ini.activeField(), 0) << "an opening types into the lower limit";
    ini.setActiveField(c.field);
    for (const std::string& k : c.keys) {
      QPushButton* b = ini.keypad().key(k);
      ASSERT_NE(b, nullptr) << k;
      // A real click on the button, so its wiring to the active field is tested too.
      QTest::mouseClick(b, Qt::LeftButton);
    }
    EXPECT_EQ(ini.fieldText(c.field), c.shown);
    EXPECT_EQ(finished, 0);
  }
  // OK on the keypad finishes with what the fields hold.
  ini.setLevel(2);
  ini.setOpen(true);
  ini.setActiveField(1);
  // The "1" replaces the 900 that the field shows, and the rest makes 1200, which lies below the
  // absolute bound of 1500. OK goes through the same checks as enter.
  for (const char* k : {"1", "2", "0", "0", "OK"}) QTest::mouseClick(ini.keypad().key(k), Qt::LeftButton);
  EXPECT_EQ(finished, 1) << ini.refusal();
  EXPECT_EQ(ini.upper(), Value(1200.0));
}

// A keyboard types into the field with the focus, Enter finishes, Escape
// leaves without taking anything.
TEST_F(IniTest, AKeyboardTypesIntoTheEntryToo) {
  panelWidget.show();
  // Nothing else activates a window on the offscreen platform, and without an active window no
  // widget gets the keyboard focus.
  QApplication::setActiveWindow(&panelWidget);
  int cancelled = 0;
  ini.onCancel = [&] { ++cancelled; };
  ini.setFocus();
  runEvents();
  ASSERT_TRUE(ini.hasFocus()) << "no focus on the offscreen platform";
  // The keys go to whichever widget holds the focus, as with a real keyboard. They land in the
  // lower limit and replace its 10.
  QTest::keyClicks(QApplication::focusWidget(), "25");
  EXPECT_EQ(ini.fieldText(0), "25");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(finished, 1) << ini.refusal();
  EXPECT_EQ(ini.lower(), Value(25.0));
  ini.setOpen(true);
  ini.setFocus();
  runEvents();
  QTest::keyClicks(QApplication::focusWidget(), "30");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(finished, 1);
  // The 30 typed before Escape is given up: the lower limit is still the 25 taken earlier, and
  // nothing was finished a second time.
  EXPECT_EQ(ini.lower(), Value(25.0));
}

// A letter typed into a limit is refused with the reason, as in the keypad
// of the value entry: "1e3" is not 1000.
TEST_F(IniTest, ALetterTypedIntoALimitIsRefusedWithTheReason) {
  panelWidget.show();
  QApplication::setActiveWindow(&panelWidget);
  ini.setLower(10);
  ini.setOpen(true);
  ini.setFocus();
  runEvents();
  ASSERT_TRUE(ini.hasFocus()) << "no focus on the offscreen platform";
  // A plain conversion to a number would read this as 1000, which lies within the bounds, so only
  // a check of the characters can refuse it.
  QTest::keyClicks(QApplication::focusWidget(), "1e3");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(ini.lower(), Value(10.0));
  EXPECT_NE(ini.refusal().find("„e“ geht nicht"), std::string::npos) << ini.refusal();
}

// Keys a finger can hit at the entry's design size on an 800-pixel panel,
// inside the entry and the panel; mirrored with translated texts when the
// panel language is written right to left.
TEST_F(IniTest, TheKeypadIsFingerSizedAndFollowsTheWritingDirection) {
  panelWidget.resize(800, 600);
  struct Case {
    const char* language;
    const char* ok;
    const char* back;
    bool padLeft;
  };
  for (const Case& c : {Case{"de", "OK", "⌫", false}, Case{"ar", "موافق", "⌦", true}}) {
    SCOPED_TRACE(c.language);
    rt.languages().setLanguage(c.language);
    // The design geometry for a panel 1280 pixels wide, scaled by 800 / 1280 = 0.625.
    ini.setGeometryTwips(10050 * 0.625F, 3000 * 0.625F, 7530 * 0.625F, 4920 * 0.625F);
    runEvents();
    // The keys keep their names "OK" and "<" in each language; just the text on them changes, and
    // the backspace arrow turns round with the writing.
    EXPECT_EQ(ini.keypad().key("OK")->text().toStdString(), c.ok);
    EXPECT_EQ(ini.keypad().key("<")->text().toStdString(), c.back);
    const QRect onPanel(QPoint(0, 0), panelWidget.size());
    EXPECT_TRUE(onPanel.contains(ini.geometry()))
        << ini.x() << "," << ini.y() << " " << ini.QWidget::width() << "x" << ini.QWidget::height();
    // The cancel key is not part of the keypad and has to meet the same demands.
    std::vector<QPushButton*> keys{ini.cancelKey()};
    for (const auto& k : ini.keypad().keys()) keys.push_back(k.second);
    for (QPushButton* k : keys) {
      SCOPED_TRACE(k->text().toStdString());
      EXPECT_GE(k->width(), family::Keypad::kMinKeyPixels);
      EXPECT_GE(k->height(), family::Keypad::kMinKeyPixels);
      EXPECT_TRUE(ini.rect().contains(k->geometry()));
      // The entry has to make room for its fields beside the keys; a key over the lower limit
      // would hide it and take its touches.
      EXPECT_FALSE(k->geometry().intersects(ini.edit(0)->geometry()));
    }
    // The place of one key stands for the whole pad: left of the fields in a right-to-left
    // language, right of them otherwise.
    EXPECT_EQ(ini.keypad().key("7")->x() < ini.edit(0)->x(), c.padLeft);
  }
}

TEST_F(IniTest, FocusMovingToAnotherControlIsLostFocusClosingThePanelIsNot) {
  field->setFocusPolicy(Qt::StrongFocus);
  panelWidget.show();
  QApplication::setActiveWindow(&panelWidget);
  ini.setFocus();
  runEvents();
  ASSERT_TRUE(ini.hasFocus()) << "no focus on the offscreen platform";
  field->QWidget::setFocus();
  runEvents();
  EXPECT_EQ(lost, 1);
  // The entry gets the focus back, so that closing the panel really takes it away from the entry.
  ini.setFocus();
  runEvents();
  panelWidget.close();
  runEvents();
  // Closing the panel also ends the focus, but the operator did not move to another control, so
  // the count stays at 1.
  EXPECT_EQ(lost, 1);
}

TEST_F(WidgetTest, HeaderWarnsWhileReportsCameSinceStart) {
  errors::ErrorServer server(folder.path() / "Log" / "errors.jsonl");
  family::PanelHeader header(rt, &server, &panelWidget);
  header.setGeometryTwips(0, 0, 19200, 1560);
  EXPECT_FALSE(header.warningShown());
  // With no report there is nothing to open: a touch on the sign returns false.
  EXPECT_FALSE(header.touchWarning());
  double n = 53;
  std::string d = "File not found", s = "Tarvo";
  server.ErrMessage(n, d, s, "###U:### ###B:false### ###F:0###INI_Datei_Einlesen", true);
  n = 1001;
  d = "Unknown item 'Ch1.W2_T_drehzahl<.mW2_dreh>'";
  s = "Runtime";
  server.ErrMessage(n, d, s, "###U:### ###B:false### ###F:0###WerteSchreiben", false);
  EXPECT_TRUE(header.warningShown());
  // What happened for the operator, in the panel language, not the procedure.
  EXPECT_EQ(header.warningText(), "2 · Sollwerte nicht an die Maschine geschrieben");
  server.clearLog();  // a tool's log, not the operator's sign
  // Emptying the server's log does not take the warning away; both reports are still listed after
  // it.
  EXPECT_TRUE(header.warningShown());
  // A touch switches the list: the first opens it and returns true, the second closes it and
  // returns false.
  EXPECT_TRUE(header.touchWarning());
  EXPECT_TRUE(header.reportListOpen());
  const auto lines = header.reportLines();
  ASSERT_EQ(lines.size(), 2u);
  // The failed write stands first.
  EXPECT_NE(lines[0].find("WerteSchreiben: 1001 Unknown item"), std::string::npos) << lines[0];
  EXPECT_FALSE(header.touchWarning());
  EXPECT_FALSE(header.reportListOpen());
}

// The operator's report list: by kind in the panel language, repeats as one
// line with a count, details on a tap, acknowledge and close.
TEST_F(WidgetTest, TheReportListTellsTheOperatorWhatHappened) {
  errors::ErrorServer server(folder.path() / "Log" / "errors.jsonl");
  family::PanelHeader header(rt, &server, &panelWidget);
  header.setGeometryTwips(0, 0, 19200, 1560);
  panelWidget.show();
  // Sends a report in the form the panel's procedures use, with the name of the procedure after
  // the last "###" mark.
  const auto report = [&](double n, std::string d, const char* procedure) {
    std::string s = "Tarvo";
    server.ErrMessage(n, d, s, std::string("###U:### ###B:false### ###F:0###") + procedure, false);
  };
  report(1001, "Unknown item 'Ch1.W2_T_drehzahl<.mW2_dreh>'", "WerteSchreiben");
  report(1001, "Unknown item 'Ch1.W2_T_drehzahl<.mW2_dreh>'", "WerteSchreiben");
  report(53, "The file '" + (folder.path() / "Standard" / "OK.wmf").string() + "' is missing",
         "UserControl_Show");
  report(3218, "The preset database is locked", "INI_Datenbank_Schreiben");
  // The same report as the first two, after others have come between: it is still added to their
  // line and makes no new one.
  report(1001, "Unknown item 'Ch1.W2_T_drehzahl<.mW2_dreh>'", "WerteSchreiben");
  // The same report three times counts once.
  EXPECT_EQ(header.warningText(), "3 · Sollwerte nicht an die Maschine geschrieben");
  ASSERT_TRUE(header.touchWarning());
  family::ReportList& list = *header.reportList();
  EXPECT_EQ(list.title(), "Meldungen");
  // Five reports make three lines: the write three times, the save and the missing file once each.
  // Write and save stand above the file although the file report came before the save.
  ASSERT_EQ(list.lines().size(), 3U);
  EXPECT_EQ(list.lines()[0].text, "Sollwerte nicht an die Maschine geschrieben");
  EXPECT_EQ(list.lines()[0].count, 3) << "the same report three times is one line";
  EXPECT_EQ(list.lines()[1].text, "Grenzen nicht gespeichert");
  EXPECT_EQ(list.lines()[2].text, "Eine Datei des Projekts fehlt");
  EXPECT_NE(list.shownText(0).find("(3× · zuletzt "), std::string::npos) << list.shownText(0);
  EXPECT_EQ(list.shownText(2).find("OK.wmf"), std::string::npos) << "details only on demand";

  list.toggleDetails(2);
  EXPECT_TRUE(list.detailsOpen(2));
  const std::string details = list.shownText(2);
  EXPECT_NE(details.find("Ablauf UserControl_Show · Nummer 53"), std::string::npos) << details;
  // The full path holds the scratch folder. The details give the part within the project, with
  // forward slashes, and the folder's own path must not appear.
  EXPECT_NE(details.find("'Standard/OK.wmf'"), std::string::npos) << "named within the project: " << details;
  EXPECT_EQ(details.find(folder.path().string()), std::string::npos) << details;
  list.toggleDetails(2);
  EXPECT_FALSE(list.detailsOpen(2));

  // Every line and key is big enough for a finger.
  runEvents();
  for (QPushButton* k : {list.acknowledgeKey(), list.closeKey()}) {
    ASSERT_NE(k, nullptr);
    EXPECT_GE(k->height(), family::ReportList::kTouchPixels) << k->text().toStdString();
  }
  for (int i = 0; i < list.list()->count(); ++i) {
    // The row may fall short by two pixels, which leaves room for the list's spacing.
    EXPECT_GE(list.list()->visualItemRect(list.list()->item(i)).height(),
              family::ReportList::kTouchPixels - 2);
  }

  // Acknowledged: the sign waits for the next report; the lines stay.
  QTest::mouseClick(list.acknowledgeKey(), Qt::LeftButton);
  EXPECT_FALSE(header.warningShown());
  EXPECT_TRUE(list.lines()[0].acknowledged);
  // With all lines acknowledged there is nothing left for the key to do.
  EXPECT_FALSE(list.acknowledgeKey()->isEnabled());
  report(3218, "The preset database is locked", "INI_Datenbank_Schreiben");
  EXPECT_TRUE(header.warningShown());
  // The sign counts what is not yet acknowledged, so it starts again at 1, while the line below
  // goes on counting and reaches 2. The line is open again and moves above the acknowledged write.
  EXPECT_EQ(header.warningText(), "1 · Grenzen nicht gespeichert");
  EXPECT_EQ(list.lines()[0].count, 2);
  EXPECT_FALSE(list.lines()[0].acknowledged);

  // In the panel language, also after a change of language.
  rt.languages().setLanguage("ar");
  // The open list follows the change of language with its title, keys, lines and direction; it is
  // not closed and opened again.
  EXPECT_EQ(list.title(), "التقارير");
  EXPECT_EQ(list.closeKey()->text().toStdString(), "إغلاق");
  EXPECT_EQ(list.lines()[0].text, "لم تُحفظ الحدود");
  EXPECT_EQ(list.layoutDirection(), Qt::RightToLeft);

  bool closed = false;
  list.onClose = [&] { closed = true; };
  QTest::mouseClick(list.closeKey(), Qt::LeftButton);
  EXPECT_TRUE(closed);
  // The test has put its own function into onClose, and the header still knows that the list is
  // closed.
  EXPECT_FALSE(header.reportListOpen());
}

TEST_F(WidgetTest, HeaderOutlivingItsErrorServerShowsNoWarning) {
  auto server = std::make_unique<errors::ErrorServer>(folder.path() / "Log" / "errors.jsonl");
  family::PanelHeader header(rt, server.get(), &panelWidget);
  double n = 5;
  std::string d = "x", s = "y";
  server->ErrMessage(n, d, s, "###WerteLesen", true);
  EXPECT_TRUE(header.warningShown());
  // The server goes before the header that points to it. The header has to notice and show
  // nothing, rather than ask an object that no longer exists.
  server.reset();
  EXPECT_FALSE(header.warningShown());
  EXPECT_TRUE(header.reportLines().empty());
}

// The report list groups what one fault causes: the same report again is its
// line's count, the reports that follow it in the same call of its
// procedure go under it, and a failed write or save comes before the reads.
TEST_F(WidgetTest, TheReportListGroupsRepeatsAndFollowOns) {
  // One report to send. The source has a default because most reports come from the runtime; a
  // case names another one where the source matters.
  struct Sent {
    int ms;  // since the first report
    double number;
    const char* procedure;
    const char* source = "Runtime";
  };
  struct Case {
    const char* what;
    std::vector<Sent> reports;
    std::vector<std::string> lines;  // "<number> <procedure> x<count> +<follow-ons>"
  };
  // In the first case number 57 is the cause, and the two 13s from the same procedure within a
  // millisecond go under it: x1 +2. A 13 that comes 200 ms later, or from another procedure, gets
  // its own line. In the last case write and save stand above the reads although they are older,
  // and the newer read comes first.
  const Case cases[] = {
      {"a failed read and the type mismatch of each step after it",
       {{0, 57, "WerteLesen"}, {0, 13, "WerteLesen", "Tarvo"}, {1, 13, "WerteLesen", "Tarvo"}},
       {"57 WerteLesen x1 +2"}},
      {"the next call repeats it",
       {{0, 57, "WerteLesen"},
        {0, 13, "WerteLesen", "Tarvo"},
        {500, 57, "WerteLesen"},
        {500, 13, "WerteLesen", "Tarvo"}},
       {"57 WerteLesen x2 +2"}},
      {"a report of another procedure is no follow-on",
       {{0, 57, "WerteLesen"}, {0, 13, "WerteZykLesen", "Tarvo"}},
       {"13 WerteZykLesen x1 +0", "57 WerteLesen x1 +0"}},
      {"one of the same procedure a while later is no follow-on",
       {{0, 57, "WerteLesen"}, {200, 13, "WerteLesen", "Tarvo"}},
       {"13 WerteLesen x1 +0", "57 WerteLesen x1 +0"}},
      {"the same number and procedure from another source is another report",
       {{0, 57, "WerteLesen"}, {1000, 57, "WerteLesen", "Tarvo"}},
       {"57 WerteLesen x1 +0", "57 WerteLesen x1 +0"}},
      {"a failed write and a failed save come before newer read failures",
       {{0, 3218, "INI_Datenbank_Schreiben", "Tarvo"},
        {1000, 57, "WerteSchreiben"},
        {2000, 57, "WerteLesen"},
        {3000, 57, "WerteZykLesen"}},
       {"57 WerteSchreiben x1 +0", "3218 INI_Datenbank_Schreiben x1 +0", "57 WerteZykLesen x1 +0",
        "57 WerteLesen x1 +0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text of the case names its folder, so each server writes a log of its own and starts
    // without reports.
    errors::ErrorServer server(folder.path() / c.what / "errors.jsonl");
    const auto start = errors::ErrorServer::Clock::now();
    auto at = start;
    // The server asks this function for the time and reads the variable by reference, so each step
    // sets the moment of its report and nothing has to wait.
    server.clock = [&] { return at; };
    for (const Sent& r : c.reports) {
      at = start + std::chrono::milliseconds(r.ms);
      double n = r.number;
      std::string d = r.number == 13 ? "Type mismatch" : "cannot be read";
      std::string src = r.source;
      server.ErrMessage(n, d, src, std::string("###U:### ###B:false### ###F:0###") + r.procedure, false);
    }
    std::vector<std::string> lines;
    for (const family::ReportLine& l : family::groupReports(rt, server)) {
      // Builds the short form used in the cases, so that a failure shows the whole grouping at
      // once.
      lines.push_back(tarvo::zahlText(l.number) + " " + l.procedure + " x" + std::to_string(l.count) + " +" +
                      std::to_string(l.followOnCount));
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// A read failing on every cycle for an hour, each time followed by the type
// mismatch of every step after it, and one failed write among it: three
// lines, the write on top, each with its count and its latest time; what the
// server keeps for them does not grow with the hour.
TEST_F(WidgetTest, AnHourOfAFaultRepeatingEveryCycleStaysThreeLines) {
  errors::ErrorServer server(folder.path() / "Log" / "errors.jsonl");
  family::PanelHeader header(rt, &server, &panelWidget);
  const auto start = errors::ErrorServer::Clock::now();
  auto at = start;
  server.clock = [&] { return at; };
  const auto report = [&](double n, std::string d, const char* procedure, std::string source) {
    server.ErrMessage(n, d, source, std::string("###U:### ###B:false### ###F:0###") + procedure, false);
  };
  // This name hides the fixture's item of the same name within the test; here it is the text of
  // the report.
  const std::string item = "Item 'Ch1.W1_T_drehzahl<.mW1_dreh>' cannot be accessed: the link is lost";
  // 7200 cycles of 500 ms are 3600 s, the hour of the test's name.
  constexpr int kCycles = 7200;  // 500 ms each
  for (int i = 0; i < kCycles; ++i) {
    at = start + std::chrono::milliseconds(500) * i;
    report(57, item, "WerteZykLesen", "Runtime");
    // Eight follow-on reports for each failed read, all at the same moment and from the same
    // procedure, so they belong to the read before them.
    for (int step = 0; step < 8; ++step) report(13, "Type mismatch", "WerteZykLesen", "Tarvo");
    report(57, item, "DrehzahlEmpfang_Change", "Runtime");
    // The failed write comes once, in the middle of the hour, so it stays on top only if its kind
    // counts for more than its age.
    if (i == kCycles / 2) {
      report(57, item, "WerteSchreiben", "Runtime");
      report(13, "Type mismatch", "WerteSchreiben", "Tarvo");
    }
  }
  // The repeats are folded together in the server itself, not just in the list: three entries are
  // left of more than 70000 reports.
  EXPECT_EQ(server.entries().size(), 3U);
  EXPECT_EQ(header.warningText(), "3 · Sollwerte nicht an die Maschine geschrieben");
  ASSERT_TRUE(header.touchWarning());
  family::ReportList& list = *header.reportList();
  ASSERT_EQ(list.lines().size(), 3U);
  EXPECT_EQ(list.lines()[0].procedure, "WerteSchreiben");
  EXPECT_NE(list.shownText(0).find("1 Folgemeldung im selben Ablauf"), std::string::npos)
      << list.shownText(0);
  EXPECT_EQ(list.lines()[1].procedure, "DrehzahlEmpfang_Change");
  const family::ReportLine& cycle = list.lines()[2];
  EXPECT_EQ(cycle.procedure, "WerteZykLesen");
  EXPECT_EQ(cycle.count, kCycles);
  // The count runs to 8 x 7200 = 57600, but the follow-ons are all alike, so a single kind of them
  // is stored.
  EXPECT_EQ(cycle.followOnCount, 8 * kCycles);
  ASSERT_EQ(cycle.followOns.size(), 1U);
  // The time of the last cycle by the test's own clock, in the form the list shows it. The list
  // has to give this latest time and not that of the first report.
  const std::string last =
      QDateTime::fromMSecsSinceEpoch(
          std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count())
          .toString(QStringLiteral("HH:mm:ss"))
          .toStdString();
  EXPECT_NE(list.shownText(2).find("(7200× · zuletzt " + last + ")"), std::string::npos) << list.shownText(2);
  EXPECT_NE(list.shownText(2).find("57600 Folgemeldungen im selben Ablauf"), std::string::npos)
      << list.shownText(2);
  list.toggleDetails(2);
  EXPECT_NE(list.shownText(2).find("13 Type mismatch   (57600×)"), std::string::npos) << list.shownText(2);

  // Many different reports: the entries and the kinds of follow-on stay
  // bounded.
  for (int i = 0; i < 300; ++i) {
    // The step of one second separates the calls, so each new fault starts its own entry instead
    // of going under the one before.
    at += std::chrono::seconds(1);
    report(1000 + i, "Fault " + std::to_string(i), "WerteLesen", "Runtime");
    for (int k = 0; k < 40; ++k) report(13, "Type mismatch " + std::to_string(k), "WerteLesen", "Tarvo");
  }
  // 300 different faults came in, and the server stops at its limit.
  EXPECT_EQ(server.entries().size(), errors::ErrorServer::kEntryLimit);
  const errors::ReportEntry& newest = server.entries().back();
  // Only a limited number of kinds is stored with an entry, but the count still covers all 40
  // follow-ons, so the number shown stays true.
  EXPECT_EQ(newest.followOns.size(), errors::ErrorServer::kFollowOnKinds);
  EXPECT_EQ(newest.followOnCount(), 40);
}

// A value box has all four edges: the light ones below and on the right are
// seen against the white box too, in either frame the display variant picks.
TEST_F(WidgetTest, AValueBoxShowsAllFourEdges) {
  // 75 x 35 pixels at 15 twips a pixel.
  field->setGeometryTwips(0, 0, 1125, 525);
  for (const std::int16_t variant : {std::int16_t{1}, std::int16_t{2}}) {
    SCOPED_TRACE(variant);
    field->setDisplayVariant(variant);
    // Paints the field into a picture, without showing it, so that single pixels can be read.
    const QImage img = field->grab().toImage();
    const int w = img.width();
    const int h = img.height();
    // The middle of each side on its outermost row or column of pixels, away from the corners
    // where two edges meet.
    const struct {
      const char* edge = nullptr;
      QPoint at;
    } edges[] = {
        {"top", {w / 2, 0}}, {"left", {0, h / 2}}, {"bottom", {w / 2, h - 1}}, {"right", {w - 1, h / 2}}};
    for (const auto& e : edges) {
      // A contrast of 1 would mean the same brightness as white. 1.5 is little, but enough for an
      // edge to be told from the box.
      EXPECT_GE(runtime::contrastRatio(img.pixelColor(e.at), Qt::white), 1.5) << e.edge;
    }
  }
}

// The link state in the header is never cut: two lines at most, and what
// does not fit in two is left out from a clause on, never in a word.
TEST_F(WidgetTest, TheHeadersLinkStateWrapsAndLeavesOutWholeClauses) {
  const std::string detail = ", retrying: cannot connect to 127.0.0.1:5020: Connection refused";
  // Three channels with full detail, joined by " · ", give a text too long for two lines even on
  // the wide panel.
  std::string three;
  for (const char* channel : {"machines", "dryers", "washers"})
    three += std::string(three.empty() ? "" : " · ") + "Link " + channel + " lost since 16:10:02" + detail;
  const std::string arabic =
      "الاتصال machines مقطوع منذ 16:10:02، جارٍ إعادة المحاولة: تعذر الاتصال بـ 127.0.0.1:5020";
  struct Case {
    const char* what;
    int widthPixels;
    const char* language;
    std::string state;
    bool whole;  // shown in full
  };
  const Case cases[] = {
      {"short, at 800", 800, "en", "Link lost since 16:10:02", true},
      {"three channels and their detail, at 800", 800, "en", three, false},
      {"the same at 1280", 1280, "en", three, false},
      {"Arabic, at 800", 800, "ar", arabic + " · " + arabic + " · " + arabic, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt.languages().setLanguage(c.language);
    // The header works without an error server; the link state does not depend on one.
    family::PanelHeader header(rt, nullptr, &panelWidget);
    // The height is scaled with the width: at 800 pixels the 1560 twips become 975, which is 65
    // pixels.
    header.setGeometryTwips(0, 0, 15.0F * static_cast<float>(c.widthPixels),
                            1560.0F * static_cast<float>(c.widthPixels) / 1280);
    header.setLinkState(c.state, {});
    const std::vector<QString> lines = header.linkLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 2U);
    QString shown;
    const QFontMetrics m(header.bandFont());
    for (const QString& l : lines) {
      // Measured in the font that the header reports for this band, so a line that passes is not
      // cut at the side.
      EXPECT_LE(m.horizontalAdvance(l), header.linkArea().width()) << l.toStdString();
      // The lines are joined with the blank at which they were broken, which rebuilds the shown
      // part of the state.
      shown += (shown.isEmpty() ? "" : " ") + l;
    }
    const QString state = QString::fromStdString(c.state);
    // What is shown has to be an exact beginning of the state: nothing is reworded, skipped in the
    // middle or marked with dots.
    ASSERT_TRUE(state.startsWith(shown)) << shown.toStdString();
    const QString rest = state.mid(shown.size());
    EXPECT_EQ(rest.isEmpty(), c.whole) << shown.toStdString();
    // The part left out has to begin at the mark of a clause: a comma, the Arabic comma, a colon
    // or the dot between two channels. A rest that began with a letter would mean a cut inside a
    // word.
    EXPECT_TRUE(rest.isEmpty() || rest.startsWith(",") || rest.startsWith(QChar(0x060C)) ||
                rest.startsWith(":") || rest.startsWith(" ·"))
        << "left out from a clause on: " << rest.toStdString();
  }
}

}  // namespace
}  // namespace panel::test
