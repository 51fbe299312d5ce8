/*
 * Checks that ToQString and ToStdString turn UTF-8 text into QString and back without loss,
 * keeping even an embedded NUL byte.
 */
#include "gui/widgets/qt_text.h"

#include <gtest/gtest.h>

namespace kb70::gui {
namespace {

TEST(QtText, Utf8TextRoundTripsThroughQString) {
    const std::string text =
        "Temp \xC2\xB0"
        "C, \xE2\x82\xAC";  // "Temp °C, €"
    EXPECT_EQ(ToQString(text), QString::fromUtf8("Temp °C, €"));
    EXPECT_EQ(ToStdString(ToQString(text)), text);
    EXPECT_EQ(ToQString(std::string_view("ab\0c", 4)).size(), 4);
}

}  // namespace
}  // namespace kb70::gui
