#pragma once
// Shared pieces of the upgrade tests: data files of the older layouts written
// from the layout definitions, files read back through a connection of the
// test's own, and the child modes of the kill and permission tests.

#include "support/childprocess.h"
#include "upgrade/core/layouts.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace trelvane::test {

using Row = std::vector<QVariant>;

// An annotation in `layout` (1 to 4; the title only exists in 4).
Row annotationRow(int layout, qint32 picture, qint32 id, const QString &text, const QString &title = QString());
// An event (the same fields in every layout).
Row eventRow(qint32 person, qint32 date, qint32 time, const QString &kind, const QString &description);

// Writes a data file in `layout` of `table` at `path` with the rows, in that order.
bool writeLayoutFile(const QString &path, UpgradeTable table, int layout, const std::vector<Row> &rows);
// `count` annotations in layout 1 numbered from 1, with texts of about `textSize` characters.
bool writeAnnotations(const QString &path, int layout, int count, int textSize = 40);

// Straight from a file through the test's own read-only connection:
// the rows of the table with the given columns joined by "|", in file order.
QStringList rawRows(const QString &path, const QString &table, const QString &columns);
// The field list recorded as the file's layout; empty when there is none.
QString rawLayout(const QString &path);
// A number from a query; -1 when it fails (waiting at most `waitMs` for a lock).
qint64 rawNumber(const QString &path, const QString &sql, int waitMs = 5000);

QByteArray fileBytes(const QString &path);
// The names of the files in a folder, sorted.
QStringList filesIn(const QString &folder);

int runChild(const QStringList &arguments);

} // namespace trelvane::test

// main() of an upgrade test: runs the tests, or a child mode when started with "--child".
#define TRELVANE_UPGRADE_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char **argv)                                                                                   \
    {                                                                                                                  \
        if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {                                                            \
            QCoreApplication app(argc, argv);                                                                          \
            return trelvane::test::runChild(app.arguments().mid(2));                                                   \
        }                                                                                                              \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
