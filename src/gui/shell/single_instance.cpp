/*
 * Lets a second start hand a path to the instance already running instead of opening a window of
 * its own. NameFor builds a server name from the user id and the display and session variables.
 * SendToRunning connects under that name, writes one path line and waits for the answer line.
 * Listen claims the name when nobody answered, and OnNewConnection reads one line from each
 * client, answers it, then emits OpenRequested. Call SendToRunning before Listen, because Listen
 * clears a name it cannot take.
 */
#include "gui/shell/single_instance.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>

#include <unistd.h>

namespace kb70::gui {

namespace {

// One line: the path in UTF-8, then a line feed. The receiver answers "ok".
constexpr char kAnswer[] = "ok\n";

// Socket files live in the temporary folder; their paths are limited to 107 bytes.
constexpr int kMaxNameLength = 80;

// Every character outside the allowed set becomes '_', so "host/x" turns into "host_x".
QString SafeText(QString text) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9.:_-]"));
    return text.replace(unsafe, QStringLiteral("_"));
}

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
}

QString SingleInstance::DefaultName() { return NameFor(::getuid(), QProcessEnvironment::systemEnvironment()); }

QString SingleInstance::NameFor(uid_t uid, const QProcessEnvironment& environment) {
    const QString user = QStringLiteral("ZO_Zivareriz-%1").arg(uid);
    QString display = environment.value(QStringLiteral("DISPLAY"));
    static const QRegularExpression screen(QStringLiteral("(:\\d+)\\.\\d+$"));
    // Only the display is kept: ":0.1" becomes ":0", and a value without a screen number stays as
    // it is.
    display.replace(screen, QStringLiteral("\\1"));
    QString where;
    for (const auto& [tag, value] :
         {std::pair{"d", display}, std::pair{"w", environment.value(QStringLiteral("WAYLAND_DISPLAY"))},
          std::pair{"s", environment.value(QStringLiteral("XDG_SESSION_ID"))}}) {
        // Unset or empty variables add nothing. With DISPLAY ":0.1" and XDG_SESSION_ID "2" the
        // loop yields "-d::0-s:2".
        if (!value.isEmpty()) {
            where += QStringLiteral("-%1:%2").arg(QLatin1String(tag), SafeText(value));
        }
    }
    // When the name is too long, the whole display part becomes '-' plus the 40 hex digits of its
    // SHA-1, so the length past the user part is fixed.
    if (user.size() + where.size() > kMaxNameLength) {
        where = u'-' + QString::fromLatin1(QCryptographicHash::hash(where.toUtf8(), QCryptographicHash::Sha1).toHex());
    }
    return user + where;
}

bool SingleInstance::SendToRunning(const QString& name, const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kTimeoutMs)) {
        return false;
    }
    // QFileInfo resolves a relative path against this process's working directory, which the
    // running instance does not share.
    socket.write(QFileInfo(path).absoluteFilePath().toUtf8() + '\n');
    if (!socket.waitForBytesWritten(kTimeoutMs)) {
        return false;
    }
    // The reply can arrive in pieces, so reading goes on until a whole line is buffered or a wait
    // times out.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kTimeoutMs)) {
            return false;
        }
    }
    return socket.readLine() == kAnswer;
}

bool SingleInstance::Listen() {
    // UserAccessOption restricts the socket to the user who created it.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(name_)) {
        return true;
    }
    // Nobody answered under the name (SendToRunning failed), so it is stale.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

void SingleInstance::OnNewConnection() {
    // Drains every pending connection. Each socket is parented to this object and deleted once its
    // client disconnects.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                return;
            }
            const QString path = QString::fromUtf8(socket->readLine()).trimmed();
            // Answering before emitting lets the sender finish while the slot opens the document.
            // An empty line still gets "ok" but opens nothing.
            socket->write(kAnswer);
            socket->flush();
            if (!path.isEmpty()) {
                emit OpenRequested(path);
            }
        });
    }
}

}  // namespace kb70::gui
