/*
 * Moves GlobalSettings to and from a QSettings profile under the groups "Global" and "APP".
 * Reading goes through helpers that fall back to a default-constructed GlobalSettings when an
 * entry is missing or holds something unexpected, logging what they ignore. Writing stores each
 * field, then syncs and reports whether the profile could be written.
 */
#include "app/settings.h"

#include "base/identity.h"

#include <limits>

#include <QLoggingCategory>
#include <QSettings>
#include <QStringList>

namespace kb70 {

Q_LOGGING_CATEGORY(lcSettings, "kb70.app.settings")

namespace {

// The slash puts the entry in a QSettings group, which an INI profile writes as a section such as
// "[Global]".
QString GlobalKey(const char* entry) { return QStringLiteral("Global/") + QLatin1String(entry); }
QString AppKey(const char* entry) { return QStringLiteral("APP/") + QLatin1String(entry); }

QString ColourKey(int index) {
    switch (index) {
    case kChartColourBackground:
        return GlobalKey("COLOR_BG");
    case kChartColourGrid:
        return GlobalKey("COLOR_GRID");
    default:
        // Channel colours are numbered from kChartColourFirstChannel, so that index gives COLOR_0
        // and each following index the next number.
        return GlobalKey("COLOR_") + QString::number(index - kChartColourFirstChannel);
    }
}

// A number in [low, high], or the default when the entry is missing or holds
// something else.
qint64 ReadNumber(QSettings& profile, const QString& key, qint64 fallback, qint64 low, qint64 high) {
    const QVariant value = profile.value(key);
    if (!value.isValid()) {
        return fallback;
    }
    bool ok = false;
    // The value is read as text and trimmed, so " 42 " gives 42, while "4.2" or "abc" fails and
    // gives the default.
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    if (!ok || number < low || number > high) {
        qCWarning(lcSettings) << "ignoring profile entry" << key << "=" << value.toString();
        return fallback;
    }
    return number;
}

int32_t ReadInt(QSettings& profile, const QString& key, int32_t fallback) {
    return static_cast<int32_t>(
        ReadNumber(profile, key, fallback, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool ReadBool(QSettings& profile, const QString& key, bool fallback) {
    // Any non-zero number is true: "2" gives true, while "yes" is not a number and gives the
    // default.
    return ReadInt(profile, key, fallback ? 1 : 0) != 0;
}

// Colours are 32-bit words; the profile may hold them signed or unsigned.
uint32_t ReadColour(QSettings& profile, const QString& key, uint32_t fallback) {
    // The range takes both forms: -1 and 4294967295 both become 0xFFFFFFFF after the cast.
    return static_cast<uint32_t>(
        ReadNumber(profile, key, fallback, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max()));
}

QString ReadText(QSettings& profile, const QString& key, const QString& fallback) {
    const QVariant value = profile.value(key);
    if (!value.isValid()) {
        return fallback;
    }
    // An INI value with unquoted commas comes back as a list.
    if (value.typeId() == QMetaType::QStringList) {
        // Example: an entry written as 1,2 comes back as the list {"1", "2"} and is joined again
        // as "1,2".
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

}  // namespace

std::unique_ptr<QSettings> OpenUserProfile() {
    // NativeFormat is the registry on Windows and an INI file on Linux.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(kOrganisationName), QString::fromLatin1(kApplicationTitle));
}

GlobalSettings LoadSettings(QSettings& profile, const QString& startFolder) {
    // `d` holds the defaults of every field and is the source of each fallback below.
    const GlobalSettings d;
    GlobalSettings s;
    s.supermode = ReadBool(profile, GlobalKey("SUPERMODE"), d.supermode);
    s.port = ReadText(profile, GlobalKey("PORT"), d.port);
    s.speed = ReadInt(profile, GlobalKey("SPEED"), d.speed);
    s.boot_speed = ReadInt(profile, GlobalKey("BOOTSPEED"), d.boot_speed);
    s.celsius = ReadBool(profile, GlobalKey("CELSIUS"), d.celsius);
    s.ieee = ReadBool(profile, GlobalKey("IEEE"), d.ieee);
    s.pen_size = ReadInt(profile, GlobalKey("PEN_SIZE"), d.pen_size);
    s.sample_rate = ReadInt(profile, GlobalKey("SAMPLERATE"), d.sample_rate);
    s.logfile_limit_size = ReadBool(profile, GlobalKey("LOGGFILE_LIMIT_SIZE"), d.logfile_limit_size);
    s.reconnect = ReadBool(profile, GlobalKey("RECONNECT"), d.reconnect);
    for (int i = 0; i < kChartColourCount; ++i) {
        const auto n = static_cast<size_t>(i);
        s.colours[n] = ReadColour(profile, ColourKey(i), d.colours[n]);
    }
    // Both folders default to the start folder rather than to the empty paths in `d`.
    s.user_path = ReadText(profile, AppKey("USER_PATH"), startFolder);
    s.target_path = ReadText(profile, AppKey("TARGET_PATH"), startFolder);
    return s;
}

bool SaveSettings(QSettings& profile, const GlobalSettings& s) {
    // supermode and reply_timeout_ms are not written.
    profile.setValue(GlobalKey("PORT"), s.port);
    profile.setValue(GlobalKey("SPEED"), s.speed);
    profile.setValue(GlobalKey("BOOTSPEED"), s.boot_speed);
    profile.setValue(GlobalKey("CELSIUS"), s.celsius ? 1 : 0);
    profile.setValue(GlobalKey("IEEE"), s.ieee ? 1 : 0);
    profile.setValue(GlobalKey("PEN_SIZE"), s.pen_size);
    profile.setValue(GlobalKey("SAMPLERATE"), s.sample_rate);
    profile.setValue(GlobalKey("LOGGFILE_LIMIT_SIZE"), s.logfile_limit_size ? 1 : 0);
    profile.setValue(GlobalKey("RECONNECT"), s.reconnect ? 1 : 0);
    for (int i = 0; i < kChartColourCount; ++i) {
        // Widened to qint64 so a colour above 0x7FFFFFFF is written as a positive number, which
        // ReadColour accepts.
        profile.setValue(ColourKey(i), static_cast<qint64>(s.colours[static_cast<size_t>(i)]));
    }
    profile.setValue(AppKey("USER_PATH"), s.user_path);
    profile.setValue(AppKey("TARGET_PATH"), s.target_path);
    profile.sync();
    // sync() writes the profile at once, so the status shows whether that write failed.
    if (profile.status() == QSettings::AccessError) {
        qCWarning(lcSettings) << "cannot write the profile" << profile.fileName();
        return false;
    }
    return true;
}

}  // namespace kb70
