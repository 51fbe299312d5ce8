// The desktop files as `cmake --install` puts them under a prefix: where they
// land, desktop-file-validate on the entry, and the ".vh" document type as the
// desktop sees it after update-mime-database (by name and by content).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

constexpr const char* kDocumentType = "application/x-zo-zivareriz";

struct ToolRun {
    int status = -1;
    QString output;  // stdout and stderr
};

ToolRun RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    ToolRun run;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit) {
        run.status = process.exitCode();
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

class DesktopInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix_.isValid());
        const ToolRun install = RunTool(KB70_CMAKE, {"--install", KB70_BUILD_DIR, "--prefix", prefix_.path()});
        ASSERT_EQ(install.status, 0) << install.output.toStdString();
    }

    QString Installed(const QString& relative) const { return prefix_.filePath(relative); }

    // The path of a tool, or empty with the test skipped.
    static QString Tool(const QString& name) { return QStandardPaths::findExecutable(name); }

    QTemporaryDir prefix_;
};

TEST_F(DesktopInstallTest, FilesLandWhereTheDesktopLooksAndTheEntryValidates) {
    for (const char* file :
         {"share/applications/zo_zivareriz.desktop", "share/icons/hicolor/scalable/apps/zo_zivareriz.svg",
          "share/mime/packages/zo_zivareriz.xml"}) {
        EXPECT_TRUE(QFile::exists(Installed(file))) << file;
    }
    for (const char* program : {"bin/zo_zivareriz", "bin/kb70ctl", "bin/kb70sim"}) {
        EXPECT_TRUE(QFileInfo(Installed(program)).isExecutable()) << program;
    }

    const QString validate = Tool("desktop-file-validate");
    const QString xmllint = Tool("xmllint");
    if (validate.isEmpty() || xmllint.isEmpty()) {
        GTEST_SKIP() << "desktop-file-validate or xmllint missing (scripts/setup.sh installs them)";
    }
    const ToolRun entry = RunTool(validate, {Installed("share/applications/zo_zivareriz.desktop")});
    EXPECT_EQ(entry.status, 0);
    EXPECT_EQ(entry.output, QString()) << "no hints or warnings either";
    const ToolRun xml = RunTool(xmllint, {"--noout", Installed("share/mime/packages/zo_zivareriz.xml"),
                                          Installed("share/icons/hicolor/scalable/apps/zo_zivareriz.svg")});
    EXPECT_EQ(xml.status, 0) << xml.output.toStdString();

    QFile desktop(Installed("share/applications/zo_zivareriz.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QByteArray text = desktop.readAll();
    EXPECT_TRUE(text.contains("\nExec=zo_zivareriz %f\n"));
    EXPECT_TRUE(text.contains("\nIcon=zo_zivareriz\n"));
    EXPECT_TRUE(text.contains(QByteArray("\nMimeType=") + kDocumentType + ";\n"));
}

TEST_F(DesktopInstallTest, DocumentTypeIsKnownByNameAndByContent) {
    const QString update = Tool("update-mime-database");
    if (update.isEmpty()) {
        GTEST_SKIP() << "update-mime-database missing (scripts/setup.sh installs shared-mime-info)";
    }
    // The desktop's data folders: the prefix ahead of the system's (also for
    // update-mime-database, which remarks on a folder outside them).
    qputenv("XDG_DATA_HOME", Installed("nothing").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (Installed("share") + ":/usr/local/share:/usr/share").toLocal8Bit());

    // The install refreshed the prefix's MIME cache; compiling again must be
    // silent (no unknown element, no bad match).
    EXPECT_TRUE(QFile::exists(Installed("share/mime/mime.cache")));
    const ToolRun compile = RunTool(update, {Installed("share/mime")});
    EXPECT_EQ(compile.status, 0);
    EXPECT_EQ(compile.output, QString()) << compile.output.toStdString();
    QFile globs(Installed("share/mime/globs2"));
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(globs.readAll().contains(QByteArray(kDocumentType) + ":*.vh"));

    // The desktop's view: this process's first MIME lookup reads the prefix
    // ahead of the system's types.
    const QMimeDatabase mime;
    const QMimeType byName = mime.mimeTypeForFile("bench.vh", QMimeDatabase::MatchExtension);
    EXPECT_EQ(byName.name(), kDocumentType);
    EXPECT_EQ(byName.iconName(), "zo_zivareriz");
    EXPECT_EQ(byName.comment(), "ZO_Zivareriz parameter document");

    const QByteArray document("VH\x22\x11\x09\x00\x05\x00", 8);
    EXPECT_EQ(mime.mimeTypeForData(document).name(), kDocumentType);
    EXPECT_NE(mime.mimeTypeForData(QByteArray("VH is just text here\n")).name(), kDocumentType);

    // A document saved under another name is still recognised by its content.
    QTemporaryDir dir;
    QFile renamed(dir.filePath("backup.dat"));
    ASSERT_TRUE(renamed.open(QIODevice::WriteOnly));
    renamed.write(document);
    renamed.close();
    EXPECT_EQ(mime.mimeTypeForFile(renamed.fileName()).name(), kDocumentType);
}

}  // namespace
