// The small controls: the numeric field's typing filter and exchange rules,
// the indicator lamp, the readout field, the coloured tab texts and the
// chart lists' outline of hard-to-read names.

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "gui/widgets/chart_list_delegate.h"
#include "gui/widgets/colour_ref.h"
#include "gui/widgets/colour_tabs.h"
#include "gui/widgets/float_edit.h"
#include "gui/widgets/led.h"
#include "gui/widgets/readout_field.h"
#include "gui_test_app.h"
#include "params/channels.h"

namespace kb70::gui {
namespace {

// Fixture shared by the non-parameterised tests; Qt widgets can only be built once an application
// object exists, so every test calls the shared GUI application helper before its body runs.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override { test::GuiApplication(); }
};

// Counts the events of some types a widget receives.
class EventCounter : public QObject {
public:
    // Recording starts when the counter is built, so events the widget received earlier are never
    // counted; the tests flush pending events first and then build it.
    explicit EventCounter(QWidget& widget) { widget.installEventFilter(this); }
    // Counts every recorded event of the given type, duplicates included, by a linear scan over
    // all events seen since the last Clear.
    int Count(QEvent::Type type) const { return static_cast<int>(std::count(seen_.begin(), seen_.end(), type)); }
    void Clear() { seen_.clear(); }

protected:
    // Returning false lets each event go on to the widget, so the counter only watches and never
    // changes how the widget behaves.
    bool eventFilter(QObject*, QEvent* event) override {
        seen_.push_back(event->type());
        return false;
    }

private:
    // Every event type in arrival order, with repeats kept so that Count can tell one paint from
    // several.
    std::vector<QEvent::Type> seen_;
};

// --- CFloatEdit typing filter ---------------------------------------------------

struct TypingCase {
    const char* name;
    const char* start;  // text before typing
    int caret;          // caret position before typing; -1: at the end
    const char* typed;  // characters typed one by one
    // Text the field must hold once every typed character has gone through its filter.
    const char* result;
};
// Lets googletest name a failing case by its label instead of dumping the raw struct bytes.
void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.name; }

// Each TypingCase runs as its own test instance, named after the case.
class FloatEditTyping : public WidgetTest, public ::testing::WithParamInterface<TypingCase> {};

// Places the start text and caret, types the characters one key at a time, and compares the whole
// resulting text; each character is judged against the text as it stands after the keys before it.
TEST_P(FloatEditTyping, KeepsOnlyWhatCanBeANumber) {
    const TypingCase& c = GetParam();
    CFloatEdit edit;
    edit.setText(QString::fromLatin1(c.start));
    // A caret of -1 becomes the text length: for "1e5" that is 3, right after the last digit.
    edit.setCursorPosition(c.caret < 0 ? static_cast<int>(edit.text().size()) : c.caret);
    QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit.text().toStdString(), c.result);
}

// The rules these cases pin down: a minus is taken only at position 0 and only once; one exponent
// letter of either case, never first and never right after a lone minus; one point or comma, only
// before the exponent, with a comma stored as a point; letters, blanks and plus signs are dropped.
// For example, "15e2" with the caret at 1 takes "." and becomes "1.5e2".
INSTANTIATE_TEST_SUITE_P(Keys, FloatEditTyping,
                         ::testing::Values(TypingCase{"NegativeExponent", "", 0, "-1e-3", "-1e-3"},
                                           TypingCase{"SecondMinusAtStartRefused", "-1", 0, "-", "-1"},
                                           TypingCase{"MinusInsideRefused", "12", 1, "-", "12"},
                                           TypingCase{"MinusAtStartOfPositive", "12", 0, "-", "-12"},
                                           TypingCase{"SecondExponentRefused", "1e5", -1, "e", "1e5"},
                                           TypingCase{"PointAfterExponentRefused", "1e5", -1, ".", "1e5"},
                                           TypingCase{"PointBeforeExponentTaken", "15e2", 1, ".", "1.5e2"},
                                           TypingCase{"SecondPointRefused", "1.5", -1, ".7", "1.57"},
                                           TypingCase{"ExponentFirstRefused", "", 0, "e", ""},
                                           TypingCase{"ExponentAfterMinusRefused", "-", -1, "E", "-"},
                                           TypingCase{"UpperExponentAndDigits", "2", -1, "E10", "2E10"},
                                           TypingCase{"LettersBlanksAndPlusDropped", "", 0, "a1 +b2;x", "12"},
                                           TypingCase{"Fraction", "", 0, ".25", ".25"},
                                           TypingCase{"CommaGoesInAsAPoint", "", 0, "-2,5e-1", "-2.5e-1"},
                                           TypingCase{"CommaAfterAPointRefused", "1.5", -1, ",", "1.5"},
                                           TypingCase{"PointAfterACommaRefused", "", 0, "1,5.", "1.5"},
                                           TypingCase{"CommaAfterExponentRefused", "1e5", -1, ",", "1e5"},
                                           TypingCase{"CommaFirstIsAFraction", "", 0, ",5", ".5"}));

// Even with all of "1.5" selected, "." is refused: the filter looks at the whole current text, not
// at what would remain once the selection is replaced.
TEST_F(WidgetTest, FloatEditTyping_SelectionIsNotTakenIntoAccountButEditingKeysPass) {
    CFloatEdit edit;
    edit.setText(QStringLiteral("1.5"));
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("."));  // the text holds a '.' already: dropped
    EXPECT_EQ(edit.text(), QStringLiteral("1.5"));
    QTest::keyClicks(&edit, QStringLiteral("7"));  // a digit replaces the selection
    EXPECT_EQ(edit.text(), QStringLiteral("7"));
    // Backspace and Delete are not filtered: Home then Delete on "42" removes the first character
    // and leaves "2".
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QString());
    edit.setText(QStringLiteral("42"));
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral("2"));
}

// --- exchange rules ------------------------------------------------------------------

TEST_F(WidgetTest, ExchangeFloat_SixDigitsToTheFieldLeadingNumberFromIt) {
    // Writing to the field uses six significant digits, so 1/3 shows as "0.333333" and 1.5e-7 as
    // "1.5e-07", with a two-digit exponent.
    CFloatEdit edit;
    float value = 1.0f / 3.0f;
    ExchangeFloat(Exchange::ToControl, edit, value);
    EXPECT_EQ(edit.text(), QStringLiteral("0.333333"));
    value = 1.5e-7f;
    ExchangeFloat(Exchange::ToControl, edit, value);
    EXPECT_EQ(edit.text(), QStringLiteral("1.5e-07"));

    // Reading takes the leading number, after skipping blanks, and gives 0 when none starts the
    // text; hexadecimal, "nan" and "inf" also read as 0, and "1e" reads as just 1.
    const struct {
        const char* text;
        double value;
    } reads[] = {{"", 0.0},   {"-", 0.0},    {"abc", 0.0}, {"  12.5xyz", 12.5}, {"1e", 1.0},     {"-1e-3", -1e-3},
                 {".5", 0.5}, {"0x10", 0.0}, {"nan", 0.0}, {"inf", 0.0},        {"7e+2", 700.0}, {"3.", 3.0}};
    for (const auto& read : reads) {
        edit.setText(QString::fromLatin1(read.text));
        // Preset to 99 so that a result of 0 proves the read overwrote the member rather than
        // leaving it alone.
        float member = 99;
        ExchangeFloat(Exchange::FromControl, edit, member);
        EXPECT_FLOAT_EQ(member, static_cast<float>(read.value)) << read.text;
    }

    edit.setText(QStringLiteral("1e300"));  // beyond single precision: an infinity, then clamped
    float big = 0;
    // 1e300 exceeds the float range, so the read yields +infinity instead of failing, and
    // ClampFloat then brings it down to the upper bound of 60.
    ExchangeFloat(Exchange::FromControl, edit, big);
    EXPECT_TRUE(std::isinf(big) && big > 0);
    ClampFloat(big, 0, 60);
    EXPECT_EQ(big, 60.0f);

    edit.setText(QString(500, u'1'));  // only the first 399 characters are read
    // Even cut short, 399 ones still overflow a float, so the result is again an infinity.
    ExchangeFloat(Exchange::FromControl, edit, big);
    EXPECT_TRUE(std::isinf(big));
}

TEST_F(WidgetTest, ExchangeDouble_FifteenDigitsAndClampFloatBounds) {
    CFloatEdit edit;
    double value = 0.1;
    // Doubles go out with fifteen significant digits: 0.1 stays "0.1", and 1234567.891234567 is
    // rounded to "1234567.89123457", seven digits before the point and eight after.
    ExchangeDouble(Exchange::ToControl, edit, value);
    EXPECT_EQ(edit.text(), QStringLiteral("0.1"));
    value = 1234567.891234567;
    ExchangeDouble(Exchange::ToControl, edit, value);
    EXPECT_EQ(edit.text(), QStringLiteral("1234567.89123457"));
    edit.setText(QStringLiteral("2.000000000000001"));
    // Reading back into a double keeps the full precision of the text, so the last digit of
    // 2.000000000000001 survives.
    ExchangeDouble(Exchange::FromControl, edit, value);
    EXPECT_DOUBLE_EQ(value, 2.000000000000001);

    // ClampFloat keeps values inside [0, 60]: 75 drops to 60, -3 rises to 0, and 12.5 is left as
    // it is.
    for (const auto& [in, out] : {std::pair{75.0f, 60.0f}, std::pair{-3.0f, 0.0f}, std::pair{12.5f, 12.5f}}) {
        float member = in;
        ClampFloat(member, 0, 60);
        EXPECT_EQ(member, out);
    }
}

// --- CFloatEdit range marks -----------------------------------------------------------

// A window that records the status tips its fields send.
class TipWindow : public QWidget {
public:
    // Tips in arrival order; an empty string is the tip that clears the status bar.
    std::vector<QString> tips;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::StatusTip) {
            // Accepting the status-tip event here stops it at this window, so each tip a field
            // sends is recorded once.
            tips.push_back(static_cast<QStatusTipEvent*>(event)->tip());
            return true;
        }
        return QWidget::event(event);
    }
};

// Unlike the exchange reader, ParseNumber accepts only text that is a number from end to end, with
// blanks around it and a leading plus allowed; any trailing junk, a bare sign or point, or an
// unfinished exponent gives no value.
TEST_F(WidgetTest, ParseNumber_OnlyAWholeNumberCounts) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12.5", 12.5},
        {" -1e-3 ", -1e-3},
        {".5", 0.5},
        {"3.", 3.0},
        {"+7E+2", 700.0},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1e-", std::nullopt},
        {"12abc", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseNumber(QString::fromLatin1(c.text)), c.value) << c.text;
    }
    // 400 digits are more than a field reads, so the text is refused as a whole rather than cut
    // short.
    EXPECT_EQ(ParseNumber(QString(400, u'1')), std::nullopt);  // longer than a field reads
}

TEST_F(WidgetTest, FloatEditRange_MarksOutOfRangeAndNonNumbersAtOnceAndClearsOnAGoodValue) {
    TipWindow window;
    auto* edit = new CFloatEdit(&window);
    edit->SetRange(-100, 200);
    const QColor normal = edit->palette().color(QPalette::Base);
    // The hint is built from the range bounds when SetRange is called.
    EXPECT_EQ(edit->Hint(), QStringLiteral("Enter a number between -100 and 200."));

    // Both bounds are inclusive: 200 and -100 pass, while 250, -100.5, an infinity and any text
    // that is not a whole number give no value.
    const struct {
        const char* text;
        std::optional<float> value;
    } cases[] = {{"250", std::nullopt}, {"200", 200.0f},         {"-100.5", std::nullopt}, {"", std::nullopt},
                 {"-", std::nullopt},   {"1e300", std::nullopt}, {"-100", -100.0f},        {"1e", std::nullopt}};
    for (const auto& c : cases) {
        edit->setText(QString::fromLatin1(c.text));
        // Tips sent by setText are cleared here, so the check below sees only those sent by
        // CheckedValue itself.
        window.tips.clear();
        EXPECT_EQ(edit->CheckedValue(), c.value) << c.text;
        EXPECT_EQ(edit->Marked(), !c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_TRUE(edit->toolTip().isEmpty());
            EXPECT_EQ(edit->palette().color(QPalette::Base), normal);
        } else {
            EXPECT_EQ(edit->toolTip(), QStringLiteral("Enter a number between -100 and 200."));
            EXPECT_EQ(edit->palette().color(QPalette::Base), QColor::fromRgb(kMarkedFieldRgb));
            // A rejected value marks the field three ways: the hint as tooltip, the mark colour as
            // base, and exactly one status tip carrying the hint.
            EXPECT_EQ(window.tips, std::vector<QString>{edit->Hint()}) << c.text;
        }
    }
    // Back to a good value: the status bar's hint goes away with the mark.
    edit->setText(QStringLiteral("20"));
    // Once the value is good again, a single empty tip clears the hint from the status bar.
    window.tips.clear();
    EXPECT_EQ(edit->CheckedValue(), 20.0f);
    EXPECT_EQ(window.tips, std::vector<QString>{QString()});

    // Loading shows a stored value as it is and marks it, unannounced, when outside.
    window.tips.clear();
    // ShowValue writes the text and sets the mark but sends no status tip, as the final check on
    // the tip list confirms.
    edit->ShowValue(250.0f);
    EXPECT_EQ(edit->text(), QStringLiteral("250"));
    EXPECT_TRUE(edit->Marked());
    edit->ShowValue(1.0f / 3.0f);
    EXPECT_EQ(edit->text(), QStringLiteral("0.333333"));
    EXPECT_FALSE(edit->Marked());
    // Judged as shown: a bound that came back from the other unit a hair outside is the bound.
    edit->ShowValue((-100.0f - 32.0f) / 1.8f * 1.8f + 32.0f);
    EXPECT_EQ(edit->text(), QStringLiteral("-100"));
    EXPECT_FALSE(edit->Marked());
    edit->ShowValue(200.001f);
    EXPECT_TRUE(edit->Marked());
    EXPECT_TRUE(window.tips.empty());

    // Without SetRange any finite number passes, such as -1e30, and the tooltip for bad text
    // leaves out the bounds.
    CFloatEdit loose;  // no range: any number, hint without bounds
    loose.setText(QStringLiteral("-1e30"));
    EXPECT_EQ(loose.CheckedValue(false), -1e30f);
    loose.setText(QStringLiteral("x"));
    EXPECT_EQ(loose.CheckedValue(false), std::nullopt);
    EXPECT_EQ(loose.toolTip(), QStringLiteral("Enter a number."));
    // Bounds in the hint are written out in full: 1310700 appears as all seven digits, not in
    // exponent form.
    EXPECT_EQ(RangeHint(0.05f, 1310700.0f), QStringLiteral("Enter a number between 0.05 and 1310700."));
}

// StoredValue always yields a number: the leading number, or 0 when there is none, clamped into
// the range, while the mark tells whether the text was a proper in-range number. For example,
// "12abc" stores 12 but is marked, and an empty text in the 0.05 to 100 field stores 0.05.
TEST_F(WidgetTest, FloatEditStoredValue_LeadingNumberOrZeroClampedIntoTheRange) {
    TipWindow window;
    auto* edit = new CFloatEdit(&window);
    edit->SetRange(-100, 200);
    auto* small = new CFloatEdit(&window);
    small->SetRange(0.05f, 100);
    // With no range set the clamp uses the float range, so 1e300 stores the largest finite float
    // rather than an infinity.
    CFloatEdit loose;  // no range: the float range
    const struct {
        CFloatEdit* field;
        const char* text;
        float stored;
        bool marked;
    } cases[] = {
        {edit, "42", 42.0f, false},      {edit, "250", 200.0f, true},
        {edit, "-150", -100.0f, true},   {edit, "", 0.0f, true},
        {edit, "-", 0.0f, true},         {edit, "1e", 1.0f, true},
        {edit, "12abc", 12.0f, true},    {edit, "1e300", 200.0f, true},
        {edit, "-1e300", -100.0f, true}, {small, "", 0.05f, true},
        {small, "0.01", 0.05f, true},    {&loose, "1e300", std::numeric_limits<float>::max(), true},
        {&loose, "-7", -7.0f, false},
    };
    for (const auto& c : cases) {
        c.field->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(c.field->StoredValue(false), c.stored) << c.text;
        EXPECT_EQ(c.field->Marked(), c.marked) << c.text;
    }

    // Text that arrives whole (a paste, a drop) reads its decimal comma as a point.
    edit->clear();
    // Text inserted whole does not pass through the key filter, yet its decimal comma still
    // becomes a point before the value is read.
    edit->insert(QStringLiteral("1,25"));
    EXPECT_EQ(edit->text(), QStringLiteral("1.25"));
    EXPECT_EQ(edit->StoredValue(false), 1.25f);
}

TEST_F(WidgetTest, FloatEditReadOnly_DrawnOnTheWindowColourAndTheMarkWins) {
    QWidget window;
    auto* edit = new CFloatEdit(&window);
    edit->SetRange(0.05f, 100);
    const QColor editable = edit->palette().color(QPalette::Base);
    const QColor windowColour = window.palette().color(QPalette::Window);
    // Guards the test: if the two colours matched, the read-only checks below could not tell them
    // apart.
    ASSERT_NE(editable, windowColour);

    edit->setReadOnly(true);
    EXPECT_EQ(edit->palette().color(QPalette::Base), windowColour);
    // A read-only field still gets the mark colour for an out-of-range value, and returns to the
    // window colour once the value is good.
    edit->ShowValue(150.0f);  // an odd value from the board
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor::fromRgb(kMarkedFieldRgb));
    edit->ShowValue(0.05f);
    EXPECT_EQ(edit->palette().color(QPalette::Base), windowColour);
    edit->setReadOnly(false);
    EXPECT_EQ(edit->palette().color(QPalette::Base), editable);
}

// --- CLed ---------------------------------------------------------------------------------

TEST_F(WidgetTest, Led_StartsRedRoundDarkAndAFlashEndsDarkWhateverItWas) {
    CLed led;
    EXPECT_EQ(led.Colour(), CLed::kRed);
    EXPECT_EQ(led.Shape(), CLed::kRound);
    EXPECT_EQ(led.LitState(), CLed::kDark);

    // The colour and shape set here must survive the flash; only the lit state changes back.
    led.SetLed(CLed::kBlue, CLed::kGrey, CLed::kSquare);
    // A flash lights the lamp at once and turns it dark after about the given number of
    // milliseconds; the wait below allows up to two seconds for that.
    led.FlashLed(40);
    EXPECT_EQ(led.LitState(), CLed::kLit);
    EXPECT_EQ(led.Colour(), CLed::kBlue);
    EXPECT_TRUE(QTest::qWaitFor([&] { return led.LitState() == CLed::kDark; }, 2000));
    EXPECT_EQ(led.Shape(), CLed::kSquare);

    // A flash while one runs restarts the time.
    led.FlashLed(10000);
    led.FlashLed(250);
    EXPECT_TRUE(led.Flashing());
    EXPECT_EQ(led.FlashInterval(), 250);
}

TEST_F(WidgetTest, Led_DrawsItsCellCentredWithMagentaClear) {
    CLed led;
    led.resize(24, 24);
    led.SetLed(CLed::kGreen, CLed::kLit, CLed::kRound);
    QImage image(led.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Rendering only the children, without the window background, keeps the cleared pixels
    // transparent so that alpha shows what the lamp itself drew.
    led.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no background
    // The 16-pixel cell sits centred in the 24-pixel widget, starting at 4, so (4,4) is the cell's
    // own corner, where magenta is drawn as clear.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // outside the 16-pixel cell, and its magenta corners
    EXPECT_EQ(qAlpha(image.pixel(4, 4)), 0);
    const QRgb centre = image.pixel(12, 12);
    EXPECT_EQ(qAlpha(centre), 255);
    EXPECT_GT(qGreen(centre), qRed(centre));
    // The alpha byte is masked off so that the colour itself is compared with pure magenta.
    EXPECT_NE(centre & 0xFFFFFFu, 0xFF00FFu);
}

TEST_F(WidgetTest, Led_RepaintsOnlyWhenItsPictureChanges) {
    CLed led;
    led.resize(24, 24);
    led.show();
    // The first paint after showing is flushed before counting starts, so only paints caused by
    // the calls below are counted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&led));
    QCoreApplication::processEvents();
    EventCounter events(led);
    led.SetLed(CLed::kRed, CLed::kDark, CLed::kRound);  // what it shows already
    QCoreApplication::processEvents();
    EXPECT_EQ(events.Count(QEvent::Paint), 0);
    // Going from dark to lit changes the picture, so at least one paint must follow.
    led.FlashLed(10000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.Count(QEvent::Paint) > 0; }, 2000));
    events.Clear();
    led.FlashLed(10000);  // lit already
    QCoreApplication::processEvents();
    EXPECT_EQ(events.Count(QEvent::Paint), 0);
}

// --- readout field ----------------------------------------------------------------------------

TEST_F(WidgetTest, ReadoutField_NewTextRepaintsTheFieldAloneAndKeepsItsSize) {
    QWidget form;
    auto* grid = new QGridLayout(&form);
    // The second argument is the sample text that sets the width; the field must end up at least
    // as wide as that sample drawn in its own font.
    auto* field = new ReadoutField(QStringLiteral("--"), QStringLiteral("-0000.00"));
    grid->addWidget(new QLabel(QStringLiteral("T1")), 0, 0);
    grid->addWidget(field, 0, 1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(QStringLiteral("-0000.00")));
    const QSize size = field->size();

    EventCounter form_events(form);
    EventCounter field_events(*field);
    // Each new text, even one far wider than the sample, repaints the field but does not grow it
    // or ask the form to lay out again.
    for (const char* text : {"21.35", "-1234.56", "a text far wider than any value the field is made for"}) {
        field->setText(QString::fromLatin1(text));
        EXPECT_TRUE(QTest::qWaitFor([&] { return field_events.Count(QEvent::Paint) > 0; }, 2000)) << text;
        EXPECT_EQ(field->text(), QString::fromLatin1(text));
        field_events.Clear();
    }
    // Setting the same text again must cause no paint at all.
    field->setText(field->text());
    QCoreApplication::processEvents();
    EXPECT_EQ(field_events.Count(QEvent::Paint), 0) << "an unchanged text repaints nothing";
    // Neither the layout nor the form behind the field is worked again.
    EXPECT_EQ(form_events.Count(QEvent::LayoutRequest), 0);
    EXPECT_EQ(form_events.Count(QEvent::Paint), 0);
    EXPECT_EQ(field->size(), size);
}

// --- chart lists ------------------------------------------------------------------------------

TEST_F(WidgetTest, ChartList_DarkDefaultChannelColoursGetAnOutlineOnTheDefaultBackground) {
    // The ratio is symmetric, running from 1 for two equal colours to 21 for black against white.
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(QColor(30, 30, 94), QColor(30, 30, 94)), 1.0);

    const QColor background = ColourFromRef(kDefaultChartColours[kChartColourBackground]);
    // Channel n's colour sits at the first-channel offset plus n in the default chart colour
    // table.
    auto channel = [](int n) { return ColourFromRef(kDefaultChartColours[kChartColourFirstChannel + n]); };
    for (int n : {1, 3, 10}) {  // T1 (dark red), T3 and D (blue)
        EXPECT_TRUE(NeedsOutline(channel(n), background)) << n;
    }
    for (int n : {0, 4, 6, 8, 9}) {  // Main, T4, Sp1, P, I
        EXPECT_FALSE(NeedsOutline(channel(n), background)) << n;
    }
}

TEST_F(WidgetTest, ChartList_OutlinesOnlyTheNameThatIsHardToRead) {
    // The brightest pixel of a list showing one name in `colour` on dark blue.
    auto brightest = [](const QColor& colour) {
        QListWidget list;
        list.setItemDelegate(new ChartListDelegate(&list));
        QPalette palette = list.palette();
        palette.setColor(QPalette::Base, QColor(30, 30, 94));
        list.setPalette(palette);
        auto* item = new QListWidgetItem(QStringLiteral("WWW"), &list);
        item->setForeground(colour);
        list.resize(120, 60);
        QImage image(list.size(), QImage::Format_RGB32);
        list.render(&image);
        int most = 0;
        // The item rect is in viewport coordinates, while the image holds the whole list with its
        // frame, hence the shift by the viewport's position.
        const QRect row = list.visualItemRect(item).translated(list.viewport()->pos());
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left() + 2; x < row.right() - 2; ++x) {
                most = std::max(most, qGray(image.pixel(x, y)));
            }
        }
        return most;
    };
    // A plain blue name on this background would stay dark, so a grey level above 150 can only
    // come from the light outline.
    EXPECT_GT(brightest(QColor(0, 0, 255)), 150) << "blue on dark blue gets a light outline";
    EXPECT_LT(brightest(QColor(255, 0, 0)), 120) << "red is drawn as it is";
}

// --- coloured tabs ----------------------------------------------------------------------------

TEST_F(WidgetTest, ColourTabs_SelectedNormalAndDisabledTexts) {
    ColourTabWidget tabs;
    for (const char* label : {"Base", "Runtime", "Alarm"}) {
        tabs.addTab(new QWidget, QString::fromLatin1(label));
    }
    // Default TabTextColours: dark blue for the selected tab, grey for the other tabs, white for a
    // disabled one.
    tabs.Bar().SetTextColours(TabTextColours{});
    EXPECT_EQ(tabs.Bar().TextColourOf(0), QColor(0, 0, 200));
    EXPECT_EQ(tabs.Bar().TextColourOf(1), QColor(100, 100, 100));
    // The colours follow the current tab: after switching to the third tab it takes the selected
    // colour and the first goes back to grey.
    tabs.setCurrentIndex(2);
    EXPECT_EQ(tabs.Bar().TextColourOf(2), QColor(0, 0, 200));
    EXPECT_EQ(tabs.Bar().TextColourOf(0), QColor(100, 100, 100));
    tabs.setTabEnabled(1, false);
    // The colours are applied again after tab 1 is disabled, before its colour is read.
    tabs.Bar().SetTextColours(TabTextColours{});
    EXPECT_EQ(tabs.Bar().TextColourOf(1), QColor(255, 255, 255));
    // The value is read as blue, green, red from the high byte down: 0xFF0000 puts 255 in blue and
    // gives pure blue.
    EXPECT_EQ(ColourFromBgr(0xFF0000), QColor(0, 0, 255));
}

}  // namespace
}  // namespace kb70::gui
