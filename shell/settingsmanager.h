#pragma once
// The settings store: named text values in sections, kept in the user's
// configuration folder ($XDG_CONFIG_HOME/Corvantis/Trelvane.conf, INI form).
// The program keeps one value there, the preserved tablet mode, and reads the
// database server's connection string.

#include <QString>
#include <memory>

class QSettings;

namespace trelvane {

class SettingsManager {
public:
    SettingsManager();
    ~SettingsManager(); // close()

    static QString preservedSection() { return QStringLiteral("Preserved"); }
    static QString tabletModeName() { return QStringLiteral("GLO:TabletMode"); }
    // The database server's connection string (read only; saved without a password).
    static QString storeSection() { return QStringLiteral("Store"); }
    static QString serverName() { return QStringLiteral("Server"); }
    // The settings file, looked up afresh (XDG_CONFIG_HOME is read each time).
    static QString filePath();

    // Opens the store and restores the tablet mode from it: the text "1"
    // turns it on; a missing, unreadable or other value leaves it off.
    void open();
    bool isOpen() const { return bool(m_settings); }
    // Writes what is pending and lets go of the store.
    void close();

    // The value, or `defaultValue` when it does not exist (or the store is not open).
    QString fetch(const QString &section, const QString &name, const QString &defaultValue = QString()) const;
    // Stores the text; an empty text removes the value. Failures are not reported.
    void update(const QString &section, const QString &name, const QString &text);

    // Writes the current tablet mode back as "0" or "1".
    void savePreserved();

    // Where the store lives (for messages and tests).
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace trelvane
