// Digests by Qt's own hashing, the same on every platform.

#include "release_checks/rsa_sha_verify.hpp"

#include <QByteArrayView>
#include <QCryptographicHash>

namespace release_checks {

namespace {

QCryptographicHash::Algorithm algorithm_of(digest_kind kind)
{
    switch (kind) {
    case digest_kind::sha1:
        return QCryptographicHash::Sha1;
    case digest_kind::sha512:
        return QCryptographicHash::Sha512;
    case digest_kind::sha256:
        break;
    }
    return QCryptographicHash::Sha256;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> digest_of(digest_kind kind, std::span<const bytes_view> parts)
{
    QCryptographicHash hash(algorithm_of(kind));
    for (const auto part : parts) {
        // QByteArrayView takes a qsizetype at a time, which holds any span here.
        hash.addData(QByteArrayView(part.data(), static_cast<qsizetype>(part.size())));
    }
    const QByteArray result = hash.result();
    return std::vector<std::uint8_t>(result.begin(), result.end());
}

}  // namespace release_checks
