#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QProcess>
#include <QTcpServer>

#include <filesystem>
#include <optional>

// The one answer a LocalServer gives to every request.
struct CannedReply {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    // Content-Length sent; absent: none, the body ends when the connection closes.
    std::optional<qint64> content_length;
    bool silent = false;  // accept and read the request, never answer
};

CannedReply ok_reply(const QByteArray& body);

// A certificate for 127.0.0.1 and its key, made with the openssl command line.
struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
    std::filesystem::path certificate_path;
    std::filesystem::path key_path;
};
TlsIdentity make_tls_identity(const std::filesystem::path& folder);

// An HTTP server on 127.0.0.1 (HTTPS when given an identity) served by the
// calling thread's event loop, so a fetch that runs a local loop on the same
// thread is answered.
//
// On Windows the server itself speaks plain HTTP and a relay on the Linux
// side adds the TLS (scripts/windows/tls-relay.py): Wine's Schannel can be a
// TLS client, the side the program uses, but not a server.
class LocalServer : public QTcpServer {
public:
    explicit LocalServer(CannedReply reply, std::optional<TlsIdentity> tls = std::nullopt);
    ~LocalServer() override;
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    QString url(const QString& path = QStringLiteral("/logo.png")) const;
    QByteArray last_request_line;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QTcpSocket* socket);
    CannedReply reply_;
    std::optional<TlsIdentity> tls_;
    quint16 port_ = 0;  // kept after close(), for a port that refuses
    bool own_tls_ = false;  // TLS here, not in a relay
    QProcess relay_;
};
