/*
 * Each placeholder is looked for first as a file in the working directory, then as the built-in
 * resource; loadPin differs only in its fallback, ":/pic_na_pin.jpg".
 */
#include "platform/placeholders.h"

#include "platform/imageview.h"

#include <QDir>
#include <QFileInfo>

namespace trelvane::Placeholders {

QString path(const QString &name)
{
    const QString local = QDir::current().filePath(name);
    if (QFileInfo(local).isFile())
        return local;
    return QLatin1String(":/") + name;
}

bool load(ImageView *view, const char *name)
{
    return view->loadFromFile(path(QLatin1String(name)));
}

bool loadPin(ImageView *view)
{
    const QString local = QDir::current().filePath(QLatin1String(Thumbnail));
    return view->loadFromFile(QFileInfo(local).isFile() ? local : QStringLiteral(":/pic_na_pin.jpg"));
}

} // namespace trelvane::Placeholders
