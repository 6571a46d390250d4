#include "shell/settingsmanager.h"

#include "data/serverprobe.h"
#include "base/globals.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace trelvane {

namespace {
QString key(const QString &section, const QString &name) { return section + QLatin1Char('/') + name; }

// `value` as the settings layer reads it: quotes dropped, backslash escapes
// (\x hex, octal digits, single characters) resolved.
QString unescaped(QStringView value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"')
            continue;
        if (c != u'\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        if (next == u'x' || (next >= u'0' && next <= u'7')) {
            const bool hex = next == u'x';
            qsizetype j = hex ? i + 1 : i;
            uint code = 0;
            for (; j < value.size() && j - i < 8; ++j) {
                const char16_t d = value[j].toLower().unicode();
                int digit = -1;
                if (d >= u'0' && d <= (hex ? u'9' : u'7'))
                    digit = d - u'0';
                else if (hex && d >= u'a' && d <= u'f')
                    digit = d - u'a' + 10;
                if (digit < 0)
                    break;
                code = code * (hex ? 16 : 8) + uint(digit);
            }
            out += QChar(char16_t(code & 0xffff));
            i = j - 1;
        } else {
            out += next;
        }
    }
    return out;
}

// Whether the file holds a value the settings layer would decode as
// serialized data (which the program never writes): a damaged or hostile
// file could make it allocate without bound.
bool holdsSerializedValues(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString value = unescaped(line.mid(equals + 1));
        if (value.contains(u"@Variant(") || value.contains(u"@DateTime("))
            return true;
    }
    return false;
}
} // namespace

SettingsManager::SettingsManager() = default;

QString SettingsManager::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Corvantis/Trelvane.conf");
}

SettingsManager::~SettingsManager() { close(); }

void SettingsManager::open()
{
    // An INI file in the user's configuration folder, looked up at every
    // opening (XDG_CONFIG_HOME is read afresh).
    const QString path = filePath();
    // Anything but a regular file in its place (a FIFO, a device, a folder)
    // is an unreadable store: the defaults hold and nothing is written there,
    // rather than the start waiting on it for good.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        Glo::setTabletMode(0);
        return;
    }
    // So is a file holding serialized values: it is left as it is.
    if (holdsSerializedValues(path)) {
        Glo::setTabletMode(0);
        return;
    }
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    const QString stored = fetch(preservedSection(), tabletModeName(), QString());
    Glo::setTabletMode(stored.trimmed().toInt() == 1 ? 1 : 0);
}

void SettingsManager::close()
{
    if (!m_settings)
        return;
    m_settings->sync();
    m_settings.reset();
}

QString SettingsManager::fetch(const QString &section, const QString &name, const QString &defaultValue) const
{
    if (!m_settings)
        return defaultValue;
    // Every section parsed first: a lookup alone reads only the section
    // whose name sorts nearest before the value's, so a subsection such as
    // [Store/Backup] would hide [Store]'s own Server until the file is next
    // written back.
    m_settings->allKeys();
    const QVariant value = m_settings->value(key(section, name));
    if (!value.isValid())
        return defaultValue;
    // A text with commas (a list of hosts) is read back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void SettingsManager::update(const QString &section, const QString &name, const QString &text)
{
    if (!m_settings)
        return;
    if (text.isEmpty())
        m_settings->remove(key(section, name));
    else
        m_settings->setValue(key(section, name), text);
    // Saving writes the whole file again: a password the user wrote into
    // the server setting is not written back (the program keeps it in
    // memory for this run; ~/.pgpass or the password prompt give it next time).
    const QString server = fetch(storeSection(), serverName());
    if (const QString bare = withoutPasswordSetting(server); bare != server) {
        if (bare.isEmpty())
            m_settings->remove(key(storeSection(), serverName()));
        else
            m_settings->setValue(key(storeSection(), serverName()), bare);
    }
    m_settings->sync();
}

void SettingsManager::savePreserved()
{
    update(preservedSection(), tabletModeName(), QString::number(Glo::tabletMode()));
}

QString SettingsManager::fileName() const { return m_settings ? m_settings->fileName() : QString(); }

} // namespace trelvane
