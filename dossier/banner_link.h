#pragma once
// The banner link: an invisible region over the top strip of the dossier
// with the pointing-hand cursor; a mouse press opens the maker's web site
// through the launcher, with the dossier window as owner.

#include <QString>
#include <QWidget>

namespace trelvane {

class BannerLink : public QWidget {
    Q_OBJECT
public:
    static QString defaultAddress() { return QStringLiteral("https://www.corvantis.example"); }

    explicit BannerLink(QWidget *owner);
    void setAddress(const QString &address) { m_address = address; }
    QString address() const { return m_address; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *m_owner;
    QString m_address;
};

} // namespace trelvane
