/*
 * Tests a PostgreSQL connection string with libpq and keeps its password out of anything it
 * returns. writtenOptions asks libpq to parse the string. writtenPassword finds the password with
 * regular expressions when libpq cannot parse the string. withoutPassword masks both readings of
 * the password, and probeServer and writtenHost pass each host and error text through it.
 * withoutPasswordSetting and withPasswordSetting remove or append the password in either URI or
 * keyword form, choosing the form with isUri.
 */
#include "data/serverprobe.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <libpq-fe.h>

#include <algorithm>

namespace trelvane {

namespace {

// Seconds, passed to libpq as the connect_timeout value, so it stays a string.
constexpr const char *kDefaultTimeout = "10";

// The options written in the connection string; empty (with `error`) when
// libpq cannot read it.
struct WrittenOptions {
    QString host;
    QString hostaddr;
    QString password;
    bool timeoutGiven = false;
    QString error;
};

WrittenOptions writtenOptions(const QString &connectionString)
{
    WrittenOptions written;
    char *error = nullptr;
    // On failure libpq returns null and may allocate an error message, which is freed below either
    // way.
    PQconninfoOption *options = PQconninfoParse(connectionString.toUtf8().constData(), &error);
    if (!options) {
        written.error = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        return written;
    }
    // The option array ends at the entry whose keyword is null; entries without a value are
    // skipped.
    for (const PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QByteArray keyword(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (keyword == "host")
            written.host = value;
        else if (keyword == "hostaddr")
            written.hostaddr = value;
        else if (keyword == "password")
            written.password = value;
        else if (keyword == "connect_timeout")
            written.timeoutGiven = !value.isEmpty();
    }
    PQconninfoFree(options);
    return written;
}

// The password as written in a string libpq cannot read (whose error text
// may quote it): the user-information part of a URI, or a password keyword.
QString writtenPassword(const QString &connectionString)
{
    static const QRegularExpression uri(QStringLiteral("^\\s*postgres(?:ql)?://[^@/?]*?:([^@/?]*)@"));
    static const QRegularExpression keyword(QStringLiteral("(?:^|\\s)password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'?|\\S*)"));
    if (const QRegularExpressionMatch m = uri.match(connectionString); m.hasMatch())
        return m.captured(1);
    QString value = keyword.match(connectionString).captured(1);
    if (value.startsWith(QLatin1Char('\'')))
        value = value.mid(1).chopped(value.endsWith(QLatin1Char('\'')) && value.size() > 1 ? 1 : 0);
    return value;
}

} // namespace

QString withoutPassword(const QString &text, const QString &connectionString)
{
    const WrittenOptions written = writtenOptions(connectionString);
    QStringList passwords;
    // Both readings are used, since a string libpq rejects yields no parsed password but its error
    // text may still quote one.
    for (const QString &password : {written.password, writtenPassword(connectionString)}) {
        if (password.isEmpty())
            continue;
        // Plain, percent-encoded and percent-decoded forms, so "p@ss" also masks "p%40ss".
        for (const QString &form : {password, QString::fromLatin1(QUrl::toPercentEncoding(password)),
                                    QUrl::fromPercentEncoding(password.toUtf8())}) {
            if (!form.isEmpty() && !passwords.contains(form))
                passwords.append(form);
        }
    }
    // The longest first, so that no part of one is left beside a shorter one.
    std::sort(passwords.begin(), passwords.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString masked = text;
    for (const QString &password : std::as_const(passwords)) {
        // Whole occurrences only: a short password must not garble the
        // letters of a folder or host name it happens to be part of.
        const auto isWordChar = [](QChar c) { return c.isLetterOrNumber(); };
        // Lookarounds are added only on a side where the password starts or ends with a letter or
        // digit: "db" is masked in "host=db" but not inside "mydb".
        const QString pattern = (isWordChar(password.front()) ? QStringLiteral("(?<![\\p{L}\\p{N}])") : QString()) +
                                QRegularExpression::escape(password) +
                                (isWordChar(password.back()) ? QStringLiteral("(?![\\p{L}\\p{N}])") : QString());
        masked.replace(QRegularExpression(pattern), QStringLiteral("****"));
    }
    return masked;
}

namespace {
bool isUri(const QString &connectionString)
{
    static const QRegularExpression uri(QStringLiteral("^\\s*postgres(?:ql)?://"));
    return uri.match(connectionString).hasMatch();
}
} // namespace

QString withoutPasswordSetting(const QString &connectionString)
{
    QString stripped = connectionString;
    if (isUri(connectionString)) {
        // user:password@ in the authority, password= among the parameters.
        static const QRegularExpression inAuthority(QStringLiteral("^(\\s*postgres(?:ql)?://[^@/?:]*):[^@/?]*@"));
        static const QRegularExpression inQuery(QStringLiteral("([?&])password=[^&]*(&|$)"));
        stripped.replace(inAuthority, QStringLiteral("\\1@"));
        QRegularExpressionMatch m;
        // Matched again after each removal, so every password parameter goes. The separator is
        // kept only when more parameters follow: "?password=x&sslmode=require" becomes
        // "?sslmode=require", and "?a=1&password=x" becomes "?a=1".
        while ((m = inQuery.match(stripped)).hasMatch()) {
            const bool more = !m.captured(2).isEmpty();
            stripped.replace(m.capturedStart(), m.capturedLength(), more ? m.captured(1) : QString());
        }
        return stripped;
    }
    static const QRegularExpression keyword(
        QStringLiteral("(^|\\s)password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'?|\\S*)\\s*"));
    // The pattern also eats the whitespace after the value and puts back the one before it, so the
    // surrounding settings stay apart.
    stripped.replace(keyword, QStringLiteral("\\1"));
    return stripped.trimmed();
}

QString withPasswordSetting(const QString &connectionString, const QString &password)
{
    if (isUri(connectionString)) {
        const QString separator = connectionString.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
        return connectionString + separator + QStringLiteral("password=") +
               QString::fromLatin1(QUrl::toPercentEncoding(password));
    }
    QString quoted = password;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return connectionString + QStringLiteral(" password='") + quoted + QLatin1Char('\'');
}

QString writtenHost(const QString &connectionString)
{
    const WrittenOptions written = writtenOptions(connectionString);
    // host wins over hostaddr; the result is masked in case the host text contains the password.
    return withoutPassword(!written.host.isEmpty() ? written.host : written.hostaddr, connectionString);
}

ServerProbe probeServer(const QString &connectionString)
{
    ServerProbe probe;
    const WrittenOptions written = writtenOptions(connectionString);
    if (!written.error.isEmpty()) {
        // libpq's parse error may quote part of the string, the password included.
        probe.reason = withoutPassword(written.error, connectionString);
        return probe;
    }

    // The whole string is expanded in place of dbname; a timeout only when
    // the user gave none.
    const QByteArray expanded = connectionString.toUtf8();
    const bool addTimeout = !written.timeoutGiven && !qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT");
    // libpq stops at the first null keyword, so without a timeout only dbname is passed.
    const char *keywords[] = {"dbname", addTimeout ? "connect_timeout" : nullptr, nullptr};
    const char *values[] = {expanded.constData(), addTimeout ? kDefaultTimeout : nullptr, nullptr};
    // expand_dbname set to 1 makes libpq read the dbname value as a whole connection string, in
    // URI or keyword form.
    PGconn *conn = PQconnectdbParams(keywords, values, 1);

    probe.ok = conn && PQstatus(conn) == CONNECTION_OK;
    probe.needsPassword = !probe.ok && conn && PQconnectionNeedsPassword(conn);
    if (conn && PQhost(conn))
        probe.host = QString::fromUtf8(PQhost(conn));
    // Falls back to the written host when libpq reports none.
    if (probe.host.isEmpty())
        probe.host = !written.host.isEmpty() ? written.host : written.hostaddr;
    if (!probe.ok)
        probe.reason = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QStringLiteral("out of memory");
    PQfinish(conn);

    // The host is masked too, since it may be the written one and so come straight from the
    // string.
    probe.host = withoutPassword(probe.host, connectionString);
    probe.reason = withoutPassword(probe.reason, connectionString);
    return probe;
}

} // namespace trelvane
