#include "frontend/views/rest/CurlCommand.h"

#include <QStringList>

#include "backend/service/RequestShaping.h"

namespace varnel::frontend {

namespace {

struct HostParts {
    QString url;   // the host without user information
    QString user;  // the user named inside the host, if any
};

HostParts splitHost(const QString& host, bool useSSL) {
    HostParts parts{host, {}};
    if (parts.url.startsWith(QLatin1String("//"))) {
        parts.url.prepend(useSSL ? QLatin1String("https:") : QLatin1String("http:"));
    }
    const qsizetype scheme = parts.url.indexOf(QLatin1String("://"));
    const qsizetype authorityStart = scheme < 0 ? 0 : scheme + 3;
    qsizetype authorityEnd = parts.url.size();
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = parts.url.indexOf(end, authorityStart);
        if (at >= 0) {
            authorityEnd = std::min(authorityEnd, at);
        }
    }
    const qsizetype at = parts.url.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at >= authorityStart) {
        const QString userInfo = parts.url.mid(authorityStart, at - authorityStart);
        parts.user = userInfo.section(QLatin1Char(':'), 0, 0);
        parts.url.remove(authorityStart, at + 1 - authorityStart);
    }
    return parts;
}

}  // namespace

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString curlCommand(const QString& method, const Connect& connect, const QString& path, const QString& body) {
    const HostParts host = splitHost(QString::fromStdString(connect.host), connect.useSSL);
    QString fullPath = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    // The console's client escapes blanks; curl refuses them.
    fullPath.replace(QLatin1Char(' '), QLatin1String("%20"));

    QStringList words{QStringLiteral("curl")};
    if (method == QLatin1String("HEAD")) {
        words << QStringLiteral("-I");  // -X HEAD would wait for a body that never comes
    } else {
        words << QStringLiteral("-X") << method;
    }
    words << shellQuoted(host.url + fullPath);
    // Double quotes, so the shell puts the variable's value in.
    if (connect.authType == "apikey") {
        words << QStringLiteral("-H") << QStringLiteral("\"Authorization: ApiKey $ES_API_KEY\"");
    } else if (connect.authType == "bearer") {
        words << QStringLiteral("-H") << QStringLiteral("\"Authorization: Bearer $ES_TOKEN\"");
    } else {
        const QString user = connect.username.empty() ? host.user : QString::fromStdString(connect.username);
        if (!user.isEmpty()) {
            words << QStringLiteral("-u") << shellQuoted(user);
        }
    }
    if (!connect.clientCert.empty()) {
        words << QStringLiteral("--cert") << QStringLiteral("\"$ES_CLIENT_CERT\"") << QStringLiteral("--key")
              << QStringLiteral("\"$ES_CLIENT_KEY\"");
    }
    if (connect.useSSL && connect.skipSSLVerify) {
        words << QStringLiteral("-k");
    }
    // The body as the console sends it: on every method but HEAD, none when blank, NDJSON as such.
    const std::string text = body.toStdString();
    const bool sendsBody = method != QLatin1String("HEAD") && !body.trimmed().isEmpty();
    const bool ndjson = sendsBody && service::isNdjsonRequest(path.toStdString(), text);
    words << QStringLiteral("-H")
          << shellQuoted(ndjson ? QStringLiteral("Content-Type: application/x-ndjson")
                                : QStringLiteral("Content-Type: application/json"));
    if (sendsBody) {
        const QString sent = ndjson ? QString::fromStdString(service::ndjsonBody(text)) : body;
        // -d would read a file named by a body that starts with "@".
        const bool looksLikeFile = sent.startsWith(QLatin1Char('@'));
        words << (looksLikeFile ? QStringLiteral("--data-raw") : QStringLiteral("-d")) << shellQuoted(sent);
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace varnel::frontend
