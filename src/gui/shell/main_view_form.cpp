// The main form's controls and layout (the view's BuildForm and BuildPages).

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/pages/page_set.h"
#include "gui/resources/artwork.h"
#include "gui/shell/main_view.h"
#include "gui/widgets/colour_tabs.h"
#include "gui/widgets/led.h"

namespace kb70::gui {

namespace {

// Creates a readout that starts out showing kNoValueText; for the shown readouts its object name
// is the same text as its row caption.
ReadoutField* NewReadout(QWidget* parent, const QString& name) {
    auto* field = new ReadoutField(QString::fromLatin1(kNoValueText), QStringLiteral("-0000.00"), parent);
    field->setObjectName(name);
    return field;
}

// Plain-text format keeps version and status strings from being read as rich text; the sunken
// panel matches the status label styled by hand in BuildForm.
QLabel* TextField(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

void ZOV_AvadezudiVido::BuildForm() {
    // Fields made here move to the group whose layout takes them.
    auto readout = [&](Readout r, const char* name) {
        ReadoutField* field = NewReadout(this, QString::fromLatin1(name));
        // readouts_ is indexed by the Readout value; the shown readouts are stored here, the
        // hidden ones in the loop further down.
        readouts_[static_cast<size_t>(r)] = field;
        return field;
    };

    // --- "Regulator Status" -----------------------------------------------------
    auto* status = new QGroupBox(QStringLiteral("Regulator Status"), this);
    version_ = TextField(status, QStringLiteral("VersionText"), QStringLiteral("version"));
    // A DoubleClickLabel, so it cannot come from TextField; the next calls give it the same name,
    // sunken panel and plain-text format by hand.
    status_text_ = new DoubleClickLabel(QStringLiteral("Status"), status);
    status_text_->setObjectName(QStringLiteral("StatusText"));
    status_text_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_text_->setTextFormat(Qt::PlainText);
    status_text_->setToolTip(QStringLiteral("Double-click to clear the board's status"));
    status_line_ = TextField(status, QStringLiteral("StatusLine"), QStringLiteral("Status..."));
    // The minimum width is the width of a long sample status text in the view's font plus 16
    // pixels, so a text of that length fits in the label.
    const int textWidth = fontMetrics().horizontalAdvance(QStringLiteral("FFFFFFFF [Main current under limit]")) + 16;
    status_text_->setMinimumWidth(textWidth);
    red_ = new CLed(status);
    yellow_ = new CLed(status);
    green_ = new CLed(status);
    red_->setObjectName(QStringLiteral("R"));
    yellow_->setObjectName(QStringLiteral("Y"));
    green_->setObjectName(QStringLiteral("G"));
    red_->setToolTip(QStringLiteral("R: the board reports an error"));
    yellow_->setToolTip(QStringLiteral("Y: runtime data arrive"));
    green_->setToolTip(QStringLiteral("G: heartbeat"));
    auto* logo = new QLabel(status);
    logo->setPixmap(LogoPicture());
    // Fixed to the picture's size, so the grid can neither stretch nor squeeze the logo.
    logo->setFixedSize(LogoPicture().size());

    auto* lamps = new QHBoxLayout;
    lamps->setSpacing(2);
    lamps->addWidget(red_);
    lamps->addWidget(yellow_);
    lamps->addWidget(green_);
    // The logo spans rows 0 and 1 of column 0; row 0 holds the version and the lamps, row 1 the
    // status text over columns 1 and 2, and row 2 the status line across all three columns. Column
    // 1 takes the spare width.
    auto* statusGrid = new QGridLayout(status);
    statusGrid->addWidget(logo, 0, 0, 2, 1, Qt::AlignTop | Qt::AlignLeft);
    statusGrid->addWidget(version_, 0, 1);
    statusGrid->addLayout(lamps, 0, 2);
    statusGrid->addWidget(status_text_, 1, 1, 1, 2);
    statusGrid->addWidget(status_line_, 2, 0, 1, 3);
    statusGrid->setColumnStretch(1, 1);

    // --- buttons -----------------------------------------------------------------
    auto* control = new QGroupBox(QStringLiteral("Regulator control"), this);
    start_ = new QPushButton(QStringLiteral("START"), control);
    stop_ = new DoubleClickButton(QStringLiteral("STOP"), control);
    start_->setObjectName(QStringLiteral("START"));
    stop_->setObjectName(QStringLiteral("STOP"));
    stop_->setToolTip(QStringLiteral("Stop the regulator (double-click: reboot the regulator)"));
    auto* controlLayout = new QHBoxLayout(control);
    controlLayout->addWidget(start_);
    controlLayout->addWidget(stop_);

    auto* stream = new QGroupBox(QStringLiteral("Parameter stream"), this);
    send_ = new QPushButton(QStringLiteral("SEND"), stream);
    retrieve_ = new QPushButton(QStringLiteral("RETRIEVE"), stream);
    send_->setObjectName(QStringLiteral("SEND"));
    retrieve_->setObjectName(QStringLiteral("RETRIEVE"));
    send_->setToolTip(QStringLiteral("Download the parameters to the regulator (Ctrl+Enter)"));
    retrieve_->setToolTip(QStringLiteral("Get the parameters from the regulator"));
    auto* streamLayout = new QHBoxLayout(stream);
    streamLayout->addWidget(send_);
    streamLayout->addWidget(retrieve_);
    // The casts give the braced list one element type, QPushButton*.
    for (QPushButton* button :
         {static_cast<QPushButton*>(start_), static_cast<QPushButton*>(stop_), send_, retrieve_}) {
        // Auto-default is off on all four, so none becomes an Enter default. Each is at least as
        // wide as "RETRIEVE" plus 24 pixels, which gives the four buttons one minimum width.
        button->setAutoDefault(false);
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("RETRIEVE")) + 24);
    }

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(control);
    buttons->addWidget(stream);
    // The stretch under the two groups keeps them at the top when the status group beside them is
    // taller.
    buttons->addStretch(1);

    auto* top = new QHBoxLayout;
    // The status group has stretch 1 and so takes all spare width; the button column keeps its
    // natural width.
    top->addWidget(status, 1);
    top->addLayout(buttons);

    // --- readouts ----------------------------------------------------------------
    auto unitLabel = [&](QWidget* parent, const QString& text, int index = -1) {
        auto* label = new QLabel(text, parent);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("°F")) + 4);
        if (index >= 0) {
            unit_labels_[static_cast<size_t>(index)] = label;
        }
        return label;
    };
    // Puts one readout line into columns 0, 1 and 2 of `grid`: caption, value field, unit label.
    auto row = [&](QGridLayout* grid, int line, const QString& name, ReadoutField* value, QLabel* unit) {
        auto* caption = new QLabel(name);  // the layout gives it its group as parent
        grid->addWidget(caption, line, 0);
        grid->addWidget(value, line, 1);
        grid->addWidget(unit, line, 2);
    };

    auto* input = new QGroupBox(QStringLiteral("Input"), this);
    auto* inputGrid = new QGridLayout(input);
    const QString celsius = TemperatureUnitText(true);
    row(inputGrid, 0, QStringLiteral("T1"), readout(Readout::T1, "T1"), unitLabel(input, celsius, 0));
    row(inputGrid, 1, QStringLiteral("T2"), readout(Readout::T2, "T2"), unitLabel(input, celsius, 1));
    row(inputGrid, 2, QStringLiteral("T3"), readout(Readout::T3, "T3"), unitLabel(input, celsius, 2));
    row(inputGrid, 3, QStringLiteral("T4"), readout(Readout::T4, "T4"), unitLabel(input, celsius, 3));
    row(inputGrid, 4, QStringLiteral("Uin"), readout(Readout::Uin, "Uin"), unitLabel(input, QStringLiteral("V")));
    row(inputGrid, 5, QStringLiteral("Uext.ctrl"), readout(Readout::UextCtrl, "Uext.ctrl"),
        unitLabel(input, QStringLiteral("V")));
    row(inputGrid, 6, QStringLiteral("I(main)"), readout(Readout::IMain, "I(main)"),
        unitLabel(input, QStringLiteral("A")));

    auto* information = new QGroupBox(QStringLiteral("Regulator information"), this);
    auto* informationGrid = new QGridLayout(information);
    row(informationGrid, 0, QStringLiteral("Sp1"), readout(Readout::Sp1, "Sp1"), unitLabel(information, celsius, 4));
    row(informationGrid, 1, QStringLiteral("Tr1"), readout(Readout::Tr1, "Tr1"), unitLabel(information, celsius, 5));
    // Row 2 is empty and takes the spare height, keeping Sp1 and Tr1 at the top of the group.
    informationGrid->setRowStretch(2, 1);

    auto* output = new QGroupBox(QStringLiteral("Output"), this);
    auto* outputGrid = new QGridLayout(output);
    row(outputGrid, 0, QStringLiteral("Main"), readout(Readout::Main, "Main"), unitLabel(output, QStringLiteral("%")));
    row(outputGrid, 1, QStringLiteral("Fan1"), readout(Readout::Fan1, "Fan1"), unitLabel(output, QStringLiteral("V")));
    row(outputGrid, 2, QStringLiteral("Fan2"), readout(Readout::Fan2, "Fan2"), unitLabel(output, QStringLiteral("V")));
    // Likewise, the empty row 3 takes the spare height under Fan2.
    outputGrid->setRowStretch(3, 1);

    // The hidden readouts: filled like the others, never shown.
    for (auto [r, name] :
         {std::pair{Readout::EffectW, "Effect W"}, std::pair{Readout::EffectPct, "Effect %"},
          std::pair{Readout::Combo, "Combo"}, std::pair{Readout::Fan1Curr, "FAN1 current"},
          std::pair{Readout::Fan2Curr, "FAN2 current"}, std::pair{Readout::Ad, "AD"}, std::pair{Readout::Pot, "POT"}}) {
        // Parented to the Output group but added to no layout, so hide() keeps it out of view; its
        // slot in readouts_ is filled like a shown readout's.
        ReadoutField* field = NewReadout(output, QString::fromLatin1(name));
        field->hide();
        readouts_[static_cast<size_t>(r)] = field;
    }

    board_widgets_ = {status, control, stream, input, information, output};

    auto* right = new QVBoxLayout;
    right->addWidget(information);
    right->addWidget(output);
    auto* values = new QHBoxLayout;
    // Input and the right column both have stretch 1, so they share the width half and half.
    values->addWidget(input, 1);
    values->addLayout(right, 1);

    // --- tabs ------------------------------------------------------------------------
    tabs_ = new ColourTabWidget(this);
    tabs_->setObjectName(QStringLiteral("Pages"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(values);
    // Only the tabs get stretch 1, so they take all spare height while the rows above keep their
    // natural height.
    layout->addWidget(tabs_, 1);
}

// Needs BuildForm first, since tabs_ is created there. Adds one page per PageTable entry as tabs,
// in table order; each page's object name and tab text are both spec.label.
void ZOV_AvadezudiVido::BuildPages() {
    for (const PageSpec& spec : PageTable()) {
        std::unique_ptr<CPage> page = spec.create(tabs_);
        page->SetView(this);
        page->setObjectName(QString::fromLatin1(spec.label));
        CPage* raw = page.release();  // the tab control owns it from here
        tabs_->addTab(raw, QString::fromLatin1(spec.label));
        // pages_ is indexed by spec.index, not by tab position, so lookups by page index do not
        // depend on the table's order.
        pages_[static_cast<size_t>(spec.index)] = raw;
    }
    tabs_->Bar().SetTextColours(TabTextColours{});
}

}  // namespace kb70::gui
