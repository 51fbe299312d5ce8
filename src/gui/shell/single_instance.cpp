#include "gui/shell/single_instance.h"

#include <QFileInfo>
#include <QLocalSocket>

#include <unistd.h>

namespace kb70::gui {

namespace {

// One line: the path in UTF-8, then a line feed. The receiver answers "ok".
constexpr char kAnswer[] = "ok\n";

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
}

QString SingleInstance::DefaultName() { return QStringLiteral("ZO_Zivareriz-%1").arg(::getuid()); }

bool SingleInstance::SendToRunning(const QString& name, const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kTimeoutMs)) {
        return false;
    }
    socket.write(QFileInfo(path).absoluteFilePath().toUtf8() + '\n');
    if (!socket.waitForBytesWritten(kTimeoutMs)) {
        return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kTimeoutMs)) {
            return false;
        }
    }
    return socket.readLine() == kAnswer;
}

bool SingleInstance::Listen() {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(name_)) {
        return true;
    }
    // Nobody answered under the name (SendToRunning failed), so it is stale.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

void SingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                return;
            }
            const QString path = QString::fromUtf8(socket->readLine()).trimmed();
            socket->write(kAnswer);
            socket->flush();
            if (!path.isEmpty()) {
                emit OpenRequested(path);
            }
        });
    }
}

}  // namespace kb70::gui
