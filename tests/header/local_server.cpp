/*
 * Serves one canned HTTP or HTTPS reply on a loopback port, so that tests can fetch over a real
 * socket. The identity helper has openssl write a key and a certificate into a folder and loads
 * both back. The constructor listens first and settles the port that url() reports; each
 * connection is then wrapped in a plain or TLS socket and handed to serve, which collects the
 * request head and writes the reply.
 */
#include "local_server.hpp"

#include "support/media_fixtures.hpp"

#include <QFile>
#include <QHostAddress>
#include <QSslSocket>

#include <memory>
#include <stdexcept>

namespace {

QByteArray read_file(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return file.readAll();
}

}  // namespace

CannedReply ok_reply(const QByteArray& body)
{
    CannedReply reply;
    reply.body = body;
    // The length is set for an empty body too, which sends Content-Length: 0 rather than no
    // header.
    reply.content_length = body.size();
    return reply;
}

TlsIdentity make_tls_identity(const std::filesystem::path& folder)
{
    const auto key_path = folder / "key.pem";
    const auto certificate_path = folder / "certificate.pem";
    std::string log;
    // -nodes leaves the key without a passphrase, so it can be loaded unattended; the address
    // stands in subjectAltName because clients match an IP address there.
    const int status = run_program(
        "openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key_path.string(),
         "-out", certificate_path.string()},
        &log);
    if (status != 0) {
        throw std::runtime_error("openssl could not make a test certificate: " + log);
    }
    TlsIdentity identity{QSslCertificate(read_file(certificate_path), QSsl::Pem),
                         QSslKey(read_file(key_path), QSsl::Ec, QSsl::Pem), certificate_path, key_path};
    // Qt reports unreadable PEM data as a null object, not as an exception.
    if (identity.certificate.isNull() || identity.key.isNull()) {
        throw std::runtime_error("the test certificate or key could not be read");
    }
    return identity;
}

LocalServer::LocalServer(CannedReply reply, std::optional<TlsIdentity> tls)
    : reply_(std::move(reply)), tls_(std::move(tls))
{
    // Port 0 lets the system pick a free port, so the number is known only after listen().
    if (!listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("the test server cannot listen: " + errorString().toStdString());
    }
    port_ = serverPort();
#ifdef _WIN32
    if (tls_) {
        relay_.start(QStringLiteral("tls-relay"),
                     {QString::fromStdU16String(tls_->certificate_path.u16string()),
                      QString::fromStdU16String(tls_->key_path.u16string()), QString::number(port_)});
        // Each wait lasts up to ten seconds; a relay that exits or stays quiet ends the loop
        // without a full line, and the number check below then throws.
        while (!relay_.canReadLine() && relay_.waitForReadyRead(10000)) {
        }
        bool number = false;
        const auto relay_port = relay_.readLine().trimmed().toUShort(&number);
        if (!number) {
            throw std::runtime_error("the TLS relay did not start: " + relay_.readAllStandardError().toStdString());
        }
        port_ = relay_port;
    }
#else
    own_tls_ = tls_.has_value();
#endif
}

LocalServer::~LocalServer()
{
    if (relay_.state() != QProcess::NotRunning) {
        relay_.kill();
        relay_.waitForFinished(5000);
    }
}

QString LocalServer::url(const QString& path) const
{
    // The scheme follows tls_, not own_tls_, so a relayed server is https as well. The path is
    // filled in last, so a %20 in it is not taken for a placeholder.
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls_ ? "https" : "http").arg(port_).arg(path);
}

void LocalServer::incomingConnection(qintptr descriptor)
{
    if (!own_tls_) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        serve(socket);
        return;
    }
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(tls_->certificate);
    socket->setPrivateKey(tls_->key);
    serve(socket);  // reads only what has been decrypted
    socket->startServerEncryption();
}

void LocalServer::serve(QTcpSocket* socket)
{
    // A request may arrive in several pieces, so the buffer is shared by all calls of the handler
    // and freed with the connection.
    auto request = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        *request += socket->readAll();
        const auto head_end = request->indexOf("\r\n\r\n");
        if (head_end < 0 || reply_.silent || !last_request_line.isNull()) {
            return;
        }
        last_request_line = request->left(request->indexOf("\r\n"));
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply_.status) + ' ' + reply_.reason + "\r\n"
                            + "Content-Type: image/png\r\nConnection: close\r\n";
        if (reply_.content_length) {
            answer += "Content-Length: " + QByteArray::number(*reply_.content_length) + "\r\n";
        }
        socket->write(answer + "\r\n" + reply_.body);
        socket->disconnectFromHost();  // once everything is written
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}
