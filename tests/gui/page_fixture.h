#pragma once
// A page on a document of its own: the view as far as the pages see it
// (FakeHost) and a fixture that shows one page, with the operator's typing.
// Header-only; test thread only.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <vector>

#include "app/settings.h"
#include "gui/pages/page.h"
#include "gui_test_app.h"
#include "params/document.h"

namespace kb70::gui::test {

// The view as far as the pages see it.
class FakeHost final : public PageHost {
public:
    CZO_ZivarerizDoc& Document() override { return document; }
    void MarkModified() override {
        ++marks;
        document.MarkModified();
    }
    bool Celsius() const override { return settings.celsius; }
    const GlobalSettings& Settings() const override { return settings; }
    void SetChartPeriod(int milliseconds) override { chart_periods.push_back(milliseconds); }

    CZO_ZivarerizDoc document;
    GlobalSettings settings;
    int marks = 0;
    std::vector<int> chart_periods;  // every chart period the page asked for
};

template <class Page>
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApplication();
        page_.SetView(&host_);
        page_.show();  // becoming visible loads the page
    }

    // Types into a numeric field as the operator does (the whole text replaced).
    void Type(QLineEdit& edit, const QString& text) {
        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClicks(&edit, text);
    }

    // Replaces the whole text in one edit, as a paste does.
    void Replace(QLineEdit& edit, const QString& text) {
        edit.selectAll();
        edit.insert(text);
    }

    // Leaves the field as Enter or a focus change does.
    void Leave(QLineEdit& edit) { QTest::keyClick(&edit, Qt::Key_Return); }

    bool application_ = (GuiApplication(), true);  // before the page
    FakeHost host_;
    Page page_;
};

}  // namespace kb70::gui::test
